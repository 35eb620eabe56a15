#pragma once
// A large answer kept on disk rather than in memory: a file of its own in
// the program's folder under the user's cache location, readable by the user
// alone, that goes away with the last copy of its handle (or when the
// application quits). While it lives, the run holds it, so that another
// copy's start-up leaves it alone.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

class QIODevice;
class QTemporaryFile;

namespace tavrel {

class ReceivedFile {
 public:
  // A new empty file open for writing; raises PlatformError when none can be
  // made.
  static ReceivedFile create();
  // Where the files live.
  static QString folder();
  // Removes what runs cut short left in folder() (see removeLeftoverFiles).
  static void removeLeftovers();

  // Where the bytes are written while they arrive (UI thread only).
  QIODevice* sink() const;
  qint64 size() const;
  QString path() const;
  bool isSameFile(const ReceivedFile& other) const { return _file == other._file; }

  // The bytes as a read-only mapping of the file, so that only the pages
  // read are loaded. Valid while the Bytes lives (UI thread only).
  class Bytes {
   public:
    QByteArrayView view() const { return _view; }
    ~Bytes();
    Bytes(Bytes&&) noexcept;
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    Bytes& operator=(Bytes&&) = delete;

   private:
    friend class ReceivedFile;
    Bytes() = default;
    QTemporaryFile* _file = nullptr;
    uchar* _mapped = nullptr;
    QByteArray _read;  // where the file cannot be mapped
    QByteArrayView _view;
  };
  // Raises PlatformError when the file cannot be read.
  Bytes bytes() const;
  QByteArray readAll() const { return bytes().view().toByteArray(); }

 private:
  std::shared_ptr<QTemporaryFile> _file;
};

}  // namespace tavrel
