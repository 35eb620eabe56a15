/*
 * Runs a SOQL query for the active connection and turns its pages into rows, columns, column types
 * and raw response text. run() takes a snapshot of the settings and a new generation, clears the
 * earlier results and starts the query or query plan, with the describe prefetch and the currency
 * look-up beside it; it applies the answer only while its generation is still current. loadMore()
 * appends next pages through PagesInOrder, so they land in the order they were asked for. Column
 * typing splits the SOQL text with the soql_columns helpers, then follows each select item's
 * relationship names through object describes to the type of the last field.
 */
#include "soql/query_controller.h"

#include "core/background.h"
#include "core/errors.h"
#include "state/auth_controller.h"
#include "state/run_guards.h"
#include "state/connections_controller.h"

#include <QPointer>
#include <QRegularExpression>

namespace tavrel {

namespace {

constexpr const char* kOtherConnection =
    "These results came from another connection. Run the query again on the active connection.";

// Adding 32 maps 'A'..'Z' onto 'a'..'z', one code unit for one; every other character is returned
// as is.
QChar asciiLower(QChar c) { return (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c; }

// Positions must stay put, so only ASCII letters are lowered.
QString asciiLowered(const QString& text) {
  QString out = text;
  for (QChar& c : out) c = asciiLower(c);
  return out;
}

// On lowered text.
bool isLoweredWordChar(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'; }

const QRegularExpression& re(const char* pattern, bool anyCase) {
  // One compiled expression per pattern text, kept for the process.
  static QHash<QString, QRegularExpression> cache;
  // The trailing 'i' or 'c' keeps the case-insensitive and case-sensitive compilations of one
  // pattern apart in the cache.
  const QString key = QString::fromLatin1(pattern) + (anyCase ? u'i' : u'c');
  auto it = cache.find(key);
  if (it == cache.end()) {
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (anyCase) options |= QRegularExpression::CaseInsensitiveOption;
    it = cache.insert(key, QRegularExpression(QString::fromLatin1(pattern), options));
  }
  return *it;
}

// The dotted field path of a select item ("Account.Owner.Name" gives its
// three names), after DISTINCT, SUM/AVG/MIN/MAX and NULLS FIRST/LAST are
// taken off; nullopt for anything else (arithmetic, other functions).
std::optional<QStringList> fieldPathOf(const QString& expression) {
  QString text = expression.trimmed();
  if (text.isEmpty()) return std::nullopt;
  text.remove(re("^distinct\\s+", true));
  // An aggregate keeps only its argument, so "MAX(Account.Name)" becomes "Account.Name"; COUNT is
  // not in the list, so its parentheses remain and reject the item below.
  const auto aggregate = re("^(sum|avg|min|max)\\s*\\((.+)\\)\\s*$", true).match(text);
  if (aggregate.hasMatch()) {
    text = aggregate.captured(2).trimmed();
    if (text.isEmpty()) return std::nullopt;
  }
  text.remove(re("\\s+nulls\\s+(first|last)\\s*$", true));
  QStringList parts;
  for (const QString& part : text.split(u'.')) {
    const QString trimmed = part.trimmed();
    if (!trimmed.isEmpty()) parts.append(trimmed);
  }
  if (parts.isEmpty()) return std::nullopt;
  // Dots are taken out before the test, so only whitespace, arithmetic signs or leftover
  // parentheses reject the item: "Amount * 2" and "COUNT(Id)" both give nullopt.
  if (QString(text).remove(u'.').contains(re("[\\s\\+\\-\\*/]", false)) || text.contains(u'(') ||
      text.contains(u')'))
    return std::nullopt;
  return parts;
}

// Fetches the describes that typing the columns of `soql` will read, so that
// they arrive while the query runs. Never fails.
QCoro::Task<> prefetchDescribes(QString soql, QString apiVersion, HttpClient* client, SalesforceTokens tokens);

}  // namespace

namespace soql_columns {

std::optional<std::pair<QString, QString>> splitSelectFrom(const QString& soql) {
  // Searching the lowered copy finds SELECT and FROM in any case, while its indexes still point
  // into soql.
  const QString lower = asciiLowered(soql);
  const qsizetype select = lower.indexOf(QStringLiteral("select"));
  if (select < 0) return std::nullopt;
  qsizetype start = select + 6;
  while (start < soql.size() && soql[start].isSpace()) ++start;
  // Parenthesis depth skips the FROM of a subquery. In "SELECT Id, (SELECT Id FROM Contacts) FROM
  // Account" the inner FROM is at depth 1, so the split gives "Id, (SELECT Id FROM Contacts)" and
  // "Account".
  int depth = 0;
  qsizetype from = -1;
  for (qsizetype i = start; i + 4 <= lower.size(); ++i) {
    const QChar c = lower[i];
    if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      if (depth > 0) --depth;
    } else if (depth == 0 && QStringView(lower).mid(i, 4) == u"from") {
      // Word boundaries keep names such as "fromDate" or "DateFrom" from counting as the keyword.
      const bool before = i == 0 || !isLoweredWordChar(lower[i - 1]);
      const bool after = i + 4 >= lower.size() || !isLoweredWordChar(lower[i + 4]);
      if (before && after) {
        from = i;
        break;
      }
    }
  }
  if (from < 0) return std::nullopt;
  QString selectList = soql.mid(start, from - start).trimmed();
  QString rest = soql.mid(from + 4).trimmed();
  if (selectList.isEmpty() || rest.isEmpty()) return std::nullopt;
  return std::pair{std::move(selectList), std::move(rest)};
}

QString firstToken(const QString& text) {
  const QString trimmed = text.trimmed();
  qsizetype end = 0;
  while (end < trimmed.size() && !trimmed[end].isSpace()) ++end;
  return trimmed.left(end);
}

// Only the ASCII letters, digits and underscores of the first word are kept, so "Account WHERE
// ..." gives "Account". An empty result makes callers skip typing.
QString parseBaseSObject(const QString& rest) {
  QString out;
  for (const QChar c : firstToken(rest))
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_') out += c;
  return out;
}

QStringList splitSelectItems(const QString& selectList) {
  QStringList items;
  int depth = 0;
  qsizetype pieceStart = 0;
  // Each piece is trimmed and dropped when empty, so "Id, , Name" gives two items.
  const auto take = [&](qsizetype end) {
    const QString piece = selectList.mid(pieceStart, end - pieceStart).trimmed();
    if (!piece.isEmpty()) items.append(piece);
  };
  for (qsizetype i = 0; i < selectList.size(); ++i) {
    const QChar c = selectList[i];
    if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      if (depth > 0) --depth;
    } else if (c == u',' && depth == 0) {
      take(i);
      pieceStart = i + 1;
    }
  }
  take(selectList.size());
  return items;
}

// An explicit "AS name" wins. Otherwise a final word after whitespace counts as the alias, so
// "COUNT(Id) total" gives "total" and a lone "Name" gives empty text.
QString extractAlias(const QString& item) {
  auto m = re("\\s+as\\s+([A-Za-z_][\\w]*)\\s*$", true).match(item);
  if (m.hasMatch()) return m.captured(1);
  m = re("\\s+([A-Za-z_][\\w]*)\\s*$", false).match(item);
  if (m.hasMatch()) return m.captured(1);
  return QString();
}

QString stripAlias(const QString& item) {
  auto m = re("\\s+as\\s+[A-Za-z_][\\w]*\\s*$", true).match(item);
  if (m.hasMatch()) return item.left(m.capturedStart()).trimmed();
  m = re("\\s+[A-Za-z_][\\w]*\\s*$", false).match(item);
  // A trailing word is removed only when something stays before it, so a single name is returned
  // whole.
  if (m.hasMatch()) {
    const QString before = item.left(m.capturedStart()).trimmed();
    if (!before.isEmpty()) return before;
  }
  return item.trimmed();
}

}  // namespace soql_columns

// Turns are applied in ascending order. If turn 2 finishes before turns 0 and 1, it waits in
// _waiting until 0 and then 1 have been applied, and the loop then releases it as well. A turn
// below _next, which is one passed over by passAll, is applied at once.
void PagesInOrder::done(quint64 turn, std::function<void()> apply) {
  if (turn < _next) {
    apply();
    return;
  }
  _waiting.emplace(turn, std::move(apply));
  while (!_waiting.empty() && _waiting.begin()->first == _next) {
    std::function<void()> next = std::move(_waiting.begin()->second);
    _waiting.erase(_waiting.begin());
    ++_next;
    next();
  }
}

void PagesInOrder::passAll() {
  // Queued callbacks are dropped without running. Moving _next up to _asked makes every turn
  // handed out so far apply immediately when it finishes.
  _waiting.clear();
  _next = _asked;
}

QueryController::QueryController(AuthController& auth, ConnectionsController& connections, HttpClient& client,
                                 QObject* parent)
    : QObject(parent), _auth(auth), _connections(connections), _client(client) {}

QueryController::~QueryController() = default;

void QueryController::setReturnQueryPlan(bool value) {
  if (_returnQueryPlan == value) return;
  _returnQueryPlan = value;
  // Query plan and Tooling API exclude each other: turning one on turns the other off, and either
  // change clears the shown results.
  if (value) _useToolingApi = false;
  _clearResults();
  Q_EMIT changed();
}

void QueryController::setUseToolingApi(bool value) {
  if (_useToolingApi == value) return;
  _useToolingApi = value;
  if (value) _returnQueryPlan = false;
  _clearResults();
  Q_EMIT changed();
}

std::optional<QString> QueryController::rawJson() const {
  if (_rawPages.empty()) return std::nullopt;
  // The indented text is built on first request and kept until a new page or a clear resets it.
  if (!_rawJsonText) _rawJsonText = _rawPages.indentedText();
  return _rawJsonText;
}

QCoro::Task<std::optional<QString>> QueryController::rawJsonInBackground() {
  // Below this many response bytes the text takes less than a frame.
  constexpr size_t kInlineBytes = 512 * 1024;
  if (_rawPages.empty() || _rawJsonText || _rawPages.bodyBytes() < kInlineBytes) co_return rawJson();
  const RawResponses pages = _rawPages;  // the bytes are shared, not copied
  const int version = _resultsVersion;
  const quint64 generation = _generation;
  auto work = [pages] { return pages.indentedText(); };
  QPointer<QueryController> self(this);
  QString text = co_await runInBackground(std::move(work));
  // The text is kept only if the controller still exists and no new results, run or row removal
  // happened meanwhile; the caller gets the text either way.
  if (self && version == _resultsVersion && generation == _generation && !_rawPages.empty()) _rawJsonText = text;
  co_return text;
}

bool QueryController::resultsBelongToActiveConnection() const { return _origin.isActive(_connections, _auth); }

void QueryController::checkResultsConnection() const {
  if (!resultsBelongToActiveConnection()) throw StateError(kOtherConnection);
}

void QueryController::_fail(QString text) {
  _error = std::move(text);
  _status = QueryStatus::error;
  Q_EMIT changed();
}

QCoro::Task<> QueryController::run() {
  const auto tokensNow = _auth.tokens;
  const auto active = _connections.active();
  if (auto refusal = runRefusal(_auth, active)) {
    _fail(std::move(*refusal));
    co_return;
  }
  const SalesforceTokens tokens = *tokensNow;
  const QString apiVersion = active->apiVersion.trimmed();
  const QString soql = _soql;
  const bool explain = _returnQueryPlan;
  const bool tooling = _useToolingApi;
  // Bumping the generation makes every older run or loadMore still in flight find itself
  // superseded, so it applies nothing.
  const quint64 generation = ++_generation;
  QPointer<QueryController> self(this);

  _clearResults();
  _status = QueryStatus::running;
  // The origin records which connection and instance these results come from, for
  // resultsBelongToActiveConnection.
  _origin.set(active->id, tokens.instanceUrl);
  Q_EMIT changed();

  // The currency look-ups follow from the identity and the describes for
  // the column types from the SOQL text, not from the query's answer: they
  // all start right behind the query instead of one after another after it
  // (the describes first: theirs is the longest chain). The query goes out
  // first and the look-up of the user's record last, so that the rows never
  // wait for a connection of the server's few behind a request they may not
  // need. A failed query still waits for them, so that no request outlives
  // the run.
  std::optional<QCoro::Task<Json>> planTask;
  std::optional<QCoro::Task<SoqlQueryPage>> pageTask;
  if (explain)
    planTask.emplace(SalesforceQueryService::explain(apiVersion, _client, soql, tokens));
  else if (tooling)
    pageTask.emplace(SalesforceQueryService::queryTooling(apiVersion, _client, soql, tokens, _rowBuilder));
  else
    pageTask.emplace(SalesforceQueryService::query(apiVersion, _client, soql, tokens, _rowBuilder));
  // A plan has no columns to type, so empty text makes the prefetch return at once, since
  // splitSelectFrom finds no SELECT.
  QCoro::Task<> describesTask = prefetchDescribes(explain ? QString() : soql, apiVersion, &_client, tokens);
  QCoro::Task<CurrencySettings> currencyTask = SalesforceQueryService::currencySettings(apiVersion, _client, tokens);

  bool answered = false;
  try {
    if (planTask) {
      Json plan = co_await *planTask;
      if (self && !_superseded(generation)) {
        _rawPages.setPlan(std::move(plan));
        _rawJsonText.reset();
        _totalSize = 0;
        _nextRecordsUrl.reset();
        answered = true;
      }
    } else {
      SoqlQueryPage page = co_await *pageTask;
      // The body is packed for the raw view in the background before the page is applied.
      RawResponses::Page raw = co_await RawResponses::packInBackground(std::move(page.body));
      if (self && !_superseded(generation)) {
        _keepRawPage(std::move(raw));
        _applyPage(page);
        answered = true;
      }
    }
  } catch (...) {
    if (self && !_superseded(generation)) _fail(currentErrorText());
  }

  // None of them fails: a failure leaves the value null.
  CurrencySettings currency = co_await currencyTask;
  co_await describesTask;
  // Currency and column types are applied only when the query answered; after a failure the status
  // stays error.
  if (self && answered && !_superseded(generation)) {
    _defaultCurrencyIsoCode = std::move(currency.defaultCurrencyIsoCode);
    _currencyLocaleKey = std::move(currency.currencyLocaleKey);
    // The same typing as ever, now on describes already fetched.
    std::optional<QHash<QString, QString>> types;
    if (!explain) {
      try {
        types = co_await _inferColumnTypes(soql, apiVersion, tokens);
      } catch (...) {
        // A typing failure leaves an empty map, so the results still finish as done, without
        // column types.
        types.emplace();
      }
    }
    if (self && !_superseded(generation)) {
      if (types) _columnTypes = std::move(*types);
      _status = QueryStatus::done;
      Q_EMIT changed();
    }
  }
  // The rows are out; a look-up of the user's record that they did not
  // need ends before the run does.
  co_await currency.stillGoing;
}

QCoro::Task<> QueryController::loadMore() {
  const auto tokensNow = _auth.tokens;
  // With nothing to load, no login, or a request already running, this ends quietly without
  // changing any state.
  if (_auth.status != AuthStatus::authenticated || !tokensNow || !_nextRecordsUrl || _nextRecordsUrl->isEmpty() ||
      _status == QueryStatus::running)
    co_return;
  if (!resultsBelongToActiveConnection()) {
    _fail(QStringLiteral("Bad state: ") + QString::fromLatin1(kOtherConnection));
    co_return;
  }
  const SalesforceTokens tokens = *tokensNow;
  const QString url = *_nextRecordsUrl;
  const quint64 generation = _generation;
  // The turn is taken before the request, so PagesInOrder can apply the pages in the order they
  // were asked for.
  const quint64 turn = _pages.ask();
  QPointer<QueryController> self(this);
  _status = QueryStatus::running;
  _error.reset();
  Q_EMIT changed();

  // Page and packed body are held by shared pointers, so the copyable callback handed to
  // PagesInOrder can carry them.
  std::shared_ptr<SoqlQueryPage> page;
  std::shared_ptr<RawResponses::Page> raw;
  QString failure;
  try {
    page = std::make_shared<SoqlQueryPage>(
        co_await SalesforceQueryService::queryNext(_client, url, tokens, _rowBuilder));
    raw = std::make_shared<RawResponses::Page>(co_await RawResponses::packInBackground(std::move(page->body)));
  } catch (...) {
    failure = currentErrorText();
  }
  if (!self) co_return;
  _pages.done(turn, [this, generation, page, raw, failure] {
    // The generation taken before the request decides here, so a page requested before a newer run
    // is dropped.
    if (_superseded(generation)) return;
    if (!page) {
      _fail(failure);
      return;
    }
    _keepRawPage(std::move(*raw));
    _applyPage(*page);
    _status = QueryStatus::done;
    Q_EMIT changed();
  });
}

bool QueryController::removeRecordById(const QString& id) {
  // A blank id, or results from another connection, change nothing and give false.
  if (id.trimmed().isEmpty()) return false;
  if (!resultsBelongToActiveConnection()) return false;
  const std::string wanted = ss(id);
  const auto before = _rows.size();
  std::erase_if(_rows, [&](const Row& row) {
    const Cell value = row->find("Id");
    // wanted is never empty here, so rows without an Id are kept; Ids that are not text are
    // compared through their text form.
    if (value.isAbsent()) return wanted.empty();
    return value.isText() ? value.textValue() == wanted : ss(textForm(value)) == wanted;
  });
  if (_rows.size() == before) return false;
  // The version bump stops a raw-text build started earlier from being stored.
  ++_resultsVersion;
  Q_EMIT changed();
  return true;
}

void QueryController::_applyPage(const SoqlQueryPage& page) {
  // Totals and the next-page link come from the latest page. Columns only grow, taking the keys of
  // each new row, and empty parent columns are then pruned over all rows kept, not only the new
  // ones.
  _totalSize = page.totalSize;
  _nextRecordsUrl = page.nextRecordsUrl;
  _rows.reserve(_rows.size() + page.rows.size());
  for (const Row& row : page.rows) {
    _columns.addKeysOf(*row);
    _rows.push_back(row);
  }
  _columns.pruneEmptyParentColumns(_rows);
  ++_resultsVersion;
}

void QueryController::_keepRawPage(RawResponses::Page page) {
  _rawPages.addPage(std::move(page));
  _rawJsonText.reset();
}

void QueryController::_clearResults() {
  _status = QueryStatus::idle;
  _error.reset();
  _rows.clear();
  _rowBuilder = std::make_shared<RowBuilder>();
  _columns.clear();
  _columnTypes.clear();
  _rawPages.clear();
  _rawJsonText.reset();
  _defaultCurrencyIsoCode.reset();
  _currencyLocaleKey.reset();
  ++_resultsVersion;
  _totalSize = 0;
  _nextRecordsUrl.reset();
  // Callbacks of loadMore requests still in flight will then run as soon as they arrive, and their
  // generation check decides whether they apply.
  _pages.passAll();
  _origin.clear();
}

QCoro::Task<QHash<QString, QString>> QueryController::_inferColumnTypes(QString soql, QString apiVersion,
                                                                         SalesforceTokens tokens) {
  QHash<QString, QString> types;
  const auto split = soql_columns::splitSelectFrom(soql);
  if (!split) co_return types;
  const QString base = soql_columns::parseBaseSObject(split->second);
  if (base.isEmpty()) co_return types;
  QPointer<QueryController> self(this);
  // A failing base describe throws back into run, which then leaves the column types empty.
  const SObjectDescribe baseDescribe = co_await SalesforceQueryService::describe(apiVersion, _client, base, tokens);
  if (!self) co_return types;

  const QStringList& columns = _columns.columns();
  const QSet<QString> columnSet(columns.cbegin(), columns.cend());
  for (const QString& item : soql_columns::splitSelectItems(split->first)) {
    const QString alias = soql_columns::extractAlias(item);
    const QString expression = soql_columns::stripAlias(item);
    // A column is keyed by its alias when there is one, otherwise by its expression; items that
    // did not become a column are skipped.
    const QString key = alias.isEmpty() ? expression : alias;
    if (key.isEmpty() || !columnSet.contains(key)) continue;
    const std::optional<QString> type = co_await _resolveFieldType(expression, baseDescribe, apiVersion, tokens);
    if (!self) co_return types;
    if (type && !type->trimmed().isEmpty()) types.insert(key, *type);
  }
  co_return types;
}

QCoro::Task<std::optional<QString>> QueryController::_resolveFieldType(QString expression, SObjectDescribe base,
                                                                       QString apiVersion, SalesforceTokens tokens) {
  const std::optional<QStringList> path = fieldPathOf(expression);
  if (!path) co_return std::nullopt;
  const QStringList& parts = *path;
  QPointer<QueryController> self(this);

  SObjectDescribe current = std::move(base);
  // Every name but the last is a relationship. For "Account.Owner.Name" on Contact, Account is
  // looked up among Contact's relationships and its target is described, then Owner is followed
  // the same way, and Name is found among the fields of the last describe.
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    const QString target = current.referenceTargetByRelationship.value(parts[i]);
    if (target.isEmpty() || target.trimmed().isEmpty()) co_return std::nullopt;
    // describeByName: any failure means no type.
    std::optional<SObjectDescribe> next;
    try {
      next = co_await SalesforceQueryService::describe(apiVersion, _client, target, tokens);
    } catch (...) {
      next.reset();
    }
    if (!self || !next) co_return std::nullopt;
    current = std::move(*next);
  }
  const SObjectFieldDescribe* field = current.fields.find(parts.last());
  if (!field) co_return std::nullopt;
  co_return field->type;
}

