#include "results/save_file.h"

#include "core/background.h"
#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <functional>

namespace tavrel {

namespace {

constexpr qint64 kCopyPieceBytes = 1LL << 20;

PlatformError writeFailed(const QString& path, const QString& reason) {
  return PlatformError(QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), reason));
}

// Replaces `path` through a temporary file beside it, so a failed write
// leaves any earlier file whole. `fill` writes the content and gives false
// with the reason when it fails.
void replaceFile(const QString& path, const std::function<bool(QSaveFile&, QString&)>& fill) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw writeFailed(path, file.errorString());
  QString reason;
  if (!fill(file, reason)) {
    file.cancelWriting();
    throw writeFailed(path, reason);
  }
  if (!file.commit()) throw writeFailed(path, file.errorString());
}

// Shows the dialog, then writes off the UI thread: large files take a while.
QCoro::Task<std::optional<QString>> saveToUserSelectedFile(FileDialogs& dialogs, QList<FileTypeGroup> groups,
                                                           QString suggestedName,
                                                           std::function<void(const QString&)> write) {
  std::optional<QString> path = co_await dialogs.getSavePath(std::move(suggestedName), std::move(groups));
  if (!path) co_return std::nullopt;
  // GCC 12 mishandles a lambda built inside co_await: build it first.
  auto run = [target = *path, write = std::move(write)] {
    write(target);
    return true;
  };
  co_await runInBackground(std::move(run));
  co_return path;
}

}  // namespace

QCoro::Task<std::optional<QString>> saveBytesToUserSelectedFile(FileDialogs& dialogs,
                                                                QList<FileTypeGroup> groups,
                                                                QByteArray bytes, QString mimeType,
                                                                QString suggestedName) {
  Q_UNUSED(mimeType);
  std::function<void(const QString&)> write = [bytes = std::move(bytes)](const QString& target) {
    replaceFile(target, [&](QSaveFile& file, QString& reason) {
      if (file.write(bytes) == bytes.size()) return true;
      reason = file.errorString();
      return false;
    });
  };
  co_return co_await saveToUserSelectedFile(dialogs, std::move(groups), std::move(suggestedName), std::move(write));
}

QCoro::Task<std::optional<QString>> saveFileCopyToUserSelectedFile(FileDialogs& dialogs,
                                                                   QList<FileTypeGroup> groups, QString sourcePath,
                                                                   QString suggestedName) {
  std::function<void(const QString&)> write = [sourcePath = std::move(sourcePath)](const QString& target) {
    // A handle of its own: the source's owner may use its handle meanwhile.
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) throw writeFailed(target, source.errorString());
    replaceFile(target, [&](QSaveFile& file, QString& reason) {
      for (;;) {
        const QByteArray piece = source.read(kCopyPieceBytes);
        if (piece.isEmpty()) {
          if (source.error() == QFileDevice::NoError) return true;
          reason = source.errorString();
          return false;
        }
        if (file.write(piece) != piece.size()) {
          reason = file.errorString();
          return false;
        }
      }
    });
  };
  co_return co_await saveToUserSelectedFile(dialogs, std::move(groups), std::move(suggestedName), std::move(write));
}

}  // namespace tavrel
