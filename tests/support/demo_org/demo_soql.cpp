/*
 * Parses a subset of SOQL against the demo data set and runs it over in-memory JSON records.
 * tokenize turns the text into typed tokens. Parser builds a Select tree of items, a Condition
 * tree, ordering, limit and offset, resolving every name against the object named after FROM.
 * Because the field list comes before FROM, it is first collected raw and resolved afterwards by
 * rewinding the token cursor. DemoQuery wraps the root Select: run filters, sorts, offsets and
 * limits the root object's records into Ids, recordJson shapes one record with nested parents and
 * child subquery results, and cardinality counts WHERE matches alone. Anything malformed or
 * unsupported throws DemoError, whose body() is the API's one-element error array.
 */
#include "support/demo_org/demo_soql.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <optional>

namespace tavrel::demo {

// The error answer is always an array holding a single object with the message and the error code.
Json DemoError::body() const {
  return Json::array({{{"message", ss(message)}, {"errorCode", ss(errorCode)}}});
}

namespace {

// DemoQuery::parse checks this before tokenizing, so longer text is never scanned.
constexpr qsizetype kMaxQueryLength = 100'000;
// Bounds the recursion of parseCondition and parseTerm. Each parenthesis or NOT adds one level, so
// deeply nested input fails with MALFORMED_QUERY instead of recursing without limit.
constexpr int kMaxNesting = 32;
// A path may cross at most five relationships, that is six dot-separated parts such as
// A.B.C.D.E.Field.
constexpr int kMaxPathHops = 5;
// An OFFSET above this is answered with NUMBER_OUTSIDE_VALID_RANGE rather than MALFORMED_QUERY.
constexpr qint64 kMaxOffset = 2000;

// These helpers are [[noreturn]] so callers can end a non-void function with one of them, as
// literalFor does with wrongValue.
[[noreturn]] void malformedQuery(const QString& message) { throw DemoError(QStringLiteral("MALFORMED_QUERY"), message); }
[[noreturn]] void invalidField(const QString& message) { throw DemoError(QStringLiteral("INVALID_FIELD"), message); }
[[noreturn]] void unsupported(const QString& what) {
  malformedQuery(QStringLiteral("The demo org does not support %1.").arg(what));
}

// ---- tokens ----------------------------------------------------------------

enum class Tok { word, string, number, date, dateTime, open, close, comma, op, end };

// column is 1-based. The final end token sits at text length + 1, so error messages can point just
// past the last character.
struct Token {
  Tok kind = Tok::end;
  QString text;  // words as written; strings unescaped; operators as written
  qsizetype column = 0;

