#include "core/received_file.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryFile>

namespace tavrel {

namespace {

// Writes go straight to the file: QFile's own buffer would only add a copy.
class TemporaryFile : public QTemporaryFile {
 public:
  bool openUnbuffered() { return open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
};

}  // namespace

ReceivedFile ReceivedFile::create() {
  auto file = std::make_shared<TemporaryFile>();
  if (!file->openUnbuffered())
    throw PlatformError(QStringLiteral("Could not create a temporary file in %1: %2")
                            .arg(QDir::toNativeSeparators(QDir::tempPath()), file->errorString()));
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
