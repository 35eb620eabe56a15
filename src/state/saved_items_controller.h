#pragma once
// Saved items that are a named text, optionally tied to one connection:
// saved queries, searches and scripts differ only in the JSON key of their
// text and in their preferences key.
#include "core/json.h"
#include "state/saved_items_store.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>
#include <optional>

namespace tavrel {

class PreferencesStore;

// An immutable value; a change is a new record with the same id.
struct SavedItem {
  QString id;
  QString name;
  QString text;                         // stored unchanged (not trimmed)
  std::optional<QString> connectionId;  // none: Unassigned

  // True when the item belongs to no connection (no id, or only blanks).
  bool isUnassigned() const { return !connectionId || connectionId->trimmed().isEmpty(); }

  // {"id", "name", <textKey>, "connectionId"} in this order; a missing
  // connection is written as null.
  Json toJson(const char* textKey) const;
  // Nothing unless "id", "name" and <textKey> hold text. The connection is
  // "connectionId", else the legacy "group"; a missing, null or blank value
  // counts as absent. Throws Json::type_error when either is present but no text.
  static std::optional<SavedItem> fromJson(const Json& object, const char* textKey);
};

struct SavedItemKind {
  const char* textKey;     // "soql"
  const char* storageKey;  // "soql.savedQueries.v1"
};

// Owns one kind's list, newest first. Each change is written before
// changed() is emitted; a failed write throws PlatformError, leaves the list
// as it was and emits nothing. A change asked for before init() has run loads
// the stored list first, so it cannot replace what was saved earlier.
class SavedItemsController : public QObject {
  Q_OBJECT
 public:
  SavedItemsController(PreferencesStore& preferences, SavedItemKind kind, QObject* parent = nullptr);

  const SavedItemKind& kind() const { return _kind; }
  QString storageKey() const { return QString::fromLatin1(_kind.storageKey); }
  // Where unreadable stored text is kept before the next write replaces it.
  QString backupKey() const { return _store.backupKey(); }

  // Replaces the list with the stored one and notifies. Never fails, so it
  // may be started without awaiting it.
  QCoro::Task<> init();

  // A copy that does not follow later changes.
  QList<SavedItem> items() const { return _store.items(); }
  std::optional<SavedItem> itemById(const QString& id) const { return _store.find(id); }

  // The connection id is trimmed; blank means none.
  QCoro::Task<SavedItem> saveNew(QString name, QString text, std::optional<QString> connectionId);
  // Replaces the record in place; does nothing for an unknown id.
  QCoro::Task<> update(QString id, QString name, QString text, std::optional<QString> connectionId);
  // Removes every record with that id; writes and notifies in every case.
  QCoro::Task<> deleteItem(QString id);

 Q_SIGNALS:
  void changed();

 private:
  void _ensureLoaded();

  SavedItemKind _kind;
  SavedItemsStore<SavedItem> _store;
};

}  // namespace tavrel
