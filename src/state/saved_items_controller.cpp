/*
 * Encodes and decodes saved items, and keeps one kind's list through a `SavedItemsStore` bound to
 * that kind's storage key and text key. Every change first makes sure the stored list is loaded,
 * then changes the store, then emits `changed()`. Stored connection values are kept as read, while
 * new or updated items have theirs trimmed.
 */
#include "state/saved_items_controller.h"

#include "platform/preferences_store.h"

#include <algorithm>
#include <chrono>

namespace tavrel {

QString nextSavedItemId() {
  // Shared by every caller in the process.
  static qint64 last = 0;
  const qint64 now =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // The ids strictly increase even when two calls read the same clock value or the clock goes
  // back: with last 1000 and now 1000, the id is 1001.
  last = std::max(now, last + 1);
  return QString::number(last);
}

namespace {

std::optional<QString> connectionValue(const Json& object, const char* key) {
  const auto it = object.find(key);
  // A missing key or a JSON null both count as no connection.
  if (it == object.end() || it->is_null()) return std::nullopt;
  const QString value = qs(it->get<std::string>());  // throws for a non-text value
  // A blank value counts as absent, but a non-blank value is returned untrimmed.
  if (value.trimmed().isEmpty()) return std::nullopt;
  return value;
}

std::optional<QString> trimmedConnection(const std::optional<QString>& connectionId) {
  if (!connectionId) return std::nullopt;
  const QString trimmed = connectionId->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace

Json SavedItem::toJson(const char* textKey) const {
  Json object = Json::object();
  object["id"] = ss(id);
  object["name"] = ss(name);
  object[textKey] = ss(text);
  object["connectionId"] = connectionId ? Json(ss(*connectionId)) : Json(nullptr);
  return object;
}

std::optional<SavedItem> SavedItem::fromJson(const Json& object, const char* textKey) {
  if (!object.is_object()) return std::nullopt;
  const auto id = stringMember(object, "id");
  const auto name = stringMember(object, "name");
  const auto text = stringMember(object, textKey);
  // Any missing required text drops the whole record instead of throwing.
  if (!id || !name || !text) return std::nullopt;
  std::optional<QString> connection = connectionValue(object, "connectionId");
  // Both keys are read before choosing, so a non-text "group" throws even when "connectionId" is
  // present.
  const std::optional<QString> group = connectionValue(object, "group");
  // The legacy "group" is used only when "connectionId" gave nothing.
  if (!connection) connection = group;
  return SavedItem{qs(*id), qs(*name), qs(*text), connection};
}

// Each lambda holds this kind's text key, so the store encodes and decodes with it.
SavedItemsController::SavedItemsController(PreferencesStore& preferences, SavedItemKind kind, QObject* parent)
    : QObject(parent),
      _kind(kind),
      _store(
          preferences, QString::fromLatin1(kind.storageKey),
          [textKey = kind.textKey](const SavedItem& item) { return item.toJson(textKey); },
          [textKey = kind.textKey](const Json& object) { return SavedItem::fromJson(object, textKey); }) {}

QCoro::Task<> SavedItemsController::init() {
  // Loads even if already loaded, replacing the in-memory list with the stored one.
  _store.load();
  Q_EMIT changed();
  co_return;
}

void SavedItemsController::_ensureLoaded() {
  // Loads only once, so a change made before `init()` builds on the saved list instead of
  // replacing it.
  if (!_store.loaded()) _store.load();
}

QCoro::Task<SavedItem> SavedItemsController::saveNew(QString name, QString text,
                                                     std::optional<QString> connectionId) {
  _ensureLoaded();
  SavedItem item{_store.newId(), std::move(name), std::move(text), trimmedConnection(connectionId)};
  // New items go first, keeping the list newest first.
  _store.insertFirst(item);
  Q_EMIT changed();
  co_return item;
}

QCoro::Task<> SavedItemsController::update(QString id, QString name, QString text,
                                           std::optional<QString> connectionId) {
  _ensureLoaded();
  SavedItem item{id, std::move(name), std::move(text), trimmedConnection(connectionId)};
  // Emits only when the store found a record with that id.
  if (_store.replace(id, std::move(item))) Q_EMIT changed();
  co_return;
}

QCoro::Task<> SavedItemsController::deleteItem(QString id) {
  _ensureLoaded();
  // Emits whether or not any record had that id.
  _store.removeAll(id);
  Q_EMIT changed();
  co_return;
}

}  // namespace tavrel
