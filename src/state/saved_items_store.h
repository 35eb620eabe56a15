#pragma once
// The stored list behind every kind of saved item (queries, searches,
// scripts, field mappings): one JSON array under one preferences key, newest
// first. What a record looks like is the caller's: it only needs an `id`.
//
// Reading is forgiving: a malformed element is skipped and the rest still
// load; when anything could not be read, the stored text is first copied to
// "<key>.backup", so the next write cannot lose it for good. Writing is
// all-or-nothing: the new list is stored first and only then becomes the list
// in memory, so a failed write leaves memory and storage equal.
#include "core/json.h"
#include "platform/preferences_store.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace tavrel {

// Decimal microseconds since the epoch, always above every id issued before
// in this process (two saves in one microsecond, or a clock set back).
QString nextSavedItemId();

template <class Record>
class SavedItemsStore {
 public:
  using ToJson = std::function<Json(const Record&)>;
  // Gives nothing, or throws, for an element that is not a valid record.
  using FromJson = std::function<std::optional<Record>(const Json&)>;

  SavedItemsStore(PreferencesStore& preferences, QString key, ToJson toJson, FromJson fromJson)
      : _preferences(preferences), _key(std::move(key)), _toJson(std::move(toJson)), _fromJson(std::move(fromJson)) {}

  const QString& key() const { return _key; }
  QString backupKey() const { return _key + QStringLiteral(".backup"); }
  const QList<Record>& items() const { return _items; }
  bool loaded() const { return _loaded; }

  // Replaces the list with the stored one. Never throws: a failed backup
  // write only means the text stays where it is until the next save.
  void load() {
    _items.clear();
    _loaded = true;
    const std::optional<QString> text = _preferences.getString(_key);
    if (!text || text->trimmed().isEmpty()) return;
    bool lostSomething = false;
    const Json decoded = parseJsonOrDiscarded(text->toUtf8());
    if (!decoded.is_array()) {
      lostSomething = true;
    } else {
      for (const Json& element : decoded) {
        std::optional<Record> record;
        try {
          if (element.is_object()) record = _fromJson(element);
        } catch (...) {
          record.reset();
        }
        if (record) _items.append(std::move(*record));
        else lostSomething = true;
      }
    }
    if (lostSomething) {
      try {
        _preferences.setString(backupKey(), *text);
      } catch (...) {
      }
    }
  }

  int indexOf(const QString& id) const {
    for (int i = 0; i < _items.size(); ++i)
      if (_items[i].id == id) return i;
    return -1;
  }
  std::optional<Record> find(const QString& id) const {
    const int i = indexOf(id);
    if (i < 0) return std::nullopt;
    return _items[i];
  }

  // A fresh id that no record in the list has.
  QString newId() const {
    QString id = nextSavedItemId();
    while (indexOf(id) >= 0) id = nextSavedItemId();
    return id;
  }

  // Each write throws PlatformError when the store refuses it; the list in
  // memory is then unchanged.
  void insertFirst(Record record) {
    QList<Record> next = _items;
    next.prepend(std::move(record));
    _commit(std::move(next));
  }
  // False (and nothing written) when no record has that id.
  bool replace(const QString& id, Record record) {
    const int i = indexOf(id);
    if (i < 0) return false;
    QList<Record> next = _items;
    next[i] = std::move(record);
    _commit(std::move(next));
    return true;
  }
  // Writes even when nothing was removed.
  void removeAll(const QString& id) {
    QList<Record> next = _items;
    next.removeIf([&id](const Record& r) { return r.id == id; });
    _commit(std::move(next));
  }

 private:
  void _commit(QList<Record> next) {
    Json array = Json::array();
    for (const Record& r : next) array.push_back(_toJson(r));
    _preferences.setString(_key, qs(dumpJson(array)));
    _items = std::move(next);
  }

  PreferencesStore& _preferences;
  QString _key;
  ToJson _toJson;
  FromJson _fromJson;
  QList<Record> _items;
  bool _loaded = false;
};

}  // namespace tavrel
