#pragma once
// The two halves of a benchmark whose fake org runs in a child process, so
// that the org's memory and work stay out of the figures: the child serves
// until its standard input closes, the parent starts it and learns its URL;
// each measured run is a program of its own whose result the parent reads.
#include "core/json.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <unistd.h>

// Prints "READY <url>" and runs the event loop until standard input closes.
inline int serveUntilInputCloses(const QString& baseUrl) {
  std::printf("READY %s\n", qPrintable(baseUrl));
  std::fflush(stdout);
  auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char buf[64];
    if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) qApp->quit();
  });
  return QCoreApplication::exec();
}

// Starts this program again with --serve (and `more` after it) and gives
// the URL it reports. Closing the process's write channel ends it.
inline QString startServingChild(QProcess& server, const QStringList& more = {}) {
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--serve")} + more);
  if (!server.waitForStarted()) qFatal("could not start the fake org");
  QByteArray line;
  while (!line.contains('\n')) {
    if (!server.waitForReadyRead(120000)) qFatal("the fake org did not answer");
    line += server.readAll();
  }
  return QString::fromUtf8(line.mid(line.indexOf("READY ") + 6)).trimmed();
}

// Runs `program` (this bench again, or its peer) and reads the "RESULT
// {json}" line it prints.
inline std::optional<tavrel::Json> resultOfProgram(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, arguments);
  if (!p.waitForFinished(600000) || p.exitCode() != 0) {
    std::fprintf(stderr, "%s failed\n", qPrintable(program));
    return std::nullopt;
  }
  for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
    if (line.startsWith("RESULT ")) return tavrel::parseJsonOrDiscarded(line.mid(7));
  return std::nullopt;
}
