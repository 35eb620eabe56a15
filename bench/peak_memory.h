#pragma once
// Peak resident memory of the running benchmark (VmHWM) in MiB; -1 where
// /proc is not there.
#include <QByteArray>
#include <QFile>
#include <QString>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// Starts the peak afresh from what is resident now, once the memory freed so
// far is given back (Linux; elsewhere the peak stays the process's own).
inline void restartPeak() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

inline double peakMiB() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  }
  return -1;
}
