#include "results/save_file.h"

#include "core/background.h"
#include "core/errors.h"

#include <QDir>
#include <QSaveFile>

namespace tavrel {

namespace {

// Replaces `path` through a temporary file beside it, so a failed write
// leaves any earlier file whole.
void writeBytesToFile(const QString& path, const QByteArray& bytes) {
  const auto failed = [&](const QString& reason) {
    return PlatformError(QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), reason));
  };
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw failed(file.errorString());
  if (file.write(bytes) != bytes.size()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    throw failed(reason);
  }
  if (!file.commit()) throw failed(file.errorString());
}

}  // namespace

QCoro::Task<std::optional<QString>> saveBytesToUserSelectedFile(FileDialogs& dialogs,
                                                                QList<FileTypeGroup> groups,
                                                                QByteArray bytes, QString mimeType,
                                                                QString suggestedName) {
  Q_UNUSED(mimeType);
  std::optional<QString> path = co_await dialogs.getSavePath(std::move(suggestedName), std::move(groups));
  if (!path) co_return std::nullopt;
  // Large files take a while to write: off the UI thread.
  auto write = [target = *path, bytes = std::move(bytes)] {
    writeBytesToFile(target, bytes);
    return true;
  };
  co_await runInBackground(std::move(write));
  co_return path;
}

}  // namespace tavrel
