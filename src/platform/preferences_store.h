#pragma once
#include "core/json.h"

#include <QString>
#include <optional>

namespace tavrel {

// Typed preferences (string, int, bool, double) in one JSON file, loaded once
// and written through atomically on every change. A value stored with another
// type reads as absent. A failed write raises PlatformError and leaves the
// in-memory value as it was before the call.
class PreferencesStore {
 public:
  // Loads `filePath`; a file that does not parse is renamed aside
  // ("<file>.corrupt-<epoch>") and the store starts empty. Temporary copies
  // that interrupted writes left beside it are removed first (see
  // removeLeftoverFiles).
  explicit PreferencesStore(QString filePath);
  virtual ~PreferencesStore() = default;

  // preferences.json under the application's config location.
  static QString defaultFilePath();

  std::optional<QString> getString(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  bool contains(const QString& key) const;

  void setString(const QString& key, const QString& value);
  void setInt(const QString& key, qint64 value);
  void setBool(const QString& key, bool value);
  void setDouble(const QString& key, double value);
  void remove(const QString& key);

  const QString& filePath() const { return _filePath; }

 protected:
  // Writes the whole file; throws PlatformError on failure. Tests override it.
  virtual void writeFile(const QByteArray& bytes);

 private:
  void _set(const QString& key, Json value);
  const Json* _find(const QString& key) const;

  QString _filePath;
  Json _values = Json::object();
};

}  // namespace tavrel
