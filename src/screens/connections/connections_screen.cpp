/*
 * Shows the saved connections as cards grouped into expandable sections, with header buttons for
 * refreshing statuses, showing callback URLs and adding a connection. ConnectionsScreen rebuilds
 * the whole list through a QueuedRebuild that listens to the connections and auth controllers. It
 * reads the sections' open/closed layout from preferences once at construction and writes it back
 * whenever a toggle or prune changes it. Each ConnectionCard owns a session status line and reads
 * whether a token record exists, which decides whether Log in or Log out is enabled. The screen
 * remembers the last read per connection id, so rebuilt cards start from it. Button and menu
 * actions run as detached coroutines that call the screen's action methods.
 */
#include "screens/connections/connections_screen.h"

#include "auth/token_store.h"
#include "core/detached.h"
#include "core/errors.h"
#include "net/http_client.h"
#include "look/icons.h"
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/url_launcher.h"
#include "screens/connections/connection_editor_dialog.h"
#include "services/services.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"
#include "widgets/alert.h"
#include "widgets/dialog_host.h"
#include "widgets/expandable_section.h"
#include "widgets/queued_rebuild.h"
#include "widgets/screen_title.h"
#include "widgets/session_status_line.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

namespace tavrel {

namespace {

// The small busy indicator shown while the section layout loads.
class SectionsSpinner : public QWidget {
 public:
  // A 16 ms timer advances the angle 12 degrees per tick, so one full turn takes 30 ticks, about
  // 480 ms.
  explicit SectionsSpinner(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("connectionsSpinner"));
    setFixedSize(18, 18);
    _timer.setInterval(16);
    QObject::connect(&_timer, &QTimer::timeout, this, [this] {
      // The modulo keeps the angle within 0..348.
      _angle = (_angle + 12) % 360;
      update();
    });
    _timer.start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(theme::primary, 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // drawArc takes sixteenths of a degree; a negative start moves clockwise as the angle grows,
    // and the 270-degree sweep leaves a quarter gap.
    p.drawArc(QRectF(1, 1, 16, 16), -_angle * 16, 270 * 16);
  }

 private:
  QTimer _timer;
  int _angle = 0;
};

QToolButton* iconButton(const QString& objectName, const QString& icon, const QString& tooltip) {
  auto* b = new QToolButton;
  b->setObjectName(objectName);
  // The buttons show only an icon, so the tooltip text also serves as the accessible name.
  b->setIcon(icons::icon(icon, theme::onSurfaceVariant, 24));
  b->setIconSize(QSize(24, 24));
  b->setToolTip(tooltip);
  b->setAccessibleName(tooltip);
  b->setAutoRaise(true);
  return b;
}

// One of the three outlined boxes at the end of a card.
QFrame* trailingBox(const QList<QWidget*>& children, int padding = 0) {
  // Padding applies to all four sides; only the options box passes 8, and the others sit flush.
  auto* box = new QFrame;
  box->setObjectName(QStringLiteral("cardActionBox"));
  // The outline colour is given 35% alpha, and HexArgb keeps that alpha in the colour name.
  box->setStyleSheet(theme::cardStyle(QStringLiteral("QFrame#cardActionBox"), theme::surface.name(),
                                      theme::withAlpha(theme::outlineVariant, 0.35).name(QColor::HexArgb), 10));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(padding, padding, padding, padding);
  row->setSpacing(0);
  for (QWidget* child : children) row->addWidget(child);
  return box;
}

QLabel* selectableText(const QString& text, const QString& objectName) {
  auto* label = new QLabel(text);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  // Mouse selection lets the shown URLs be copied.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Menu actions are started, not awaited: their failures end here, shown
// to the user rather than lost.
FailureHandler showConnectionsActionFailure(QPointer<QWidget> context) {
  // Always logs the message; the snack bar appears only while the context widget still exists.
  return [context](const QString& message) {
    qWarning().noquote() << "Connections action failed:" << message;
    if (context) showSnackBar(context, message);
  };
}

}  // namespace

// ---- the card ------------------------------------------------------------

ConnectionCard::ConnectionCard(ConnectionsScreen* screen, SalesforceConnection connection, bool active,
                               std::shared_ptr<const SalesforceTokens> activeTokens, std::optional<bool> lastRead)
    : _screen(screen),
      _connection(std::move(connection)),
      _active(active),
      _activeTokens(active ? std::move(activeTokens) : nullptr) {
  // The initializer keeps tokens only for the active card, so for the others _openOrgInBrowser
  // falls back to the token store.
  setObjectName(QStringLiteral("connectionCard"));
  setProperty("connectionId", _connection.id);
  setStyleSheet(
      theme::roundedFillStyle(QStringLiteral("QFrame#connectionCard"), theme::surfaceContainerLow.name(), 12));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 12, 8);
  row->setSpacing(16);