  // Only word tokens can match a keyword, so a string literal 'SELECT' never does. Case is
  // ignored, so "select" and "Select" both match.
  bool is(const char* keyword) const {
    return kind == Tok::word && text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
  }
};

QString describeToken(const Token& t) {
  if (t.kind == Tok::end) return QStringLiteral("end of query");
  return QStringLiteral("'%1'").arg(t.text);
}

// Scans left to right and, at each non-space position, tries a quoted string, then a date-time, a
// date, a number, a word, then punctuation and operators. The order matters: "2020-01-01" also
// satisfies the number pattern up to its first '-', so dates must be tried first. The returned
// vector always ends with one end token, which the parser's peek and take rely on never to run
// past.
std::vector<Token> tokenize(const QString& text) {
  // \G anchors each pattern at the offset given to match(), so a pattern can only match starting
  // exactly at i.
  static const QRegularExpression dateTime(
      QStringLiteral("\\G\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d{1,3})?(Z|[+-]\\d{2}:?\\d{2})"));
  // The lookahead rejects a date that runs straight into a word character or ':', so a date-time
  // lacking a zone is not taken as a bare date.
  static const QRegularExpression date(QStringLiteral("\\G\\d{4}-\\d{2}-\\d{2}(?![\\w:])"));
  // A minus sign counts only when it directly precedes the digits. The lookahead stops "5x" or
  // "1.2.3" from being split into a number and a remainder; such text then matches nothing and is
  // reported.
  static const QRegularExpression number(QStringLiteral("\\G-?\\d+(\\.\\d+)?(?![\\w.])"));
  // Dots are part of a word, so a relationship path like Account.Owner.Name arrives as one token
  // for resolve to split.
  static const QRegularExpression word(QStringLiteral("\\G[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)*"));

  std::vector<Token> tokens;
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    const QChar c = text.at(i);
    if (c.isSpace()) {
      ++i;
      continue;
    }
    Token t;
    t.column = i + 1;
    if (c == u'\'') {
      QString value;
      qsizetype j = i + 1;
      bool closed = false;
      while (j < n) {
        const QChar d = text.at(j);
        if (d == u'\\') {
          // A backslash as the last character leaves closed false, so it is reported as an
          // unterminated string.
          if (j + 1 >= n) break;
          const QChar e = text.at(j + 1);
          switch (e.unicode()) {
            case 'n': value += u'\n'; break;
            case 'r': value += u'\r'; break;
            case 't': value += u'\t'; break;
            case 'b': value += u'\b'; break;
            case 'f': value += u'\f'; break;
            case '\'': case '"': case '\\': value += e; break;
            // Kept escaped: LIKE reads them as a literal "_" or "%".
            case '_': case '%': value += u'\\'; value += e; break;
            // Any other escaped character is rejected. The column reported is that of the
            // backslash.
            default: malformedQuery(QStringLiteral("Invalid escape sequence '\\%1' at column %2.").arg(e).arg(j + 1));
          }
          j += 2;
          continue;
        }
        if (d == u'\'') {
          closed = true;
          break;
        }
        value += d;
        ++j;
      }
      if (!closed) malformedQuery(QStringLiteral("Unterminated string literal starting at column %1.").arg(i + 1));
      t.kind = Tok::string;
      t.text = value;
      tokens.push_back(t);
      // j is at the closing quote; scanning resumes just after it.
      i = j + 1;
      continue;
    }
    // m stays without a match when none of the four patterns apply, which lets the punctuation
    // checks below run.
    QRegularExpressionMatch m;
    if ((m = dateTime.match(text, i)).hasMatch()) {
      t.kind = Tok::dateTime;
    } else if ((m = date.match(text, i)).hasMatch()) {
      t.kind = Tok::date;
    } else if ((m = number.match(text, i)).hasMatch()) {
      t.kind = Tok::number;
    } else if ((m = word.match(text, i)).hasMatch()) {
      t.kind = Tok::word;
    }
    if (m.hasMatch()) {
      t.text = m.captured(0);
      tokens.push_back(t);
      i += t.text.size();
      continue;
    }
    if (c == u'(' || c == u')' || c == u',') {
      t.kind = c == u'(' ? Tok::open : c == u')' ? Tok::close : Tok::comma;
      t.text = c;
      tokens.push_back(t);
      ++i;
      continue;
    }
    // Two-character operators are checked first so "<=" is not read as "<" followed by "=". A lone
    // "!" is not an operator and falls through to the error.
    const QString two = text.mid(i, 2);
    if (two == QLatin1String("!=") || two == QLatin1String("<>") || two == QLatin1String("<=") ||
        two == QLatin1String(">=")) {
      t.kind = Tok::op;
      t.text = two;
      tokens.push_back(t);
      i += 2;
      continue;
    }
    if (c == u'=' || c == u'<' || c == u'>') {
      t.kind = Tok::op;
      t.text = c;
      tokens.push_back(t);
      ++i;
      continue;
    }
    // ':' starts a bind variable, which gets its own "not supported" message rather than the
    // generic one.
    if (c == u':') unsupported(QStringLiteral("bind variables"));
    malformedQuery(QStringLiteral("unexpected token: '%1' at column %2").arg(c).arg(i + 1));
  }
  Token end;
  end.column = n + 1;
  tokens.push_back(end);
  return tokens;
}

// ---- the tree ----------------------------------------------------------------

// A field reached from the query's object through zero or more parents.
struct Path {
  // One entry per relationship crossed. It is empty for a field of the query's own object.
  std::vector<const DemoField*> hops;  // reference fields followed, in order
  const DemoField* field = nullptr;    // the field read at the end
  // Built from the names as the data defines them, not as written, so "account.name" and
  // "Account.Name" give the same text; duplicate detection depends on this.
  QString canonical;                   // "Account.Owner.Name"
};

// all and any use children, which the parser fills with at least two terms. negate has exactly one
// child. compare uses path, op and values, and like is set only for LIKE.
struct Condition {
  enum class Kind { all, any, negate, compare } kind = Kind::compare;
  std::vector<Condition> children;
  Path path;
  // "<>" is stored as "!=", and NOT IN as "NOTIN".
  QString op;               // = != < <= > >= LIKE IN NOTIN
  // One value for operators, one or more for IN and NOTIN, none for LIKE.
  std::vector<Json> values;  // typed like the field (text, number, bool, null)
  std::shared_ptr<QRegularExpression> like;
};

struct OrderItem {
  Path path;
  bool descending = false;
  bool nullsLast = false;
};

struct Select;

// A field item uses path, a subquery uses subquery and child, and COUNT() uses neither.
struct Item {
  enum class Kind { field, subquery, count } kind = Kind::field;
  Path path;
  std::shared_ptr<Select> subquery;
  const DemoChildRelationship* child = nullptr;
};

struct Select {
  const DemoObject* object = nullptr;
  // Null for the root query. For a subquery it is the parent's child relationship named after
  // FROM.
  const DemoChildRelationship* via = nullptr;  // a subquery's relationship
  std::vector<Item> items;
  std::optional<Condition> where;
  std::vector<OrderItem> order;
  // Empty means no LIMIT was given. LIMIT 0 is kept and yields no rows.
  std::optional<qint64> limit;
  qint64 offset = 0;
};

// ---- values --------------------------------------------------------------

const Json& nullJson() {
  // A static so valueAt can hand back a reference even when nothing was found.
  static const Json none(nullptr);
  return none;
}

// Follows each hop by reading the reference field's Id string from the current record and looking
// that record up with data.find. A missing key, a non-string value or an Id with no record yields
// null instead of an error. With no hops the field is read straight from the record.
const Json& valueAt(const DemoDataSet& data, const Json& record, const Path& path) {
  const Json* current = &record;
  for (const DemoField* hop : path.hops) {
    const auto it = current->find(ss(hop->name));
    if (it == current->end() || !it->is_string()) return nullJson();
    const auto found = data.find(qs(it->get<std::string>()));
    if (!found.record) return nullJson();
    current = found.record;
  }
  const auto it = current->find(ss(path.field->name));
  return it == current->end() ? nullJson() : *it;
}

bool isIdType(const DemoField& f) { return f.type == QLatin1String("id") || f.type == QLatin1String("reference"); }

// Orders two non-null values of one field; text is case-insensitive, Ids
// compare on their 15-character form.
int compareValues(const DemoField& f, const Json& a, const Json& b) {
  // Callers pass only non-null values. Numbers compare as doubles whatever their declared type.
  if (f.isNumber()) {
    const double x = a.get<double>(), y = b.get<double>();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (f.type == QLatin1String("boolean")) return int(a.get<bool>()) - int(b.get<bool>());
  const QString x = qs(a.get<std::string>()), y = qs(b.get<std::string>());
  // Only the first 15 characters are compared, so the 15- and 18-character forms of one Id are
  // equal. The comparison is case-sensitive.
  if (isIdType(f)) return x.left(15).compare(y.left(15));
  if (f.isText()) return x.compare(y, Qt::CaseInsensitive);
  return x.compare(y);  // ISO dates and normalised date-times order as text
}

// The type name used in "must be of type" messages. Plain int reads as integer, and every other
// numeric type as double.
QString typeWord(const DemoField& f) {
  if (f.type == QLatin1String("int")) return QStringLiteral("integer");
  if (f.isNumber()) return QStringLiteral("double");
  if (f.type == QLatin1String("datetime")) return QStringLiteral("dateTime");
  if (f.isText()) return QStringLiteral("string");
  return f.type;
}

// Text fields are told the value should be enclosed in quotes; every other type is told it should
// not be.
[[noreturn]] void wrongValue(const Path& path) {
  const bool quoted = path.field->isText();
  invalidField(QStringLiteral("value of filter criterion for field '%1' must be of type %2 and should %3be "
                              "enclosed in quotes")
                   .arg(path.field->name, typeWord(*path.field), quoted ? QString() : QStringLiteral("not ")));
}

// A literal turned into the field's own value form.
Json literalFor(const Path& path, const Token& t) {
  const DemoField& f = *path.field;
  if (t.is("null")) return nullptr;
  if (t.kind == Tok::word) {
    if (t.is("true") || t.is("false")) {
      if (f.type != QLatin1String("boolean")) wrongValue(path);
      return t.is("true");
    }
    unsupported(QStringLiteral("date literals or functions such as %1").arg(t.text));
  }
  if (f.isText()) {
    if (t.kind != Tok::string) wrongValue(path);
    return ss(t.text);
  }
  if (f.isNumber()) {
    if (t.kind != Tok::number) wrongValue(path);
    // Integers are stored as doubles too, which is how compareValues reads every number.
    return t.text.toDouble();
  }
  if (f.type == QLatin1String("date")) {
    if (t.kind != Tok::date) wrongValue(path);
    return ss(t.text);
  }
  if (f.type == QLatin1String("datetime")) {
    if (t.kind != Tok::dateTime) wrongValue(path);
    QString text = t.text;
    // Qt's ISO parser wants a colon in the zone offset, so "+0530" is rewritten as "+05:30" first.
    static const QRegularExpression compactZone(QStringLiteral("([+-]\\d{2})(\\d{2})$"));
    text.replace(compactZone, QStringLiteral("\\1:\\2"));
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) malformedQuery(QStringLiteral("invalid date-time: %1").arg(t.text));
    // Date-time literals are rewritten in UTC with milliseconds and "+0000", so they compare as
    // text against stored values in that same form.
    return ss(parsed.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz+0000")));
  }
  // Reached by types not handled above, for instance a boolean field given a string.
  wrongValue(path);
}

// Equality operators treat null as a value: "= null" matches only null, "!= null" matches only
// non-null, and IN with null matches a null field. LIKE and the ordering operators never match a
// null field value.
bool matchesCompare(const DemoDataSet& data, const Json& record, const Condition& c) {
  const Json& value = valueAt(data, record, c.path);
  const DemoField& f = *c.path.field;
  auto equals = [&](const Json& literal) {
    // If either side is null, equal means both are null, so compareValues is never given a null.
    if (literal.is_null() || value.is_null()) return literal.is_null() && value.is_null();
    return compareValues(f, value, literal) == 0;
  };
  if (c.op == QLatin1String("=")) return equals(c.values.front());
  if (c.op == QLatin1String("!=")) return !equals(c.values.front());
  if (c.op == QLatin1String("IN"))
    return std::any_of(c.values.begin(), c.values.end(), equals);
  if (c.op == QLatin1String("NOTIN"))
    return std::none_of(c.values.begin(), c.values.end(), equals);
  if (value.is_null()) return false;
  if (c.op == QLatin1String("LIKE")) return c.like->match(qs(value.get<std::string>())).hasMatch();
  const Json& literal = c.values.front();
  // The parser already rejects a null with an ordering operator; this keeps compareValues from
  // ever seeing one.
  if (literal.is_null()) return false;
  const int order = compareValues(f, value, literal);
  if (c.op == QLatin1String("<")) return order < 0;
  if (c.op == QLatin1String("<=")) return order <= 0;
  if (c.op == QLatin1String(">")) return order > 0;
  // The only operator left is ">=".
  return order >= 0;
}

bool matches(const DemoDataSet& data, const Json& record, const Condition& c) {
  switch (c.kind) {
    case Condition::Kind::all:
      // std::all_of and std::any_of stop at the first deciding child.
      return std::all_of(c.children.begin(), c.children.end(),
                         [&](const Condition& x) { return matches(data, record, x); });
    case Condition::Kind::any:
      return std::any_of(c.children.begin(), c.children.end(),
                         [&](const Condition& x) { return matches(data, record, x); });
    case Condition::Kind::negate: return !matches(data, record, c.children.front());
    case Condition::Kind::compare: return matchesCompare(data, record, c);
  }
  // Reached only for a kind outside the enum.
  return false;
}

// "%" any run, "_" one character, "\%" and "\_" themselves; case-insensitive.
std::shared_ptr<QRegularExpression> likePattern(const QString& pattern) {
  QString re = QStringLiteral("^");
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern.at(i);
    if (c == u'\\' && i + 1 < pattern.size()) {
      re += QRegularExpression::escape(QString(pattern.at(++i)));
    } else if (c == u'%') {
      re += QStringLiteral(".*");
    } else if (c == u'_') {
      re += u'.';
    } else {
      re += QRegularExpression::escape(QString(c));
    }
  }
  re += u'$';
  return std::make_shared<QRegularExpression>(
      re, QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
}

// ---- parser ------------------------------------------------------------------

class Parser {
 public:
  // The parser owns the token vector and a cursor into it, and it keeps a reference to the data
  // set, which must outlive it. tooling chooses which objects FROM may name.
  Parser(std::vector<Token> tokens, const DemoDataSet& data, bool tooling)
      : _tokens(std::move(tokens)), _data(data), _tooling(tooling) {}

  Select parseRoot() {
    Select s = parseSelect(nullptr);
    // The whole input must be consumed. Leftovers such as a clause in the wrong place are reported
    // here.
    if (peek().kind != Tok::end) unexpected(peek());
    return s;
  }

 private:
  const Token& peek(int ahead = 0) const {
    // Clamped to the last token, the end token, so any lookahead past the input sees end.
    const size_t at = std::min(_pos + size_t(ahead), _tokens.size() - 1);
    return _tokens[at];
  }
  const Token& take() {
    const Token& t = peek();
    // The cursor never moves past the end token. The returned reference stays valid because
    // _tokens is never changed after construction.
    if (_pos < _tokens.size() - 1) ++_pos;
    return t;
  }
  [[noreturn]] void unexpected(const Token& t) const {
    if (t.kind == Tok::end) malformedQuery(QStringLiteral("unexpected end of query"));
    malformedQuery(QStringLiteral("unexpected token: %1 at column %2").arg(describeToken(t)).arg(t.column));
  }
  void expectKeyword(const char* keyword) {
    if (!peek().is(keyword)) unexpected(peek());
    take();
  }
  void expect(Tok kind) {
    if (peek().kind != kind) unexpected(peek());
    take();
  }

  // `parent` is the object of the outer query for a child subquery.
  Select parseSelect(const DemoObject* parent) {
    expectKeyword("SELECT");
    struct RawItem {
      enum class Kind { field, subquery, count, fields } kind;
      Token token;
      size_t subqueryStart = 0;
    };
    std::vector<RawItem> raw;
    // The field list refers to the object named after FROM: read it first,
    // then come back to resolve the names.
    while (true) {
      const Token& t = peek();
      if (t.kind == Tok::open) {
        if (parent) malformedQuery(QStringLiteral("nested subqueries are not supported"));
        take();
        // _pos now points just inside the parenthesis, at the subquery's SELECT.
        raw.push_back({RawItem::Kind::subquery, t, _pos});
        skipBalanced();
      } else if (t.kind == Tok::word && peek(1).kind == Tok::open) {
        // Only COUNT with empty parentheses is allowed. COUNT(Id) falls through to the aggregate
        // refusal below.
        if (t.is("COUNT") && peek(2).kind == Tok::close) {
          if (parent) malformedQuery(QStringLiteral("COUNT() is not allowed in a subquery"));
          raw.push_back({RawItem::Kind::count, t, 0});
          take();
          take();
          take();
        } else if (t.is("FIELDS") && peek(2).kind == Tok::word && peek(3).kind == Tok::close) {
          const Token which = peek(2);
          if (!which.is("ALL") && !which.is("STANDARD") && !which.is("CUSTOM")) unexpected(which);
          raw.push_back({RawItem::Kind::fields, which, 0});
          // Consumes FIELDS, "(", the keyword and ")".
          for (int i = 0; i < 4; ++i) take();
        } else if (t.is("COUNT") || t.is("SUM") || t.is("AVG") || t.is("MIN") || t.is("MAX") ||
                   t.is("COUNT_DISTINCT")) {
          unsupported(QStringLiteral("aggregate functions other than COUNT()"));
        } else {
          unsupported(QStringLiteral("functions such as %1()").arg(t.text));
        }
      } else if (t.kind == Tok::word && !t.is("FROM")) {
        if (t.is("TYPEOF")) unsupported(QStringLiteral("TYPEOF"));
        raw.push_back({RawItem::Kind::field, t, 0});
        take();
        // A second word before a comma or FROM would be an alias.
        if (peek().kind == Tok::word && !peek().is("FROM")) unsupported(QStringLiteral("field aliases"));
      } else {
        unexpected(t);
      }
      if (peek().kind != Tok::comma) break;
      take();
    }
    expectKeyword("FROM");
    const Token from = peek();
    if (from.kind != Tok::word) unexpected(from);
    take();

    Select s;
    const DemoChildRelationship* child = nullptr;
    if (parent) {
      child = parent->child(from.text);
      if (!child)
        throw DemoError(QStringLiteral("INVALID_TYPE"),
                        QStringLiteral("Didn't understand relationship '%1' in FROM part of query call.")
                            .arg(from.text));
      s.object = _data.object(child->childObject);
      s.via = child;
    } else {
      const DemoObject* o = _data.object(from.text);
      // The root object must be exposed on the API being used: tooling objects for the tooling
      // API, and REST objects otherwise.
      if (!o || (_tooling ? !o->tooling : !o->restApi))
        throw DemoError(QStringLiteral("INVALID_TYPE"),
                        QStringLiteral("sObject type '%1' is not supported.").arg(from.text));
      s.object = o;
    }
    // Any word after the object that does not start a clause is taken as an alias.
    if (peek().kind == Tok::word && !isClauseKeyword(peek())) unsupported(QStringLiteral("object aliases"));

    // Parsing a subquery moves the cursor, so this position is restored once the items are
    // resolved.
    const size_t afterFrom = _pos;
    QStringList seen;
    bool unboundedFields = false;  // FIELDS(ALL) or FIELDS(CUSTOM)
    for (const RawItem& r : raw) {
      Item item;
      if (r.kind == RawItem::Kind::count) {
        item.kind = Item::Kind::count;
        if (raw.size() != 1) malformedQuery(QStringLiteral("COUNT() must be the only item in the field list"));
      } else if (r.kind == RawItem::Kind::field) {
        item.path = resolve(*s.object, r.token.text);
        // Duplicates are found by canonical path, ignoring case. For example "Name, name" fails
        // even though it is spelled differently.
        if (seen.contains(item.path.canonical, Qt::CaseInsensitive))
          malformedQuery(QStringLiteral("duplicate field selected: %1").arg(item.path.canonical));
        seen << item.path.canonical;
      } else if (r.kind == RawItem::Kind::fields) {
        // FIELDS(ALL | STANDARD | CUSTOM): the object's fields in describe order.
        if (!r.token.is("STANDARD")) unboundedFields = true;
        for (const DemoField& f : s.object->fields) {
          const bool custom = f.name.endsWith(QLatin1String("__c"));
          if ((r.token.is("STANDARD") && custom) || (r.token.is("CUSTOM") && !custom)) continue;
          // Fields already chosen are skipped quietly instead of raising a duplicate error, so
          // "Id, FIELDS(STANDARD)" is accepted.
          if (seen.contains(f.name, Qt::CaseInsensitive)) continue;
          Item one;
          one.path = resolve(*s.object, f.name);
          seen << one.path.canonical;
          s.items.push_back(std::move(one));
        }
        continue;
      } else {
        // Re-reads the skipped subquery now that its parent object is known. expect then consumes
        // its closing ")".
        _pos = r.subqueryStart;
        item.kind = Item::Kind::subquery;
        item.subquery = std::make_shared<Select>(parseSelect(s.object));
        expect(Tok::close);
        item.child = item.subquery->via;
        // Relationship names share the seen list with field paths, so a subquery and a field of
        // the same name collide.
        if (seen.contains(item.child->relationshipName, Qt::CaseInsensitive))
          malformedQuery(QStringLiteral("duplicate field selected: %1").arg(item.child->relationshipName));
        seen << item.child->relationshipName;
      }
      s.items.push_back(std::move(item));
    }
    _pos = afterFrom;

    // Clauses are tested in one fixed order. A clause that appears out of order is left unread and
    // is then rejected by parseRoot, or by the ")" check for a subquery.
    if (peek().is("USING")) unsupported(QStringLiteral("USING SCOPE"));
    if (peek().is("WHERE")) {
      take();
      s.where = parseCondition(*s.object, 0);
    }
    if (peek().is("WITH")) unsupported(QStringLiteral("WITH clauses"));
    if (peek().is("GROUP")) unsupported(QStringLiteral("GROUP BY"));
    if (peek().is("HAVING")) unsupported(QStringLiteral("HAVING"));
    if (peek().is("ORDER")) {
      take();
      expectKeyword("BY");
      while (true) {
        const Token t = peek();
        if (t.kind != Tok::word) unexpected(t);
        take();
        OrderItem o;
        o.path = resolve(*s.object, t.text);
        // Only fields that can be filtered can be sorted.
        if (!o.path.field->filterable())
          invalidField(QStringLiteral("field '%1' can not be sorted in a query call").arg(o.path.field->name));
        if (peek().is("ASC")) {
          take();
        } else if (peek().is("DESC")) {
          take();
          o.descending = true;
        }
        if (peek().is("NULLS")) {
          take();
          // NULLS must be followed by FIRST or LAST; anything else is rejected.
          if (peek().is("LAST")) o.nullsLast = true;
          else if (!peek().is("FIRST")) unexpected(peek());
          take();
        }
        s.order.push_back(o);
        if (peek().kind != Tok::comma) break;
        take();
      }
    }
    if (peek().is("LIMIT")) {
      take();
      s.limit = wholeNumber(take());
    }
    // As the API does: FIELDS(ALL) and FIELDS(CUSTOM) need a LIMIT of at most 200.
    if (unboundedFields && (!s.limit || *s.limit > 200))
      malformedQuery(QStringLiteral("The SOQL FIELDS function must have a LIMIT of at most 200"));
    if (peek().is("OFFSET")) {
      if (parent) malformedQuery(QStringLiteral("OFFSET is not allowed in a subquery"));
      take();
      s.offset = wholeNumber(take());
      if (s.offset > kMaxOffset)
        throw DemoError(QStringLiteral("NUMBER_OUTSIDE_VALID_RANGE"),
                        QStringLiteral("Maximum SOQL offset allowed is %1").arg(kMaxOffset));
    }
    if (peek().is("FOR")) unsupported(QStringLiteral("FOR VIEW, FOR REFERENCE or FOR UPDATE"));
    if (peek().is("ALL")) unsupported(QStringLiteral("ALL ROWS"));
    // A subquery must stop at its ")", which the caller consumes.
    if (parent && peek().kind != Tok::close) unexpected(peek());
    return s;
  }

  // Words that may follow the object name without being taken for an alias.
  static bool isClauseKeyword(const Token& t) {
    for (const char* k : {"WHERE", "WITH", "GROUP", "HAVING", "ORDER", "LIMIT", "OFFSET", "FOR", "ALL", "USING"})
      if (t.is(k)) return true;
    return false;
  }

  // Called after the opening "(" has been taken, so depth starts at 1. It consumes tokens up to
  // and including the matching ")".
  void skipBalanced() {
    int depth = 1;
    while (depth > 0) {
      const Token& t = take();
      if (t.kind == Tok::end) malformedQuery(QStringLiteral("unexpected end of query: missing ')'"));
      if (t.kind == Tok::open) ++depth;
      if (t.kind == Tok::close) --depth;
    }
  }

  // Refuses non-number tokens, negative values, decimals such as 1.5 (toLongLong fails on them)
  // and values beyond qint64.
  static qint64 wholeNumber(const Token& t) {
    bool ok = false;
    const qint64 value = t.text.toLongLong(&ok);
    if (t.kind != Tok::number || !ok || value < 0)
      malformedQuery(QStringLiteral("expected a whole number, found %1").arg(describeToken(t)));
    return value;
  }

  // Every part but the last must be a relationship of the current object, and following it moves
  // to the target object. The last part must be a field there. For example "Account.Owner.Name"
  // gives two hops and reads Name on the final object.
  Path resolve(const DemoObject& start, const QString& text) const {
    const QStringList parts = text.split(u'.');
    if (parts.size() > kMaxPathHops + 1)
      malformedQuery(QStringLiteral("field path '%1' has more than %2 relationships").arg(text).arg(kMaxPathHops));
    Path path;
    const DemoObject* current = &start;
    QStringList canonical;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
      const DemoField* hop = current->relationship(parts[i]);
      if (!hop)
        invalidField(QStringLiteral("Didn't understand relationship '%1' in field path.").arg(parts[i]));
      path.hops.push_back(hop);
      canonical << hop->relationshipName();
      current = _data.object(hop->referenceTarget());
    }
    path.field = current->field(parts.last());
    if (!path.field)
      invalidField(QStringLiteral("No such column '%1' on entity '%2'.").arg(parts.last(), current->name));
    canonical << path.field->name;
    path.canonical = canonical.join(u'.');
    return path;
  }

  // One level: terms joined all by AND or all by OR (mixing needs parentheses).
  Condition parseCondition(const DemoObject& object, int depth) {
    // Checked at both entry points, because NOT recurses into parseTerm directly without passing
    // through here.
    if (depth > kMaxNesting) malformedQuery(QStringLiteral("the WHERE clause is nested too deeply"));
    Condition first = parseTerm(object, depth);
    if (!peek().is("AND") && !peek().is("OR")) return first;
    const bool isAnd = peek().is("AND");
    Condition group;
    group.kind = isAnd ? Condition::Kind::all : Condition::Kind::any;
    group.children.push_back(std::move(first));
    while (peek().is("AND") || peek().is("OR")) {
      // Mixing is refused. For example "a = 1 AND b = 2 OR c = 3" fails at OR unless one side is
      // wrapped in parentheses.
      if (peek().is("AND") != isAnd) unexpected(peek());
      take();
      group.children.push_back(parseTerm(object, depth));
    }
    return group;
  }

  // A term is NOT followed by a term, a parenthesised condition, or a single comparison. NOT binds
  // to one term, so "NOT a = 1 AND b = 2" means (NOT a = 1) AND b = 2.
  Condition parseTerm(const DemoObject& object, int depth) {
    if (depth > kMaxNesting) malformedQuery(QStringLiteral("the WHERE clause is nested too deeply"));
    if (peek().is("NOT")) {
      take();
      Condition c;
      c.kind = Condition::Kind::negate;
      c.children.push_back(parseTerm(object, depth + 1));
      return c;
    }
    if (peek().kind == Tok::open) {
      take();
      Condition inner = parseCondition(object, depth + 1);
      expect(Tok::close);
      return inner;
    }
    const Token field = peek();
    if (field.kind != Tok::word) unexpected(field);
    take();
    Condition c;
    c.path = resolve(object, field.text);
    if (!c.path.field->filterable())
      invalidField(QStringLiteral("field '%1' can not be filtered in a query call").arg(c.path.field->name));
    const Token op = take();
    const DemoField& f = *c.path.field;
    if (op.kind == Tok::op) {
      // "<>" is folded into "!=" so matchesCompare checks only one spelling.
      c.op = op.text == QLatin1String("<>") ? QStringLiteral("!=") : op.text;
      const bool ordering = c.op != QLatin1String("=") && c.op != QLatin1String("!=");
      if (ordering && f.type == QLatin1String("boolean"))
        invalidField(QStringLiteral("invalid operator on boolean field '%1'").arg(f.name));
      c.values.push_back(literalFor(c.path, take()));
      if (ordering && c.values.front().is_null())
        malformedQuery(QStringLiteral("null can only be compared with = or !="));
      return c;
    }
    if (op.is("LIKE")) {
      // LIKE needs a text field that is not an Id or reference.
      if (!f.isText() || isIdType(f))
        invalidField(QStringLiteral("invalid operator on field '%1': LIKE needs a text field").arg(f.name));
      const Token pattern = take();
      if (pattern.kind != Tok::string) wrongValue(c.path);
      c.op = QStringLiteral("LIKE");
      c.like = likePattern(pattern.text);
      return c;
    }
    bool negated = false;
    Token in = op;
    if (op.is("NOT")) {
      negated = true;
      in = take();
    }
    if (in.is("IN")) {
      c.op = negated ? QStringLiteral("NOTIN") : QStringLiteral("IN");
      expect(Tok::open);
      if (peek().is("SELECT")) unsupported(QStringLiteral("semi-joins (IN with a subquery)"));
      while (true) {
        // Each value is typed through literalFor, so "IN ()" fails there on the ")" token.
        c.values.push_back(literalFor(c.path, take()));
        if (peek().kind != Tok::comma) break;
        take();
      }
      expect(Tok::close);
      return c;
    }
    if (in.is("INCLUDES") || in.is("EXCLUDES")) unsupported(QStringLiteral("INCLUDES or EXCLUDES"));
    // Any other word or token after the field is reported as unexpected.
    unexpected(in);
  }

  std::vector<Token> _tokens;
  size_t _pos = 0;
  const DemoDataSet& _data;
  bool _tooling;
};

// ---- running -------------------------------------------------------------

bool lessInOrder(const DemoDataSet& data, const std::vector<OrderItem>& order, const Json* a, const Json* b) {
  for (const OrderItem& o : order) {
    const Json& x = valueAt(data, *a, o.path);
    const Json& y = valueAt(data, *b, o.path);
    if (x.is_null() || y.is_null()) {
      if (x.is_null() && y.is_null()) continue;
      // Nulls go first unless asked otherwise, whatever the direction.
      return x.is_null() != o.nullsLast;
    }
    const int c = compareValues(*o.path.field, x, y);
    if (c != 0) return o.descending ? c > 0 : c < 0;
  }
  return false;
}

// Filters the pool, sorts it when ORDER BY is present, drops the offset, then truncates to the
// limit. An offset larger than the number of matches leaves nothing.
std::vector<const Json*> selectRecords(const DemoDataSet& data, const Select& s, const std::vector<const Json*>& pool) {
  std::vector<const Json*> out;
  for (const Json* r : pool)
    if (!s.where || matches(data, *r, *s.where)) out.push_back(r);
  if (!s.order.empty())
    std::stable_sort(out.begin(), out.end(),
                     [&](const Json* a, const Json* b) { return lessInOrder(data, s.order, a, b); });
  const size_t offset = std::min(out.size(), size_t(s.offset));
  out.erase(out.begin(), out.begin() + qsizetype(offset));
  if (s.limit && out.size() > size_t(*s.limit)) out.resize(size_t(*s.limit));
  return out;
}

// The URL is apiPath + "/sobjects/" + object name + "/" + Id. The record must hold an "Id" key,
// since at() throws without one.
Json attributes(const DemoObject& object, const Json& record, const QString& apiPath) {
  return {{"type", ss(object.name)},
          {"url", ss(apiPath + QStringLiteral("/sobjects/") + object.name + u'/') + record.at("Id").get<std::string>()}};
}

// Writes one path into `out`, nesting a parent record per relationship.
void putPath(const DemoDataSet& data, Json& out, const Json& record, const Path& path, size_t hop,
             const QString& apiPath) {
  if (hop == path.hops.size()) {
    // A Path with no hops makes valueAt read the field from this record directly, giving null when
    // the key is absent.
    out[ss(path.field->name)] = valueAt(data, record, Path{{}, path.field, {}});
    return;
  }
  const DemoField* reference = path.hops[hop];
  const std::string key = ss(reference->relationshipName());
  const auto idIt = record.find(ss(reference->name));
  const auto parent = idIt != record.end() && idIt->is_string() ? data.find(qs(idIt->get<std::string>()))
                                                                : DemoDataSet::Found{};
  if (!parent.record) {
    if (!out.contains(key)) out[key] = nullptr;
    return;
  }
  if (!out.contains(key) || !out[key].is_object()) {
    Json nested = Json::object();
    nested["attributes"] = attributes(*parent.object, *parent.record, apiPath);
    out[key] = std::move(nested);
  }
  putPath(data, out[key], *parent.record, path, hop + 1, apiPath);
}

Json recordFor(const DemoDataSet& data, const Select& s, const Json& record, const QString& apiPath) {
  Json out = Json::object();
  out["attributes"] = attributes(*s.object, record, apiPath);
  for (const Item& item : s.items) {
    if (item.kind == Item::Kind::field) {
      putPath(data, out, record, item.path, 0, apiPath);
    } else if (item.kind == Item::Kind::subquery) {
      const DemoObject& childObject = *item.subquery->object;
      const std::string key = ss(item.child->field);
      // Children are matched by exact JSON equality between their relationship field and this Id,
      // so a child holding the other-length form of the Id is not found.
      const Json& id = record.at("Id");
      std::vector<const Json*> pool;
      for (const Json& c : childObject.records)
        if (const auto it = c.find(key); it != c.end() && *it == id) pool.push_back(&c);
      const std::vector<const Json*> children = selectRecords(data, *item.subquery, pool);
      const std::string name = ss(item.child->relationshipName);
      if (children.empty()) {
        out[name] = nullptr;  // as the org answers an empty child relationship
        continue;
      }
      Json records = Json::array();
      for (const Json* c : children) records.push_back(recordFor(data, *item.subquery, *c, apiPath));
      // Each subquery is answered in full, so done is always true and totalSize is the number of
      // records after its own LIMIT.
      out[name] = {{"totalSize", records.size()}, {"done", true}, {"records", std::move(records)}};
    }
  }
  return out;
}

}  // namespace

