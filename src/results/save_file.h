#pragma once
// Asks the user where to save and writes the bytes there.
#include "platform/file_dialogs.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace tavrel {

// Shows the save dialog with the file-type groups and the suggested name and
// writes the bytes to the chosen path exactly as chosen (no extension added;
// a file already there is replaced, atomically). Gives the path, or nullopt
// when the user cancels, in which case nothing is written. The MIME type
// travels with the bytes and does not change what is written. A failing
// dialog or write raises (a write as PlatformError); nothing is caught here.
// `dialogs` is the engine's plug-in and outlives the call.
QCoro::Task<std::optional<QString>> saveBytesToUserSelectedFile(FileDialogs& dialogs,
                                                                QList<FileTypeGroup> groups,
                                                                QByteArray bytes, QString mimeType,
                                                                QString suggestedName);

// The same with the bytes of the file at `sourcePath`, copied unchanged and
// read on the writing thread, so a large file is never held in memory. A
// source that cannot be read fails as a write does.
QCoro::Task<std::optional<QString>> saveFileCopyToUserSelectedFile(FileDialogs& dialogs,
                                                                   QList<FileTypeGroup> groups, QString sourcePath,
                                                                   QString suggestedName);

}  // namespace tavrel
