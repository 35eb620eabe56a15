/*
 * Loads one JSON object of preferences from a file when the store is built, answers typed reads
 * from memory, and writes the whole object back through a save-file on every change. Construction
 * first clears temporary copies that earlier writes left behind, then reads the file. A file whose
 * content is not a JSON object is moved aside. Each setter, and remove, builds a changed copy of
 * the object, writes it, and only then adopts it. So a write that throws leaves later reads
 * returning what they returned before the call.
 */
#include "platform/preferences_store.h"

#include "core/errors.h"
#include "core/leftover_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace tavrel {

PreferencesStore::PreferencesStore(QString filePath) : _filePath(std::move(filePath)) {
  // A write cut short leaves its copy beside the file, "<file>.XXXXXX", where
  // the file system has no unnamed files.
  const QFileInfo target(_filePath);
  removeLeftoverFiles(target.absolutePath(), target.fileName() + u'.');
  QFile file(_filePath);
  // A missing file is not an error: the store stays an empty object and the first change creates
  // the file.
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) throw PlatformError(file.errorString());
  const QByteArray bytes = file.readAll();
  file.close();
  Json parsed = parseJsonOrDiscarded(bytes);
  // Valid JSON that is not an object, such as an array or a bare number, is handled like
  // unparseable bytes, because keyed lookups need an object.
  if (parsed.is_object()) {
    _values = std::move(parsed);
    return;
  }
  // Keep the unreadable file for the user instead of overwriting it later.
  const QString aside =
      _filePath + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentSecsSinceEpoch());
  QFile::rename(_filePath, aside);
}

QString PreferencesStore::defaultFilePath() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  return QDir(dir).filePath(QStringLiteral("preferences.json"));
}

const Json* PreferencesStore::_find(const QString& key) const {
  auto it = _values.find(key.toStdString());
  return it == _values.end() ? nullptr : &*it;
}

bool PreferencesStore::contains(const QString& key) const { return _find(key) != nullptr; }

std::optional<QString> PreferencesStore::getString(const QString& key) const {
  const Json* v = _find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return qs(v->get<std::string>());
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const {
  const Json* v = _find(key);
  // Integer and float JSON numbers are told apart: a stored 3.0 reads as absent here, and a stored
  // 3 reads as absent through getDouble.
  if (!v || !v->is_number_integer()) return std::nullopt;
  return v->get<qint64>();
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
  const Json* v = _find(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const {
  const Json* v = _find(key);
  if (!v || !v->is_number_float()) return std::nullopt;
  return v->get<double>();
}

void PreferencesStore::setString(const QString& key, const QString& value) { _set(key, ss(value)); }
void PreferencesStore::setInt(const QString& key, qint64 value) { _set(key, value); }
void PreferencesStore::setBool(const QString& key, bool value) { _set(key, value); }
void PreferencesStore::setDouble(const QString& key, double value) { _set(key, value); }

void PreferencesStore::remove(const QString& key) {
  // Removing an absent key writes nothing.
  if (!contains(key)) return;
  // Work on a copy so that a throwing writeFile leaves _values untouched; the same order holds in
  // _set.
  Json next = _values;
  next.erase(key.toStdString());
  writeFile(QByteArray::fromStdString(dumpJson(next, 2)));
  _values = std::move(next);
}

void PreferencesStore::_set(const QString& key, Json value) {
  Json next = _values;
  // An existing key keeps its place and takes the new value; a new key is inserted.
  next[key.toStdString()] = std::move(value);
  writeFile(QByteArray::fromStdString(dumpJson(next, 2)));
  _values = std::move(next);
}

void PreferencesStore::writeFile(const QByteArray& bytes) {
  // Creates the folder on first use, since the config location may not exist yet.
  QDir().mkpath(QFileInfo(_filePath).absolutePath());
  QSaveFile file(_filePath);
  if (!file.open(QIODevice::WriteOnly)) throw PlatformError(file.errorString());
  // A short write is discarded with cancelWriting so the existing file stays as it was; the error
  // text is taken before cancelling.
  if (file.write(bytes) != bytes.size()) {
    const QString error = file.errorString();
    file.cancelWriting();
    throw PlatformError(error);
  }
  // Until commit succeeds the previous file remains in place; commit swaps in the finished copy.
  if (!file.commit()) throw PlatformError(file.errorString());
}

}  // namespace tavrel