  auto* leading = new QLabel;
  leading->setObjectName(QStringLiteral("cardLeadingIcon"));
  leading->setPixmap(icons::pixmap(_active ? QStringLiteral("check_circle") : QStringLiteral("radio_button_off"),
                                   _active ? theme::primary : theme::onSurfaceVariant, 24, devicePixelRatioF()));
  leading->setFixedSize(24, 24);
  row->addWidget(leading, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* title = new QLabel(_connection.name);
  title->setObjectName(QStringLiteral("cardTitle"));
  title->setTextFormat(Qt::PlainText);
  QFont tf = title->font();
  tf.setPixelSize(theme::kBodyLargePx);
  title->setFont(tf);
  texts->addWidget(title);
  // The subtitle is the login base URL, a bullet and the API version, for example "…  •  API
  // 60.0".
  auto* subtitle = new QLabel(_connection.loginBaseUrl() + QStringLiteral("  \u2022  API ") + _connection.apiVersion);
  subtitle->setObjectName(QStringLiteral("cardSubtitle"));
  subtitle->setTextFormat(Qt::PlainText);
  subtitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  theme::setTextColor(subtitle, theme::onSurfaceVariant);
  // Long URLs must not push the buttons out of the card.
  subtitle->setMinimumWidth(0);
  // Ignored horizontal sizing lets the label shrink below its text width, so it is clipped instead
  // of widening the row.
  subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(subtitle);
  texts->addSpacing(4);
  // _lineSlot holds the current status line, which _newStatusLine replaces.
  _lineSlot = new QVBoxLayout;
  _lineSlot->setContentsMargins(0, 0, 0, 0);
  texts->addLayout(_lineSlot);
  row->addLayout(texts, 1);

  _refresh = iconButton(QStringLiteral("refreshStatusButton"), QStringLiteral("refresh"), QStringLiteral("Refresh status"));
  _login = iconButton(QStringLiteral("loginButton"), QStringLiteral("login"), QStringLiteral("Log in"));
  _logout = iconButton(QStringLiteral("logoutButton"), QStringLiteral("logout"), QStringLiteral("Log out"));
  _options = iconButton(QStringLiteral("optionsButton"), QStringLiteral("more_vert"), QStringLiteral("Options"));
  auto* trailing = new QHBoxLayout;
  trailing->setSpacing(8);
  trailing->addWidget(trailingBox({_refresh}));
  trailing->addWidget(trailingBox({_login, _logout}));
  trailing->addWidget(trailingBox({_options}, 8));
  row->addLayout(trailing);

  // The menu must exist before the options button's handler can pop it up.
  _buildMenu();
  connect(_refresh, &QToolButton::clicked, this, [this] {
    // Refresh acts only on the current status line, if there is one.
    if (_line) _line->refresh();
  });
  // Log-in failures reported by the auth controller are shown as an alert inside logIn; anything
  // else that escapes is only logged.
  connect(_login, &QToolButton::clicked, this, [this] { startDetached(_logIn(), logFailure("Log in failed:")); });
  connect(_logout, &QToolButton::clicked, this,
          [this] { startDetached(_logOut(), showConnectionsActionFailure(_screen.data())); });
  connect(_options, &QToolButton::clicked, this,
          [this] { _menu->popup(_options->mapToGlobal(QPoint(0, _options->height()))); });

  // Enables Log in or Log out from the previous read first; _readTokens corrects this once its own
  // read completes.
  _applyRead(lastRead);
  _newStatusLine();
  _readTokens();
}

// Swaps in a fresh status line and starts a new token read; the card widgets themselves stay.
void ConnectionCard::rebuild() {
  _newStatusLine();
  _readTokens();
}

void ConnectionCard::_newStatusLine() {
  // Without a screen there are no dependencies to build a line from.
  if (!_screen) return;
  // The old line is deleted later, not at once, because this may run from within one of its own
  // events.
  if (_line) _line->deleteLater();
  const auto& deps = _screen->dependencies();
  _line = new SessionStatusLine(_connection.id, deps.tokenStore, deps.client, _activeTokens, _screen->refreshTick());
  _line->setObjectName(QStringLiteral("sessionStatusLine"));
  _lineSlot->addWidget(_line);
}

void ConnectionCard::_applyRead(std::optional<bool> hasRecord) {
  // Until a read completes the card goes by the previous one (none on the
  // first: "Log in"); a read that failed counts as no usable record.
  const bool record = hasRecord.value_or(false);
  _login->setEnabled(!record);
  _logout->setEnabled(record);
}

void ConnectionCard::_readTokens() {
  startDetached(_readTokensTask(), logFailure("Reading a connection's sign-in failed:"));
}

QCoro::Task<> ConnectionCard::_readTokensTask() {
  if (!_screen) co_return;
  QPointer<ConnectionCard> self(this);
  // Each read takes a new number. For example, two rebuilds start reads 1 and 2; if read 1
  // finishes last, it finds _readGeneration == 2 and is dropped.
  const quint64 generation = ++_readGeneration;
  const QString id = _connection.id;
  TokenStore& store = _screen->dependencies().tokenStore;
  // Cleared only by the latest read, so an older read finishing first does not end the reading
  // state early.
  _reading = true;
  bool hasRecord = false;
  try {
    const std::optional<SalesforceTokens> tokens = co_await store.readTokensForConnection(id);
    hasRecord = tokens.has_value();
  } catch (...) {
    // An unreadable record: signing in again replaces it.
    hasRecord = false;
  }
  // The card may have been destroyed or started a newer read during the await; either way this
  // result is discarded.
  if (!self || generation != self->_readGeneration) co_return;
  self->_reading = false;
  self->_applyRead(hasRecord);
  // Passes the outcome to the screen, so cards built by the next rebuild start from it.
  if (self->_screen) self->_screen->_rememberRead(id, hasRecord);
}

void ConnectionCard::_buildMenu() {
  _menu = new QMenu(this);
  _menu->setObjectName(QStringLiteral("connectionOptionsMenu"));
  _menu->setStyleSheet(theme::menuItemStyle());
  // Each action carries its key both as object name and as data; the triggered handler switches on
  // the data.
  const auto add = [this](const QString& label, const QString& icon, const QString& value) {
    QAction* a = _menu->addAction(icons::icon(icon, theme::onSurfaceVariant, 18), label);
    a->setObjectName(value);
    a->setData(value);
    return a;
  };
  QAction* setDefault = add(QStringLiteral("Set default"), QStringLiteral("star_outline"), QStringLiteral("set_default"));
  // The active connection is already the default, so its Set default entry is disabled.
  setDefault->setEnabled(!_active);
  _menu->addSeparator();
  add(QStringLiteral("Open org in browser"), QStringLiteral("open_in_browser"), QStringLiteral("open_org"));
  add(QStringLiteral("Edit"), QStringLiteral("edit_outlined"), QStringLiteral("edit"));
  add(QStringLiteral("Duplicate"), QStringLiteral("copy_all_outlined"), QStringLiteral("duplicate"));
  _menu->addSeparator();
  add(QStringLiteral("Delete"), QStringLiteral("delete_outline"), QStringLiteral("delete"));

  connect(_menu, &QMenu::triggered, this, [this](QAction* action) {
    // The screen may be gone by the time a menu action fires.
    ConnectionsScreen* screen = _screen;
    if (!screen) return;
    const QString value = action->data().toString();
    // The task receives a copy of the connection, so once started it does not read the card, which
    // a rebuild may replace.
    const SalesforceConnection c = _connection;
    // Each menu key selects one screen action; "delete" is the final branch.
    QCoro::Task<> task = [&]() -> QCoro::Task<> {
      if (value == QLatin1String("set_default")) return screen->_setDefault(c);
      if (value == QLatin1String("open_org")) return screen->_openOrgInBrowser(_activeTokens, c);
      if (value == QLatin1String("edit")) return screen->_edit(c);
      if (value == QLatin1String("duplicate")) return screen->_duplicate(c);
      return screen->_delete(c);
    }();
    startDetached(std::move(task), showConnectionsActionFailure(screen));
  });
}

namespace {

// Takes guarded pointers because the card or screen may be destroyed during the login await.
QCoro::Task<> logIn(QPointer<ConnectionsScreen> screen, QPointer<ConnectionCard> card, AuthController* auth,
                    QString connectionId) {
  bool failed = false;
  try {
    co_await auth->loginForConnectionId(connectionId);
  } catch (...) {
    failed = true;
  }
  // On success the card rebuilds, so its token read and status line see the new sign-in.
  if (!failed) {
    if (card) card->rebuild();
    co_return;
  }
  if (!screen) co_return;
  // The alert shows the controller's last error, or "Unknown error" when it has none.
  const QString message = auth->lastError.value_or(QStringLiteral("Unknown error"));
  co_await showAlert(screen, QStringLiteral("Login failed"), message);
}

QCoro::Task<> logOut(QPointer<ConnectionCard> card, AuthController* auth, QString connectionId) {
  // Failures here propagate to the caller's failure handler; the card rebuilds only after a
  // successful logout.
  co_await auth->logoutForConnectionId(connectionId);
  if (card) card->rebuild();
}

}  // namespace

QCoro::Task<> ConnectionCard::_logIn() {
  // With the screen gone, returns an already-finished task so startDetached still gets a valid
  // task.
  if (!_screen) return []() -> QCoro::Task<> { co_return; }();
  return logIn(_screen, this, &_screen->dependencies().auth, _connection.id);
}

QCoro::Task<> ConnectionCard::_logOut() {
  if (!_screen) return []() -> QCoro::Task<> { co_return; }();
  return logOut(this, &_screen->dependencies().auth, _connection.id);
}

// ---- the screen ----------------------------------------------------------

namespace {

// The launcher comes from the plugin registry and may be null; _openOrgInBrowser checks for that.
ConnectionsScreen::Dependencies dependenciesFrom(Services& s) {
  return ConnectionsScreen::Dependencies{s.get<ConnectionsController>(), s.get<AuthController>(),
                                         s.get<TokenStore>(),            s.get<HttpClient>(),
                                         s.preferences(),                s.plugins().find<UrlLauncher>()};
}

}  // namespace

ConnectionsScreen::ConnectionsScreen(Services& services, QWidget* parent)
    : ConnectionsScreen(dependenciesFrom(services), parent) {}

// All collaborators come from _deps, which keeps the screen constructible in tests without
// Services.
ConnectionsScreen::ConnectionsScreen(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), _deps(dependencies) {
  setObjectName(QStringLiteral("connectionsScreen"));
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("connectionsScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->addWidget(new ScreenTitle(QStringLiteral("Connections")), 1);
  const auto raised = [&](const QString& text, const QString& name) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    // Turning off auto-default keeps Enter from pressing these header buttons.
    b->setAutoDefault(false);
    header->addWidget(b);
    return b;
  };
  auto* refreshAll = raised(QStringLiteral("Refresh statuses"), QStringLiteral("refreshStatusesButton"));
  auto* callbackUrls = raised(QStringLiteral("Callback URLs"), QStringLiteral("callbackUrlsButton"));
  auto* add = raised(QStringLiteral("Add"), QStringLiteral("addConnectionButton"));
  column->addLayout(header);
  column->addSpacing(12);
  _list = new QVBoxLayout;
  _list->setContentsMargins(0, 0, 0, 0);
  _list->setSpacing(0);
  column->addLayout(_list);
  column->addStretch(1);
  scroll->setWidget(content);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);