namespace {

QCoro::Task<> fetchChains(QString apiVersion, HttpClient* client, SalesforceTokens tokens, SObjectDescribe from,
                          QList<QStringList> chains);

// One object's describe, then the chains that go on from it.
QCoro::Task<> fetchTarget(QString apiVersion, HttpClient* client, SalesforceTokens tokens, QString target,
                          QList<QStringList> chains) {
  std::optional<SObjectDescribe> described;
  try {
    described = co_await SalesforceQueryService::describe(apiVersion, *client, target, tokens);
  } catch (...) {
    co_return;  // the typing meets the failure again and goes without
  }
  // Chains that ended at this object are removed first, since fetchChains reads the first name of
  // each chain.
  chains.removeAll(QStringList());
  if (!chains.isEmpty()) co_await fetchChains(apiVersion, client, tokens, std::move(*described), std::move(chains));
}

// Follows relationship chains (names still to walk) from `from`: each target
// object once per level, all targets of a level at the same time.
QCoro::Task<> fetchChains(QString apiVersion, HttpClient* client, SalesforceTokens tokens, SObjectDescribe from,
                          QList<QStringList> chains) {
  // From Contact, the chains [Account] and [Account, Owner] both fall under Account's target and
  // carry [] and [Owner] on to it.
  QMap<QString, QList<QStringList>> byTarget;
  for (const QStringList& chain : chains) {
    const QString target = from.referenceTargetByRelationship.value(chain.front());
    if (!target.trimmed().isEmpty()) byTarget[target].append(chain.mid(1));
  }
  std::vector<QCoro::Task<>> steps;
  for (auto it = byTarget.cbegin(); it != byTarget.cend(); ++it)
    steps.push_back(fetchTarget(apiVersion, client, tokens, it.key(), it.value()));
  for (const auto& step : steps) co_await step;
}

QCoro::Task<> prefetchDescribes(QString soql, QString apiVersion, HttpClient* client, SalesforceTokens tokens) {
  const auto split = soql_columns::splitSelectFrom(soql);
  if (!split) co_return;
  const QString base = soql_columns::parseBaseSObject(split->second);
  if (base.isEmpty()) co_return;
  // Every item's relationship chain, whether or not it becomes a column:
  // the columns are known only with the answer.
  QList<QStringList> chains;
  for (const QString& item : soql_columns::splitSelectItems(split->first)) {
    // The alias is stripped and the last name dropped, leaving only relationship names. Plain
    // fields give no chain, and a repeated chain is kept once.
    std::optional<QStringList> path = fieldPathOf(soql_columns::stripAlias(item));
    if (!path || path->size() < 2) continue;
    path->removeLast();
    if (!chains.contains(*path)) chains.append(*path);
  }
  // The base object is described even when there are no chains, because typing always needs its
  // describe first.
  co_await fetchTarget(apiVersion, client, tokens, base, chains);
}

}  // namespace

}  // namespace tavrel
