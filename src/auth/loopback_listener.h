#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace tavrel {

class LoopbackListener;

// One sign-in waiting for its browser redirect on the process-wide loopback
// listener (127.0.0.1 and, where the machine has it, ::1 on the same port). The listener routes a redirect to the sign-in
// whose `state` it carries; any other request is answered and ignored. It
// stays open while at least one PendingRedirect exists and closes with the
// last one, whichever way the sign-in ends.
class PendingRedirect : public QObject {
  Q_OBJECT
 public:
  // Joins the listener of `port` (0: a free port), opening it if needed.
  // Throws PlatformError when the port cannot be bound on either address.
  static std::unique_ptr<PendingRedirect> open(quint16 port, QString state);
  ~PendingRedirect() override;

  // The port the listener is bound to.
  quint16 port() const { return _port; }
  // The query of the matching redirect, exactly as received, once it came.
  const std::optional<QByteArray>& rawQuery() const { return _rawQuery; }

 Q_SIGNALS:
  void arrived();

 private:
  PendingRedirect(LoopbackListener* listener, QString state, quint16 port);
  void _deliver(QByteArray rawQuery);
  friend class LoopbackListener;

  QPointer<LoopbackListener> _listener;
  QString _state;
  quint16 _port;
  std::optional<QByteArray> _rawQuery;
};

}  // namespace tavrel