// Hides the parsed tree from the header so the parser's types stay local to this file.
struct DemoQuery::Impl {
  Select root;
};

DemoQuery::DemoQuery(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}
DemoQuery::~DemoQuery() = default;

// Blank text and text over the length limit are refused before tokenizing. Any DemoError thrown by
// tokenize or the parser reaches the caller unchanged.
std::shared_ptr<const DemoQuery> DemoQuery::parse(const QString& text, const DemoDataSet& data, bool tooling) {
  if (text.trimmed().isEmpty()) malformedQuery(QStringLiteral("A query string has to be specified"));
  if (text.size() > kMaxQueryLength)
    malformedQuery(QStringLiteral("SOQL statements cannot be longer than 100,000 characters."));
  Parser parser(tokenize(text), data, tooling);
  auto impl = std::make_unique<Impl>();
  impl->root = parser.parseRoot();
  return std::shared_ptr<const DemoQuery>(new DemoQuery(std::move(impl)));
}

const DemoObject& DemoQuery::object() const { return *_impl->root.object; }

// True only when the field list is COUNT() alone, which parseSelect guarantees whenever COUNT() is
// present.
bool DemoQuery::countOnly() const {
  const auto& items = _impl->root.items;
  return items.size() == 1 && items.front().kind == Item::Kind::count;
}

