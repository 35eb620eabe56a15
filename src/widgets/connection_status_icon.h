#pragma once
#include "auth/salesforce_oauth.h"
#include "state/connection_health_controller.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace tavrel {

// The small session icon beside a connection in every picker. It asks the
// health controller for a check once it is shown (and again when it is given
// another connection or another token record) and follows its status.
class ConnectionStatusIcon : public QWidget {
  Q_OBJECT
 public:
  ConnectionStatusIcon(ConnectionHealthController& health, QString connectionId,
                       std::shared_ptr<const SalesforceTokens> tokens, int size = 16, QWidget* parent = nullptr);

  // Another connection or another record (by identity) asks for a check.
  void setConnection(QString connectionId, std::shared_ptr<const SalesforceTokens> tokens);

  const QString& connectionId() const { return _connectionId; }
  // What the icon shows now: the Material name and its colour.
  QString iconName() const;
  QColor iconColor() const;

  // The look of one status, shared with the pickers' item icons. An invalid
  // colour means the surrounding text colour.
  static QString iconNameFor(ConnectionHealthStatus status);
  static QColor colorFor(ConnectionHealthStatus status);

  QSize sizeHint() const override { return {_size, _size}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _scheduleCheck();

  ConnectionHealthController& _health;
  QString _connectionId;
  std::shared_ptr<const SalesforceTokens> _tokens;
  int _size;
};

}  // namespace tavrel
