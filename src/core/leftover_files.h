#pragma once
// Files that a run cut short (a crash, a kill) leaves behind: temporary
// copies of interrupted writes and received answers. Such a file is a
// leftover once it is older than kLeftoverAgeSeconds and no running copy of
// the program holds it; a younger one may be another copy's write in
// progress.
#include <QString>

namespace tavrel {

inline constexpr int kLeftoverAgeSeconds = 60;

// Marks an open file as held by this run until its handle is closed, which
// the system does also for a killed process.
void holdOpenFile(int handle);

// Removes the leftovers in `folder` named `prefix` and six ASCII letters
// (the names QTemporaryFile and QSaveFile give their files).
void removeLeftoverFiles(const QString& folder, const QString& prefix);

}  // namespace tavrel
