#pragma once
// A private X server (Xvfb) for a benchmark that measures on a real X
// display: started on a display number no other server holds, ready once
// it says so, and ended with its owner, also when the owner ends
// abnormally.
#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <csignal>
#include <optional>
#include <sys/prctl.h>

// A child process started after this call is ended (SIGTERM) when this
// process ends, however it ends.
inline void endWithThisProcess(QProcess& process) {
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

class PrivateXServer {
 public:
  PrivateXServer() = default;
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;
  ~PrivateXServer() { stop(); }

  static bool installed() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

  // Starts the server and waits until it accepts clients; its display name
  // (":93"), or none when it could not be started.
  std::optional<QString> start(int timeoutMs = 20000) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return std::nullopt;
    // -displayfd: the server takes the first free display number itself and
    // writes it there once it listens, so there is no number to guess and no
    // pause to wait out.
    _server.setProgram(xvfb);
    _server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                          QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"),
                          // No reset when the last client leaves: the next one would find none.
                          QStringLiteral("-noreset")});
    _server.setProcessChannelMode(QProcess::SeparateChannels);
    _server.setStandardErrorFile(QProcess::nullDevice());
    endWithThisProcess(_server);
    _server.start();
    if (!_server.waitForStarted(timeoutMs)) return std::nullopt;
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains('\n') && _server.state() == QProcess::Running && clock.elapsed() < timeoutMs) {
      _server.waitForReadyRead(int(timeoutMs - clock.elapsed()));
      out += _server.readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
      stop();
      return std::nullopt;
    }
    return QStringLiteral(":%1").arg(number);
  }

  void stop() {
    if (_server.state() == QProcess::NotRunning) return;
    _server.terminate();
    if (!_server.waitForFinished(5000)) {
      _server.kill();
      _server.waitForFinished(5000);
    }
  }

 private:
  QProcess _server;
};
