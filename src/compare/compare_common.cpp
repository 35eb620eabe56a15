#include "compare/compare_common.h"

#include "app/services.h"
#include "app/tavrel_app.h"
#include "auth/token_store.h"
#include "core/errors.h"
#include "core/rest_error.h"
#include "core/url_helpers.h"
#include "state/auth_controller.h"
#include "state/connection_health_controller.h"
#include "state/connections_controller.h"
#include "state/org_access.h"
#include "widgets/connection_picker.h"
#include "widgets/screen_title.h"
#include "widgets/theme.h"
#include "widgets/toolbar_icon.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <algorithm>
#include <chrono>

namespace tavrel::compare {

CompareServices CompareServices::from(Services& services) {
  return CompareServices{services.get<ConnectionsController>(), services.get<AuthController>(),
                         services.get<TokenStore>(), services.get<HttpClient>(),
                         services.get<ConnectionHealthController>()};
}

std::optional<QString> _connectionName(const QList<SalesforceConnection>& connections,
                                       const std::optional<QString>& id) {
  if (!id || id->isEmpty()) return std::nullopt;
  for (const SalesforceConnection& c : connections)
    if (c.id == *id) return c.displayName();
  return std::nullopt;
}

std::pair<QString, QString> sideNames(const std::optional<QString>& aName, const std::optional<QString>& bName) {
  const auto named = [](const std::optional<QString>& name, const char* fallback) {
    const QString trimmed = name ? name->trimmed() : QString();
    return trimmed.isEmpty() ? QString::fromLatin1(fallback) : trimmed;
  };
  QString a = named(aName, "Connection A");
  QString b = named(bName, "Connection B");
  const auto fixedKey = [](const QString& s) {
    return s == QLatin1String("Category") || s == QLatin1String("Name") || s == QLatin1String("Status");
  };
  if (a == b || fixedKey(a) || fixedKey(b)) {
    a += QStringLiteral(" (A)");
    b += QStringLiteral(" (B)");
  }
  return {a, b};
}

QString onlyInSummary(const QString& sideName, qsizetype count) {
  return QStringLiteral("Only in ") + sideName + QStringLiteral(": ") + QString::number(count);
}

QString withConnectionPrefix(const std::optional<QString>& name, const QString& text) {
  if (!name || name->isEmpty()) return text;
  return QLatin1Char('[') + *name + QStringLiteral("] ") + text;
}

Row compareRow(RowBuilder& rows, const QString& category, const QString& name, const QString& status,
               const QString& aName, const QString& aValue, const QString& bName, const QString& bValue) {
  rows.beginRow();
  rows.addText("Category", ss(category));
  rows.addText("Name", ss(name));
  rows.addText("Status", ss(status));
  rows.addText(ss(aName), ss(aValue));
  rows.addText(ss(bName), ss(bValue));
  return rows.endRow();
}

void sortCompareRows(Rows& rows) {
  const auto text = [](const Row& row, const char* key) {
    const Cell value = row->find(key);
    return value.isText() ? textForm(value) : QString();
  };
  // Keys made once per row; std::stable_sort over a strict pair ordering.
  std::vector<std::pair<std::pair<QString, QString>, Row>> keyed;
  keyed.reserve(rows.size());
  for (Row& row : rows) keyed.push_back({{text(row, "Category"), text(row, "Name")}, std::move(row)});
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (size_t i = 0; i < keyed.size(); ++i) rows[i] = std::move(keyed[i].second);
}

QStringList visibleCompareColumns(const QStringList& columns) {
  QStringList visible;
  for (const QString& c : columns)
    if (c != QLatin1String("Category")) visible << c;
  return visible;
}

QCoro::Task<CompareTarget> _openConnection(CompareServices services, QString connectionId) {
  const std::optional<SalesforceConnection> connection = services.connections.connectionById(connectionId);
  if (!connection) throw StateError("Connection not found.");
  SalesforceTokens tokens = co_await _requireTokens(services.auth, connectionId, services.tokenStore, kNotAuthenticated);
  co_return CompareTarget{*connection, std::move(tokens)};
}

namespace {

QCoro::Task<QByteArray> getBody(HttpClient& client, QUrl url, QString accessToken, QString operation) {
  HttpRequest request{"GET", std::move(url), bearerHeaders(accessToken), {}};
  request.operation = operation;
  HttpResponse response = co_await client.send(std::move(request));
  if (!isSuccessStatus(response.status)) throw StateError(_formatSalesforceApiError(response, operation));
  co_return std::move(response.body);
}

// An answer that does not parse is a discarded value, which every caller
// refuses with its own "Unexpected … response." line.
QCoro::Task<Json> getDecoded(HttpClient& client, QUrl url, QString accessToken, QString operation) {
  const QByteArray body = co_await getBody(client, std::move(url), std::move(accessToken), std::move(operation));
  co_return parseJsonOrDiscarded(body);
}

QUrl resourceUrl(const CompareTarget& target, const QByteArray& resourcePath, const QByteArray& rawQuery) {
  const QByteArray path = dataPathPrefix(target.connection.apiVersion.trimmed()) + resourcePath;
  return urlOnInstance(target.tokens.instanceUrl, path, rawQuery);
}

}  // namespace

QCoro::Task<QByteArray> _getBody(HttpClient& client, CompareTarget target, QByteArray resourcePath,
                                 QByteArray rawQuery, QString operation) {
  const QUrl url = resourceUrl(target, resourcePath, rawQuery);
  co_return co_await getBody(client, url, target.tokens.accessToken, std::move(operation));
}

QCoro::Task<Json> _getJson(HttpClient& client, CompareTarget target, QByteArray resourcePath, QByteArray rawQuery,
                           QString operation) {
  const QUrl url = resourceUrl(target, resourcePath, rawQuery);
  co_return co_await getDecoded(client, url, target.tokens.accessToken, std::move(operation));
}

QCoro::Task<Json> _getJsonAtOrgPath(HttpClient& client, CompareTarget target, QString pathAndQuery,
                                    QString operation) {
  const QUrl url = urlOnInstanceFromOrgPath(target.tokens.instanceUrl, pathAndQuery);
  co_return co_await getDecoded(client, url, target.tokens.accessToken, std::move(operation));
}

QFrame* toolbarContainer(const QList<QWidget*>& children) { return toolbarStrip(children); }

// ---- layout pieces -----------------------------------------------------------

namespace {

ConnectionPicker* comparePicker(const CompareServices& s, const char* objectName) {
  auto* picker = new ConnectionPicker(s.connections, s.auth, s.health, ConnectionPicker::Mode::explicitChoice);
  picker->setObjectName(QString::fromLatin1(objectName));
  QComboBox* combo = picker->comboBox();
  combo->setPlaceholderText(QStringLiteral("Select a connection"));
  combo->setFrame(false);
  // Long names are cut with an ellipsis instead of widening the picker.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(8);
  combo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return picker;
}

QString pickerLabel(const char* side, const std::optional<QString>& name) {
  const QString base = QStringLiteral("Connection ") + QLatin1String(side);
  if (!name || name->isEmpty()) return base;
  return base + QStringLiteral(" (") + *name + QLatin1Char(')');
}

}  // namespace

ComparePickers::ComparePickers(CompareServices services, QWidget* parent) : QWidget(parent), _services(services) {
  setObjectName(QStringLiteral("comparePickers"));
  _a = comparePicker(_services, "connectionPickerA");
  _b = comparePicker(_services, "connectionPickerB");
  _fieldA = new LabelledField(pickerLabel("A", std::nullopt), _a);
  _fieldA->setObjectName(QStringLiteral("connectionFieldA"));
  _fieldB = new LabelledField(pickerLabel("B", std::nullopt), _b);
  _fieldB->setObjectName(QStringLiteral("connectionFieldB"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(_fieldA, 1);
  row->addWidget(_fieldB, 1);

  // Every pick counts, also of the connection already chosen.
  connect(_a->comboBox(), &QComboBox::activated, this, [this](int index) {
    const QString id = _a->comboBox()->itemData(index).toString();
    if (!id.isEmpty()) Q_EMIT pickedA(id);
  });
  connect(_b->comboBox(), &QComboBox::activated, this, [this](int index) {
    const QString id = _b->comboBox()->itemData(index).toString();
    if (!id.isEmpty()) Q_EMIT pickedB(id);
  });
}

void ComparePickers::showChoices(const std::optional<QString>& aId, const std::optional<QString>& bId) {
  const QList<SalesforceConnection> list = _services.connections.connections();
  _fieldA->setLabel(pickerLabel("A", _connectionName(list, aId)));
  _fieldB->setLabel(pickerLabel("B", _connectionName(list, bId)));
  if (aId && _a->selectedId() != aId) _a->setSelectedId(*aId);
  if (bId && _b->selectedId() != bId) _b->setSelectedId(*bId);
}

// ---- the tab's frame ------------------------------------------------------------

CompareTabView::CompareTabView(QWidget* screen, CompareServices services, const CompareTabTexts& texts,
                               std::function<void()> onLoad, std::function<void()> onCompare) {
  auto* column = new QVBoxLayout(screen);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addWidget(new ScreenTitle(texts.title));

  pickers = new ComparePickers(services);
  column->addWidget(pickers);

  loadButton = toolbarIcon(QStringLiteral("list"), std::move(onLoad), texts.loadTooltip);
  loadButton->setObjectName(QStringLiteral("compareLoad"));
  compareButton = toolbarIcon(QStringLiteral("compare_arrows"), std::move(onCompare), QStringLiteral("Compare"));
  compareButton->setObjectName(QStringLiteral("compareRun"));
  QFrame* panel = toolbarContainer({loadButton, compareButton});

  itemPicker = new QComboBox;
  itemPicker->setObjectName(QStringLiteral("compareItemPicker"));
  itemPicker->setFrame(false);
  // Long entries are cut with an ellipsis instead of widening the line.
  itemPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  itemPicker->setMinimumContentsLength(8);
  itemPicker->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  auto* itemField = new LabelledField(texts.itemLabel, itemPicker);
  itemField->setObjectName(QStringLiteral("compareItemField"));
  auto* line = new BreakpointLine(panel, 0, itemField, 1, kToolbarLineBreakpoint);
  line->setObjectName(QStringLiteral("compareToolbarLine"));
  column->addWidget(line);

  errorLabel = errorLine(QStringLiteral("compareError"));
  column->addWidget(errorLabel);

  _results = new QStackedWidget;
  _results->setObjectName(QStringLiteral("compareResults"));
  auto* placeholder = new QLabel(texts.placeholder);
  placeholder->setObjectName(QStringLiteral("comparePlaceholder"));
  placeholder->setAlignment(Qt::AlignCenter);
  _placeholder = placeholder;
  _results->addWidget(_placeholder);
  column->addWidget(_results, 1);
}

void CompareTabView::showState(const std::optional<QString>& aId, const std::optional<QString>& bId, bool loading,
                               bool comparing, const std::optional<QString>& error) {
  pickers->showChoices(aId, bId);
  setToolbarIconBusy(loadButton, loading);
  setToolbarIconBusy(compareButton, comparing);
  errorLabel->setVisible(error.has_value());
  errorLabel->setText(error.value_or(QString()));
}

void CompareTabView::showResults(QWidget* view) {
  if (_view) {
    _results->removeWidget(_view);
    _view->deleteLater();
  }
  _view = view;
  if (view) _results->addWidget(view);
  _results->setCurrentWidget(view ? view : _placeholder);
}

QWidget* resultCards(const QList<QWidget*>& cards) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  for (QWidget* c : cards) column->addWidget(cardFrame(c));
  column->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("compareResultsScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  return scroll;
}

qint64 nowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tavrel::compare
