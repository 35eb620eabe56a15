#include "core/leftover_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/file.h>

namespace tavrel {

namespace {

bool isGeneratedName(const QString& name, const QString& prefix) {
  if (name.size() != prefix.size() + 6 || !name.startsWith(prefix)) return false;
  return std::all_of(name.cbegin() + prefix.size(), name.cend(),
                     [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); });
}

}  // namespace

// A lock of the open file, not a lock file: it goes with the last handle, so
// a killed run holds nothing.
void holdOpenFile(int handle) { ::flock(handle, LOCK_SH | LOCK_NB); }

void removeLeftoverFiles(const QString& folder, const QString& prefix) {
  const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-kLeftoverAgeSeconds);
  const QDir dir(folder);
  for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (!isGeneratedName(entry.fileName(), prefix) || entry.lastModified().toUTC() >= staleBefore) continue;
    QFile file(entry.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly)) continue;
    // Removed while locked, so no other copy's clean-up can be halfway too.
    if (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0) continue;
    QFile::remove(entry.absoluteFilePath());
  }
}

}  // namespace tavrel