  // Bumping the tick asks every status line that shares it to refresh.
  connect(refreshAll, &QPushButton::clicked, this, [this] { refreshTick()->bump(); });
  connect(callbackUrls, &QPushButton::clicked, this,
          [this] { startDetached(_showCallbackUrlsDialog(), showConnectionsActionFailure(this)); });
  connect(add, &QPushButton::clicked, this, [this] { startDetached(_add(), showConnectionsActionFailure(this)); });

  // Rebuilds requested through the QueuedRebuild run through _rebuild; flushRebuild forces a
  // pending one to run immediately.
  _rebuilder = new QueuedRebuild(this, [this] { _rebuild(); });
  _rebuilder->listenTo(&_deps.connections);
  _rebuilder->listenTo(&_deps.auth);
  // The layout loads before the first rebuild, which therefore already uses the stored open/closed
  // flags.
  _loadGroupExpanded();
  _rebuild();
}

ConnectionsScreen::~ConnectionsScreen() = default;

void ConnectionsScreen::_refreshAll() { RefreshTick::shared().bump(); }

RefreshTick* ConnectionsScreen::refreshTick() const {
  // An injected tick wins; otherwise the process-wide shared tick is used.
  return _deps.refreshTick ? _deps.refreshTick : &RefreshTick::shared();
}

void ConnectionsScreen::flushRebuild() { _rebuilder->flush(); }

void ConnectionsScreen::_loadGroupExpanded() {
  // The preferences store answers at once; an unusable text keeps the
  // (empty) layout, so every section starts expanded.
  std::optional<QString> text;
  try {
    text = _deps.preferences.getString(QString::fromLatin1(kGroupExpandedKey));
  } catch (...) {
    qWarning().noquote() << "Reading the section layout failed:" << currentErrorText();
  }
  // When decode yields nothing, the current layout stays.
  if (std::optional<GroupLayout> layout = GroupLayout::decode(text)) _groupExpanded = std::move(*layout);
  _loaded = true;
}

void ConnectionsScreen::_persistGroupExpanded() {
  try {
    // Stores the whole layout as one JSON text under kGroupExpandedKey.
    _deps.preferences.setString(QString::fromLatin1(kGroupExpandedKey), _groupExpanded.encode());
  } catch (...) {
    // The layout is a convenience: a failed write keeps it in memory only.
    qWarning().noquote() << "Saving the section layout failed:" << currentErrorText();
  }
}

void ConnectionsScreen::_toggleGroup(const QString& section, bool expanded) {
  // Flips only when the stored state differs, so a call that matches the current state changes
  // nothing, although the layout is still written.
  if (_groupExpanded.isExpanded(section) != expanded) _groupExpanded.toggle(section);
  _persistGroupExpanded();
  // A toggle counts as a rebuild of the tab: every card reads its record and
  // starts a new status line. The sections stay, so they animate.
  for (ConnectionCard* card : cards()) card->rebuild();
}

void ConnectionsScreen::_rememberRead(const QString& connectionId, std::optional<bool> hasRecord) {
  // A known outcome is stored; none removes the entry, so the next card starts from no read.
  if (hasRecord)
    _lastReads.insert(connectionId, *hasRecord);
  else
    _lastReads.remove(connectionId);
}

void ConnectionsScreen::_rebuild() {
  const QList<SalesforceConnection> connections = _deps.connections.connections();
  // Sections are computed before any widget work, because both the stale-name pruning and the card
  // loop use them.
  const std::vector<ConnectionSection> grouped = groupConnections(connections);
  QList<QString> names;
  for (const auto& s : grouped) names.append(s.name);
  // An empty or partial list while the connections are still loading says
  // nothing about the sections the user has: clean up only once loaded.
  if (_deps.connections.loaded() && _groupExpanded.removeStale(names)) _persistGroupExpanded();

  // Old widgets are cleared later rather than deleted at once, and both pointer lists are emptied,
  // so cards() and sections() report only the new widgets.
  clearLayoutLater(_list);
  _cards.clear();
  _sections.clear();
  // Until the layout is loaded, only a centred spinner is shown.
  if (!_loaded) {
    auto* holder = new QHBoxLayout;
    holder->setContentsMargins(0, 12, 0, 12);
    holder->addStretch(1);
    holder->addWidget(new SectionsSpinner);
    holder->addStretch(1);
    _list->addLayout(holder);
    return;
  }
  if (connections.isEmpty()) {
    auto* empty = new QLabel(QStringLiteral("No connections yet. Add one to start."));
    empty->setObjectName(QStringLiteral("noConnectionsText"));
    _list->addWidget(empty);
    return;
  }
  // Forget reads of connections that are gone.
  QHash<QString, bool> kept;
  // Keeps remembered reads only for ids still in the list; for example, reads for {1, 2} with
  // connections [1] keep only 1.
  for (const auto& c : connections)
    if (_lastReads.contains(c.id)) kept.insert(c.id, _lastReads.value(c.id));
  _lastReads = std::move(kept);

  const std::optional<QString> activeId = _deps.connections.activeId();
  for (const ConnectionSection& section : grouped) {
    QList<QWidget*> cards;
    for (const SalesforceConnection& c : section.connections) {
      // At most one card is active: the one whose id equals the controller's active id, if there
      // is one.
      const bool active = activeId && *activeId == c.id;
      const std::optional<bool> last = _lastReads.contains(c.id) ? std::optional<bool>(_lastReads.value(c.id))
                                                                 : std::nullopt;
      auto* card = new ConnectionCard(this, c, active, _deps.auth.tokens, last);
      cards.append(card);
      _cards.append(card);
    }
    const bool ungrouped = section.name == QLatin1String(kUngroupedSection);
    const QString name = section.name;
    // The callback captures the name by value, because grouped is a local that is gone before any
    // toggle.
    auto* widget = new ExpandableSection(
        section.name, cards, ungrouped ? QStringLiteral("folder_off_outlined") : QStringLiteral("folder_outlined"),
        _groupExpanded.isExpanded(section.name), [this, name](bool expanded) { _toggleGroup(name, expanded); },
        nullptr, ExpandableSection::HeaderStyle::smallTitleOneLine);
    widget->setProperty("sectionName", section.name);
    // Spaces the cards 8 px apart when the section exposes a body.
    if (auto* body = widget->body()) body->layout()->setSpacing(8);
    _list->addSpacing(8);
    _list->addWidget(widget);
    _list->addSpacing(4);
    _sections.append(widget);
  }
}

QList<ConnectionCard*> ConnectionsScreen::cards() const {
  QList<ConnectionCard*> out;
  // Skips entries whose cards were already deleted.
  for (const auto& c : _cards)
    if (c) out.append(c);
  return out;
}

ConnectionCard* ConnectionsScreen::cardFor(const QString& connectionId) const {
  // Returns the first live card with that id, or null.
  for (const auto& c : _cards)
    if (c && c->connection().id == connectionId) return c;
  return nullptr;
}

QList<ExpandableSection*> ConnectionsScreen::sections() const {
  QList<ExpandableSection*> out;
  for (const auto& s : _sections)
    if (s) out.append(s);
  return out;
}

// ---- actions ---------------------------------------------------------------

QCoro::Task<> ConnectionsScreen::_setDefault(SalesforceConnection connection) {
  QPointer<ConnectionsScreen> self(this);
  // The screen may be destroyed during the await, so the snack bar is shown only through the
  // guard.
  co_await _deps.connections.setActive(connection.id);
  if (self) showSnackBar(self, QStringLiteral("Default connection updated"));
}

QCoro::Task<> ConnectionsScreen::_edit(SalesforceConnection connection) {
  co_await createOrEditConnectionDialog(this, _deps.connections, std::move(connection));
}

QCoro::Task<> ConnectionsScreen::_add() { co_await createOrEditConnectionDialog(this, _deps.connections); }

// The copy gets a fresh id and the name plus " (copy)", e.g. "Prod" becomes "Prod (copy)"; unlike
// Add, it is not made active.
QCoro::Task<> ConnectionsScreen::_duplicate(SalesforceConnection connection) {
  QPointer<ConnectionsScreen> self(this);
  // Tokens stay with the original: the copy starts signed out.
  SalesforceConnection copy(ConnectionEditorForm::newConnectionId(), connection.name + QStringLiteral(" (copy)"),
                            connection.group, connection.loginHostType, connection.customDomain,
                            connection.clientId, connection.apiVersion);
  co_await _deps.connections.add(std::move(copy));
  if (self) showSnackBar(self, QStringLiteral("Connection duplicated"));
}

QCoro::Task<> ConnectionsScreen::_delete(SalesforceConnection connection) {
  QPointer<ConnectionsScreen> self(this);
  const QString id = connection.id;
  // The id is copied first and the deletion awaited; the snack bar appears only if the screen
  // outlived it.
  co_await _deps.connections.deleteConnection(id);
  if (self) showSnackBar(self, QStringLiteral("Connection deleted"));
}

QCoro::Task<> ConnectionsScreen::_openOrgInBrowser(std::shared_ptr<const SalesforceTokens> tokens,
                                                   SalesforceConnection connection) {
  QPointer<ConnectionsScreen> self(this);
  std::optional<QString> instanceUrl;
  // The address comes from the active card's tokens, otherwise from the stored record's instance
  // URL, and otherwise from the login base URL.
  if (tokens) {
    instanceUrl = tokens->instanceUrl;
  } else {
    try {
      const QString id = connection.id;
      const std::optional<SalesforceTokens> stored = co_await _deps.tokenStore.readTokensForConnection(id);
      if (stored) instanceUrl = stored->instanceUrl;
    } catch (...) {
      // An unreadable record: the login page is the way back in.
    }
    // The guard is checked only on this path, because only this path awaits before the URL is
    // handled.
    if (!self) co_return;
  }
  const QString address = (instanceUrl ? *instanceUrl : connection.loginBaseUrl()).trimmed();
  // Tolerant parsing accepts slightly malformed input; the scheme and host checks below still have
  // to pass.
  const QUrl url(address, QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  // Only web addresses go to the browser: a stored record or a custom
  // domain must not be able to launch another kind of handler.
  const bool web = url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
                   !url.host().isEmpty();
  if (!web) {
    co_await showAlert(this, QStringLiteral("Could not open org"), QStringLiteral("Invalid URL: ") + address);
    co_return;
  }
  bool opened = false;
  try {
    // A missing launcher, a false return or an exception all count as not opened.
    opened = _deps.launcher && _deps.launcher->openUrl(url);
  } catch (...) {
    opened = false;
  }
  // The failure alert appears only while the screen still exists.
  if (!opened && self)
    co_await showAlert(this, QStringLiteral("Could not open org"), QStringLiteral("Failed to open: ") + url.toString());
}

QCoro::Task<> ConnectionsScreen::_showCallbackUrlsDialog() {
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("callbackUrlsBody"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const auto caption = [&](const QString& text) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    column->addWidget(l, 0, Qt::AlignLeft);
  };
  caption(QStringLiteral("Desktop (Windows/macOS/Linux):"));
  column->addSpacing(6);
  // The desktop address comes from loopbackRedirectUri, and the mobile one is a fixed
  // custom-scheme URI; both are shown as selectable text.
  column->addWidget(selectableText(loopbackRedirectUri(), QStringLiteral("desktopCallbackUrl")), 0, Qt::AlignLeft);
  column->addSpacing(12);
  caption(QStringLiteral("Mobile:"));
  column->addSpacing(6);
  column->addWidget(selectableText(QStringLiteral("tavrel://oauthredirect"), QStringLiteral("mobileCallbackUrl")), 0,
                    Qt::AlignLeft);
  QWidget* card = dialogCard(QStringLiteral("Callback URLs"), body, {dialogCloseButton(QStringLiteral("Close"))});
  DialogOptions options;
  options.maxWidth = 520;
  options.objectName = QStringLiteral("callbackUrlsDialog");
  co_await showDialog(this, card, std::move(options));
}

}  // namespace tavrel