// Ids come back in query order, after OFFSET and LIMIT have been applied.
std::vector<QString> DemoQuery::run(const DemoDataSet& data) const {
  std::vector<const Json*> pool;
  for (const Json& r : _impl->root.object->records) pool.push_back(&r);
  std::vector<QString> ids;
  for (const Json* r : selectRecords(data, _impl->root, pool)) ids.push_back(qs(r->at("Id").get<std::string>()));
  return ids;
}

Json DemoQuery::recordJson(const DemoDataSet& data, const Json& record, const QString& apiPath) const {
  return recordFor(data, _impl->root, record, apiPath);
}

// Counts the root records that satisfy WHERE, ignoring ORDER BY, LIMIT and OFFSET.
qint64 DemoQuery::cardinality(const DemoDataSet& data) const {
  qint64 count = 0;
  for (const Json& r : _impl->root.object->records)
    if (!_impl->root.where || matches(data, r, *_impl->root.where)) ++count;
  return count;
}

// True only when the whole WHERE is one comparison on the object's own id-type field using = or
// IN. AND, OR, NOT, parent paths, != and NOT IN all give false.
bool DemoQuery::selectsById() const {
  const auto& where = _impl->root.where;
  return where && where->kind == Condition::Kind::compare && where->path.hops.empty() &&
         where->path.field->type == QLatin1String("id") &&
         (where->op == QLatin1String("=") || where->op == QLatin1String("IN"));
}

}  // namespace tavrel::demo
