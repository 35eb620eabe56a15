/*
 * Shows one connection's session state as an icon and a text line, and verifies the session with a
 * GET to its identity URL. The constructor starts _init, which takes the given tokens or reads the
 * stored record and then calls _checkNow; refresh and each RefreshTick bump start forced checks.
 * Every state change passes through _set, which renders and emits changed. Both coroutines hold a
 * QPointer and return without touching the line when it was destroyed during a wait.
 */
#include "widgets/session_status_line.h"

#include "auth/token_store.h"
#include "core/detached.h"
#include "core/errors.h"
#include "net/http_client.h"
#include "core/url_helpers.h"
#include "look/icons.h"
#include "widgets/plain_tooltip.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace tavrel {

RefreshTick& RefreshTick::shared() {
  static RefreshTick tick;
  return tick;
}

namespace {

// The line guards every update after a wait itself; what is left to fail
// is a slip, logged.
constexpr const char* kSessionCheckFailed = "Session check failed:";

struct StateLook {
  const char* icon;
  std::optional<QColor> color;
};

// No colour means _render falls back to the palette's window text colour.
StateLook lookOf(ConnectionSessionState state) {
  switch (state) {
    case ConnectionSessionState::notLoggedIn: return {"gpp_bad_outlined", std::nullopt};
    case ConnectionSessionState::checking: return {"sync", theme::primary};
    case ConnectionSessionState::valid: return {"verified", theme::primary};
    case ConnectionSessionState::invalid: return {"gpp_bad_outlined", theme::error};
    case ConnectionSessionState::unknown: return {"help_outline", theme::tertiary};
  }
  return {"help_outline", std::nullopt};
}

}  // namespace

// The default clock turns milliseconds into microseconds to match kRecheckAfterUs; tests pass
// their own.
SessionStatusLine::SessionStatusLine(QString connectionId, TokenStore& tokenStore, HttpClient& client,
                                     std::shared_ptr<const SalesforceTokens> initialTokens, RefreshTick* tick,
                                     QWidget* parent, Clock clock)
    : QWidget(parent),
      _connectionId(std::move(connectionId)),
      _tokenStore(tokenStore),
      _client(client),
      _initialTokens(std::move(initialTokens)),
      _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime().toMSecsSinceEpoch() * 1000; })),
      _icon(new QLabel(this)),
      _text(new QLabel(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  _icon->setFixedSize(16, 16);
  _text->setTextFormat(Qt::PlainText);
  _text->setObjectName(QStringLiteral("sessionStatusText"));
  _text->setMinimumWidth(0);
  // Ignored width lets the text shrink; _elide fits it to whatever width it gets.
  _text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(_icon);
  row->addWidget(_text, 1);
  // Without a tick, only refresh rechecks. A bump forces a check, but a line still loading or not
  // logged in has no tokens and is skipped.
  if (tick)
    connect(tick, &RefreshTick::bumped, this, [this] {
      if (_tokens) startDetached(_checkNow(_tokens, true), logFailure(kSessionCheckFailed));
    });
  _render();
  startDetached(_init(), logFailure(kSessionCheckFailed));
}

QString SessionStatusLine::label(ConnectionSessionState state) {
  switch (state) {
    case ConnectionSessionState::notLoggedIn: return QStringLiteral("Not logged in");
    case ConnectionSessionState::checking: return QStringLiteral("Checking\u2026");
    case ConnectionSessionState::valid: return QStringLiteral("Active");
    case ConnectionSessionState::invalid: return QStringLiteral("Expired (log in again)");
    case ConnectionSessionState::unknown: return QStringLiteral("Could not verify");
  }
  return {};
}

QString SessionStatusLine::text() const {
  const QString base = label(_state);
  // A blank detail adds nothing; otherwise, for example, unknown with "Status 500" reads "Could
  // not verify: Status 500".
  if (_detail && !_detail->trimmed().isEmpty()) return base + QStringLiteral(": ") + *_detail;
  return base;
}

// With no detail, the instance URL is shown, for example while checking.
QString SessionStatusLine::toolTipText() const {
  if (_detail) return *_detail;
  if (_tokens) return _tokens->instanceUrl;
  return {};
}

void SessionStatusLine::refresh() {
  if (!_tokens)
    startDetached(_init(), logFailure(kSessionCheckFailed));
  else
    startDetached(_checkNow(_tokens, true), logFailure(kSessionCheckFailed));
}

// The only writer of _state and _detail, so the text, icon, tooltip and listeners stay in step.
void SessionStatusLine::_set(ConnectionSessionState state, std::optional<QString> detail) {
  _state = state;
  _detail = std::move(detail);
  _render();
  Q_EMIT changed();
}

void SessionStatusLine::_render() {
  const StateLook look = lookOf(_state);
  const QColor color = look.color.value_or(palette().color(QPalette::WindowText));
  _icon->setPixmap(icons::pixmap(QString::fromLatin1(look.icon), color, 16, devicePixelRatioF()));
  _text->setStyleSheet(look.color ? QStringLiteral("color: %1;").arg(look.color->name()) : QString());
  _elide();
  // The instance URL and failure texts come from outside.
  setToolTip(plainToolTip(toolTipText()));
  _text->setToolTip(plainToolTip(toolTipText()));
}

// Before the first layout the label is 0 wide, so the full text is set instead of an elision to
// nothing.
void SessionStatusLine::_elide() {
  const QString full = text();
  const int width = _text->width();
  _text->setText(width > 0 ? _text->fontMetrics().elidedText(full, Qt::ElideRight, width) : full);
}

void SessionStatusLine::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _elide();
}

