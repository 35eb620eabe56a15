#include "platform/preferences_store.h"

#include "core/errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace tavrel {

namespace {

// A write cut short (a crash, a kill) leaves its temporary copy beside the
// file where the file system has no unnamed files: "<file>.XXXXXX", six
// ASCII letters. A recent one may be the write
// of another instance that is running now, so only stale ones go.
void removeLeftoverTemporaryFiles(const QString& filePath) {
  const QFileInfo target(filePath);
  const QString prefix = target.fileName() + u'.';
  const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-PreferencesStore::kLeftoverAgeSeconds);
  const QDir dir = target.absoluteDir();
  for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    const QString name = entry.fileName();
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix)) continue;
    const bool temporary = std::all_of(name.cbegin() + prefix.size(), name.cend(), [](QChar c) {
      return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    });
    if (temporary && entry.lastModified().toUTC() < staleBefore) QFile::remove(entry.absoluteFilePath());
  }
}

}  // namespace

PreferencesStore::PreferencesStore(QString filePath) : _filePath(std::move(filePath)) {
  removeLeftoverTemporaryFiles(_filePath);
  QFile file(_filePath);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) throw PlatformError(file.errorString());
  const QByteArray bytes = file.readAll();
  file.close();
  Json parsed = parseJsonOrDiscarded(bytes);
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
  if (!contains(key)) return;
  Json next = _values;
  next.erase(key.toStdString());
  writeFile(QByteArray::fromStdString(dumpJson(next, 2)));
  _values = std::move(next);
}

void PreferencesStore::_set(const QString& key, Json value) {
  Json next = _values;
  next[key.toStdString()] = std::move(value);
  writeFile(QByteArray::fromStdString(dumpJson(next, 2)));
  _values = std::move(next);
}

void PreferencesStore::writeFile(const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(_filePath).absolutePath());
  QSaveFile file(_filePath);
  if (!file.open(QIODevice::WriteOnly)) throw PlatformError(file.errorString());
  if (file.write(bytes) != bytes.size()) {
    const QString error = file.errorString();
    file.cancelWriting();
    throw PlatformError(error);
  }
  if (!file.commit()) throw PlatformError(file.errorString());
}

}  // namespace tavrel
