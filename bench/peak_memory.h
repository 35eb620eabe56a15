#pragma once
// Peak resident memory of the running benchmark (VmHWM) in MiB; -1 where
// /proc is not there.
#include <QByteArray>
#include <QFile>
#include <QString>

inline double peakMiB() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  }
  return -1;
}