QCoro::Task<> SessionStatusLine::_init() {
  QPointer<SessionStatusLine> self(this);
  // Clearing the tokens first stops a bump during the read from checking an old record.
  _tokens.reset();
  _set(ConnectionSessionState::checking, std::nullopt);
  std::shared_ptr<const SalesforceTokens> record = _initialTokens;
  if (!record) {
    try {
      const QString id = _connectionId;
      std::optional<SalesforceTokens> stored = co_await _tokenStore.readTokensForConnection(id);
      if (stored) record = std::make_shared<const SalesforceTokens>(std::move(*stored));
    } catch (...) {
      // A record that cannot be decoded must not leave the line at
      // "Checking…" for ever: say so and stop.
      const QString why = currentErrorText();
      if (!self) co_return;
      _set(ConnectionSessionState::unknown, why);
      co_return;
    }
  }
  if (!self) co_return;
  if (!record) {
    _tokens.reset();
    _set(ConnectionSessionState::notLoggedIn, std::nullopt);
    co_return;
  }
  _tokens = record;
  _set(ConnectionSessionState::checking, std::nullopt);
  // Unforced: it still passes the 20 s rule in _checkNow.
  co_await _checkNow(record, false);
}

QCoro::Task<> SessionStatusLine::_checkNow(std::shared_ptr<const SalesforceTokens> tokens, bool force) {
  QPointer<SessionStatusLine> self(this);
  // Due when forced, never answered, or once 20 s have passed. For example, with the last answer
  // at 100 000 000 µs and now at 115 000 000, 15 s have passed, so nothing is done. Failed sends
  // do not update _lastCheckUs.
  const bool due = force || !_lastCheckUs || _clock() - *_lastCheckUs >= kRecheckAfterUs;
  if (!due) co_return;
  _set(ConnectionSessionState::checking, std::nullopt);
  try {
    // A stored identity URL is used as given; without one, the userinfo endpoint on the instance
    // is asked.
    const QString idUrl = tokens->idUrl.value_or(QString()).trimmed();
    const QUrl url = idUrl.isEmpty() ? urlOnInstance(tokens->instanceUrl, "/services/oauth2/userinfo")
                                     : QUrl(idUrl, QUrl::StrictMode);
    // A malformed or relative URL lands in the catch below as unknown with this message.
    if (!url.isValid() || url.isRelative())
      throw PlatformError(QStringLiteral("Invalid identity URL: ") + url.toString());
    HttpRequest request{"GET", url, bearerHeaders(tokens->accessToken), {}};
    request.wait = HttpWait::answer;
    request.operation = QStringLiteral("Session check");
    const HttpResponse response = co_await _client.send(std::move(request));
    if (!self) co_return;
    _lastCheckUs = _clock();
    // Any 2xx is active; a 401 whose body names an invalid session is expired; anything else, for
    // example a 403 or a 401 without that marker, is unknown with "Status 403".
    if (response.status >= 200 && response.status <= 299)
      _set(ConnectionSessionState::valid, tokens->instanceUrl);
    else if (response.status == 401 && (response.body.contains("INVALID_SESSION_ID") ||
                                        response.body.toLower().contains("invalid_session")))
      _set(ConnectionSessionState::invalid, QStringLiteral("Session expired"));
    else
      _set(ConnectionSessionState::unknown, QStringLiteral("Status ") + QString::number(response.status));
  } catch (...) {
    // Network and URL failures show as unknown, with their error text as the detail.
    const QString why = currentErrorText();
    if (!self) co_return;
    _set(ConnectionSessionState::unknown, why);
  }
}

}  // namespace tavrel
