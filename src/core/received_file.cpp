#include "core/received_file.h"

#include "core/errors.h"
#include "core/leftover_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace tavrel {

namespace {

// Writes go straight to the file: QFile's own buffer would only add a copy.
class TemporaryFile : public QTemporaryFile {
 public:
  using QTemporaryFile::QTemporaryFile;
  bool openUnbuffered() { return open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
};

const QString kFilePrefix = QStringLiteral("result.");

}  // namespace

QString ReceivedFile::folder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("received"));
}

void ReceivedFile::removeLeftovers() { removeLeftoverFiles(folder(), kFilePrefix); }

ReceivedFile ReceivedFile::create() {
  // The files carry the org's record ids and errors: the folder is the
  // user's alone (its files are made 0600).
  const QString dir = folder();
  const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  const QFileInfo info(dir);
  const bool made = info.isDir() || (QDir().mkpath(info.absolutePath()) && QDir().mkdir(dir, ownerOnly));
  if (!made || !QFile::setPermissions(dir, ownerOnly))
    throw PlatformError(
        QStringLiteral("Could not create the folder %1 for received files.").arg(QDir::toNativeSeparators(dir)));
  auto file = std::make_shared<TemporaryFile>(QDir(dir).filePath(kFilePrefix + QStringLiteral("XXXXXX")));
  if (!file->openUnbuffered())
    throw PlatformError(QStringLiteral("Could not create a temporary file in %1: %2")
                            .arg(QDir::toNativeSeparators(dir), file->errorString()));
  holdOpenFile(int(file->handle()));
  // Destructors may not run when the application ends; the file must not stay.
  if (auto* app = QCoreApplication::instance()) {
    QTemporaryFile* raw = file.get();
    QObject::connect(app, &QCoreApplication::aboutToQuit, raw, [raw] { raw->remove(); });
  }
  ReceivedFile out;
  out._file = std::move(file);
  return out;
}

QIODevice* ReceivedFile::sink() const { return _file.get(); }
qint64 ReceivedFile::size() const { return _file->size(); }
QString ReceivedFile::path() const { return _file->fileName(); }

ReceivedFile::Bytes::~Bytes() {
  if (_mapped) _file->unmap(_mapped);
}

ReceivedFile::Bytes::Bytes(Bytes&& other) noexcept
    : _file(other._file), _mapped(other._mapped), _read(std::move(other._read)), _view(other._view) {
  other._mapped = nullptr;
  // A moved QByteArray keeps its data where it was; the view stays valid.
}

ReceivedFile::Bytes ReceivedFile::bytes() const {
  Bytes out;
  out._file = _file.get();
  const qint64 size = _file->size();
  if (size <= 0) return out;
  if (uchar* mapped = _file->map(0, size)) {
    out._mapped = mapped;
    out._view = QByteArrayView(reinterpret_cast<const char*>(mapped), qsizetype(size));
    return out;
  }
  if (!_file->seek(0)) throw PlatformError(QStringLiteral("Could not read %1: %2").arg(path(), _file->errorString()));
  out._read = _file->readAll();
  out._view = out._read;
  return out;
}

}  // namespace tavrel
