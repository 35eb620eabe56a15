#pragma once
// The machine's load averages (1, 5 and 15 minutes) and core count as one
// line, so a benchmark's figures carry the conditions they were taken in.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QThread>

inline QByteArray machineLoad() {
  QFile f(QStringLiteral("/proc/loadavg"));
  QByteArray load = "unknown";
  if (f.open(QIODevice::ReadOnly)) {
    const QList<QByteArray> parts = f.readAll().split(' ');
    if (parts.size() >= 3) load = parts[0] + ' ' + parts[1] + ' ' + parts[2];
  }
  return "load " + load + " on " + QByteArray::number(QThread::idealThreadCount()) + " cores";
}
