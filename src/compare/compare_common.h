#pragma once
// What the two compare tabs (Object Compare, Perm Set Compare) share: the
// services they use, the tokens and requests of a chosen connection, the
// side names, the result rows and their order, and the pieces of their
// layout (the two connection pickers, the toolbar panel and its line).
#include "auth/salesforce_oauth.h"
#include "connection/salesforce_connection.h"
#include "core/http_client.h"
#include "core/json.h"
#include "results/result_row.h"
#include "widgets/breakpoint_line.h"
#include "widgets/page_pieces.h"
#include "widgets/toolbar_icon.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <QPointer>
#include <QWidget>
#include <QCoro/QCoroTask>
#include <functional>
#include <optional>
#include <utility>

class QBoxLayout;
class QComboBox;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace tavrel {

class AuthController;
class ConnectionHealthController;
class ConnectionPicker;
class ConnectionsController;
class Services;
class TokenStore;

namespace compare {

inline constexpr const char* kSelectConnectionA = "Select Connection A.";
inline constexpr const char* kSelectConnectionB = "Select Connection B.";
inline constexpr const char* kSelectTwoConnections = "Select two different connections.";
inline constexpr const char* kSelectConnectionFirst = "Select a connection first.";
inline constexpr const char* kNotAuthenticated = "Not authenticated for the selected connection.";

// Below this width the toolbar panel and the item picker stand in a column.
inline constexpr int kToolbarLineBreakpoint = 520;

struct CompareServices {
  ConnectionsController& connections;
  AuthController& auth;
  TokenStore& tokenStore;
  HttpClient& client;
  ConnectionHealthController& health;

  static CompareServices from(Services& services);
};

// The display name of the connection with that id; null for a null or
// empty id and for an id no connection has.
std::optional<QString> _connectionName(const QList<SalesforceConnection>& connections,
                                       const std::optional<QString>& id);

// The two sides' names for statuses, columns and rows: each trimmed name,
// or "Connection A" / "Connection B" when blank. When the two are equal, or
// one of them is a fixed column key, both get " (A)" and " (B)" so that
// every row keeps both sides' values.
std::pair<QString, QString> sideNames(const std::optional<QString>& aName, const std::optional<QString>& bName);

// The summary line "Only in <side name>: <count>"; the name stays as typed.
QString onlyInSummary(const QString& sideName, qsizetype count);

// "[" + name + "] " + text when the name is not empty, else the text alone.
QString withConnectionPrefix(const std::optional<QString>& name, const QString& text);

// A result row: "Category", "Name", "Status", then A's and B's values; the
// rows of one result come from one builder.
Row compareRow(RowBuilder& rows, const QString& category, const QString& name, const QString& status, const QString& aName,
               const QString& aValue, const QString& bName, const QString& bValue);
// Orders rows by "Category", then "Name" (UTF-16 code units; a missing
// value counts as "").
void sortCompareRows(Rows& rows);
// The grid's columns: every key except "Category".
QStringList visibleCompareColumns(const QStringList& columns);

// A connection looked up by id, with the tokens to call it with.
struct CompareTarget {
  SalesforceConnection connection;
  SalesforceTokens tokens;
};
// Fails with "Connection not found." before any sign-in, and with
// "Not authenticated for the selected connection." without tokens after it.
QCoro::Task<CompareTarget> _openConnection(CompareServices services, QString connectionId);
// A GET of "/services/data/v<version>" + `resourcePath` (already encoded)
// on the target's instance, giving the answer's body. A status outside
// 200..299 fails with the REST error line under `operation`.
QCoro::Task<QByteArray> _getBody(HttpClient& client, CompareTarget target, QByteArray resourcePath,
                                 QByteArray rawQuery, QString operation);
// The same, decoded as JSON (a discarded value when the answer does not
// parse).
QCoro::Task<Json> _getJson(HttpClient& client, CompareTarget target, QByteArray resourcePath, QByteArray rawQuery,
                           QString operation);
// The same for a path and query the org returned (next pages).
QCoro::Task<Json> _getJsonAtOrgPath(HttpClient& client, CompareTarget target, QString pathAndQuery,
                                    QString operation);

// A panel with rounded corners in the highest surface-container colour that
// wraps its children onto further lines.
QFrame* toolbarContainer(const QList<QWidget*>& children);

// It lives with the shared toolbar pieces now; the compare tabs keep the name.
using ::tavrel::setToolbarIconBusy;

// The two connection pickers side by side, of equal width, each labelled
// "Connection A (name)" or "Connection A". They start with nothing chosen;
// `picked` reports every pick by the user.
class ComparePickers : public QWidget {
  Q_OBJECT
 public:
  ComparePickers(CompareServices services, QWidget* parent = nullptr);
  // Updates the labels (and what each picker shows) from the tab's choices.
  void showChoices(const std::optional<QString>& aId, const std::optional<QString>& bId);
  ConnectionPicker* pickerA() const { return _a; }
  ConnectionPicker* pickerB() const { return _b; }
  LabelledField* fieldA() const { return _fieldA; }
  LabelledField* fieldB() const { return _fieldB; }

 Q_SIGNALS:
  void pickedA(QString id);
  void pickedB(QString id);

 private:
  CompareServices _services;
  ConnectionPicker* _a;
  ConnectionPicker* _b;
  LabelledField* _fieldA;
  LabelledField* _fieldB;
};

// The toolbar line: the toolbar panel and the item picker in one row (the
// picker taking the rest) from 520 px of width, else in a column with the
// panel left-aligned above the full-width picker.
using CompareToolbarLine = BreakpointLine;

// The widgets both compare tabs are made of, top to bottom: the title, the
// two pickers, the toolbar line (Load and Compare in the panel, the item
// picker beside it), the error line and the results area, which shows the
// placeholder text until a result view is placed in it.
struct CompareTabTexts {
  QString title;
  QString loadTooltip;
  QString itemLabel;
  QString placeholder;
};
class CompareTabView {
 public:
  CompareTabView(QWidget* screen, CompareServices services, const CompareTabTexts& texts,
                 std::function<void()> onLoad, std::function<void()> onCompare);

  ComparePickers* pickers;
  QToolButton* loadButton;
  QToolButton* compareButton;
  QComboBox* itemPicker;
  QLabel* errorLabel;

  // The shared updates of a state change.
  void showState(const std::optional<QString>& aId, const std::optional<QString>& bId, bool loading, bool comparing,
                 const std::optional<QString>& error);
  // Replaces the result view (nullptr: the placeholder again).
  void showResults(QWidget* view);
  QWidget* placeholder() const { return _placeholder; }

 private:
  QStackedWidget* _results;
  QWidget* _placeholder;
  QPointer<QWidget> _view;
};

// A vertically scrolling column of cards.
QWidget* resultCards(const QList<QWidget*>& cards);
// The microseconds since the epoch, the change key of a result's grids.
qint64 nowMicros();

}  // namespace compare
}  // namespace tavrel
