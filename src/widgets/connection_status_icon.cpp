/*
 * Draws one connection's session status as a coloured icon and keeps it current. Every change
 * signal from the health controller repaints it. A check is requested after construction and after
 * each change of connection or token record. The static name and colour mappings are shared with
 * the pickers, and an invalid colour stands for the palette's text colour.
 */
#include "widgets/connection_status_icon.h"

#include "core/detached.h"
#include "look/icons.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QTimer>

namespace tavrel {

ConnectionStatusIcon::ConnectionStatusIcon(ConnectionHealthController& health, QString connectionId,
                                           std::shared_ptr<const SalesforceTokens> tokens, int size,
                                           QWidget* parent)
    : QWidget(parent), _health(health), _connectionId(std::move(connectionId)), _tokens(std::move(tokens)),
      _size(size) {
  setObjectName(QStringLiteral("connectionStatusIcon"));
  setFixedSize(_size, _size);
  // Clicks pass through to the widget underneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(&_health, &ConnectionHealthController::changed, this, qOverload<>(&QWidget::update));
  _scheduleCheck();
}

void ConnectionStatusIcon::setConnection(QString connectionId, std::shared_ptr<const SalesforceTokens> tokens) {
  // Tokens compare by pointer, so a new record with the same contents still counts as a change and
  // asks for a check.
  if (connectionId == _connectionId && tokens == _tokens) return;
  _connectionId = std::move(connectionId);
  _tokens = std::move(tokens);
  update();
  _scheduleCheck();
}

void ConnectionStatusIcon::_scheduleCheck() {
  // After the current frame, and only while the icon still exists.
  QTimer::singleShot(0, this, [this] {
    startDetached(_health.ensureChecked(_connectionId, _tokens), logFailure("Connection check failed:"));
  });
}

QString ConnectionStatusIcon::iconNameFor(ConnectionHealthStatus status) {
  switch (status) {
    case ConnectionHealthStatus::unknown: return QStringLiteral("help_outline");
    case ConnectionHealthStatus::checking: return QStringLiteral("sync");
    case ConnectionHealthStatus::active: return QStringLiteral("verified");
    // Both states share one icon; colorFor tells them apart.
    case ConnectionHealthStatus::expired:
    case ConnectionHealthStatus::notLoggedIn: return QStringLiteral("gpp_bad_outlined");
  }
  return QStringLiteral("help_outline");
}

QColor ConnectionStatusIcon::colorFor(ConnectionHealthStatus status) {
  switch (status) {
    case ConnectionHealthStatus::unknown: return theme::tertiary;
    case ConnectionHealthStatus::checking:
    case ConnectionHealthStatus::active: return theme::primary;
    case ConnectionHealthStatus::expired: return theme::error;
    // Invalid here means the caller uses the surrounding text colour, as iconColor does.
    case ConnectionHealthStatus::notLoggedIn: return QColor();
  }
  return QColor();
}

QString ConnectionStatusIcon::iconName() const { return iconNameFor(_health.statusFor(_connectionId)); }

QColor ConnectionStatusIcon::iconColor() const {
  const QColor c = colorFor(_health.statusFor(_connectionId));
  return c.isValid() ? c : palette().color(QPalette::WindowText);
}

void ConnectionStatusIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The pixmap is requested at the device pixel ratio so it stays sharp on high-density screens.
  painter.drawPixmap(0, 0, icons::pixmap(iconName(), iconColor(), _size, devicePixelRatioF()));
}

}  // namespace tavrel
