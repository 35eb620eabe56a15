#pragma once
// The dialogs and tiles of saved items, shared by every tab that keeps a
// library of named items tied to connections (queries, searches, scripts,
// field mappings): the load dialog with one remembered section per connection
// plus "Unassigned", the tiles' Actions (rename, set connection, delete), the
// save-as dialog and the plain save. Each tab gives its own texts; a kind of
// item that is not a SavedItem reaches the dialogs through a SavedItemLibrary.
// The flows are coroutines the tab starts from its buttons; each catches its
// own failures (a refused write shows an alert and leaves the list as it
// was), so they may be started without awaiting.
#include "state/saved_items_controller.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;

namespace tavrel {

class ConnectionsController;
class ElidedLabel;
class PreferencesStore;

struct SavedItemTexts {
  enum class Subtitle {
    text,        // the item's text, at most two lines
    connection,  // "Connection: " and the connection's name, when it has one
  };
  QString loadTitle;         // "Saved queries"
  QString emptyLine;         // "No saved queries."; empty: no line at all
  QString renameTitle;       // "Rename query"
  QString saveAsTitle;       // "Save query as"
  QString itemIcon;          // Material icon of a tile that is not the loaded one
  QString sectionsKey;       // preferences key of the remembered sections
  Subtitle subtitle = Subtitle::text;
  QString noConnectionItem = QStringLiteral("Unassigned");  // first item of the save-as connection picker
  QString saveFailedTitle = QStringLiteral("Could not save");
  QString setConnectionTitle = QStringLiteral("Set connection");  // the Actions entry and its dialog
  // Every item belongs to a connection: no "Unassigned" choice when saving
  // or moving, and a save-as answer without a connection saves nothing.
  bool connectionRequired = false;
  // The load dialog is not opened, nor reopened after a change, while the
  // library lists nothing.
  bool closeWhenEmpty = false;
  // The save-as name stands in an outlined field labelled "Name", which
  // stays in sight once the field holds a name; else the framed field with
  // the hint "Name".
  bool labelledSaveAsName = false;
};

// One saved item as the load dialog lists it, whatever its kind.
struct SavedItemEntry {
  QString id;
  QString name;
  std::optional<QString> connectionId;  // none: Unassigned
  QString text;                         // the subtitle, for Subtitle::text

  bool isUnassigned() const { return !connectionId || connectionId->trimmed().isEmpty(); }
};

// What a load dialog lists and what its tiles' actions change. Each change
// writes before it completes and throws when the write is refused.
class SavedItemLibrary {
 public:
  virtual ~SavedItemLibrary() = default;
  // The items to offer, in the order their tiles stand in a section.
  virtual QList<SavedItemEntry> entries() const = 0;
  virtual QCoro::Task<> rename(QString id, QString name) = 0;
  virtual QCoro::Task<> setConnection(QString id, std::optional<QString> connectionId) = 0;
  virtual QCoro::Task<> remove(QString id) = 0;
};

// What the flows work on; all of it outlives the flows.
struct SavedItemsServices {
  PreferencesStore* preferences = nullptr;
  ConnectionsController* connections = nullptr;
  SavedItemsController* items = nullptr;
};

inline constexpr const char* kUnassignedSection = "Unassigned";

// The remembered open state of load dialog sections: section title to open.
// Unreadable text, and entries that are not booleans, are ignored.
QMap<QString, bool> readRememberedSections(PreferencesStore& preferences, const QString& key);
// Never throws: a refused write only means the state is not remembered.
void writeRememberedSections(PreferencesStore& preferences, const QString& key, const QMap<QString, bool>& sections);

using LoadedIdCallback = std::function<void(std::optional<QString>)>;

// Shows the load dialog of `library` and gives the id of the picked item, or
// nothing when it was closed without a pick or `context` went away. Tile
// actions change the library and reopen the dialog in place;
// `onLoadedIdChanged` follows picks and the deletion of the loaded item.
// Build the callback in a local variable before the call (GCC 12 and lambdas
// in coroutine calls).
QCoro::Task<std::optional<QString>> pickFromSavedItemLibrary(QWidget* context, SavedItemTexts texts,
                                                             PreferencesStore* preferences,
                                                             ConnectionsController* connections,
                                                             std::shared_ptr<SavedItemLibrary> library,
                                                             std::optional<QString> loadedId,
                                                             LoadedIdCallback onLoadedIdChanged);

// The load dialog of a SavedItemsController's list: gives the picked item.
QCoro::Task<std::optional<SavedItem>> showSavedItemsLoadDialog(QWidget* context, SavedItemTexts texts,
                                                               SavedItemsServices services,
                                                               std::optional<QString> loadedId,
                                                               LoadedIdCallback onLoadedIdChanged);

struct SaveAsResult {
  QString name;                         // trimmed
  std::optional<QString> connectionId;  // none: Unassigned
};

// Saves an answer of the save-as dialog; gives the new item's id.
using SaveAnswer = std::function<QCoro::Task<QString>(SaveAsResult)>;

// The id of the record a save gives, for a SaveAnswer.
template <class Record>
QCoro::Task<QString> idOfSaved(QCoro::Task<Record> saving) {
  const Record saved = co_await std::move(saving);
  co_return saved.id;
}

// Save as for any kind of item: asks, then hands the answer to `save`. The
// new id, or nothing when the dialog was left, the name (or a required
// connection) was blank, the write failed (an alert says why) or `context`
// went away. Build `save` in a local variable before the call.
QCoro::Task<std::optional<QString>> saveAnswerAs(QWidget* context, SavedItemTexts texts,
                                                 ConnectionsController* connections,
                                                 std::optional<QString> activeConnectionId, QString initialName,
                                                 QString detailLine, SaveAnswer save);

// Awaits a write of saved items; when it is refused, shows an alert with
// `title` and the reason and gives false.
QCoro::Task<bool> writeSavedItemsOrAlert(QWidget* context, QString title, QCoro::Task<> write);

// Save as: asks for a name and a connection and saves `text` as a new item,
// which it gives back (the tab makes it the loaded one). Nothing when the
// dialog was left, the name was blank, the write failed or `context` went away.
QCoro::Task<std::optional<SavedItem>> saveItemAs(QWidget* context, SavedItemTexts texts, SavedItemsServices services,
                                                 std::optional<QString> activeConnectionId,
                                                 std::optional<QString> loadedId, QString text);

// Save: overwrites the loaded item's text; false when there is no such item
// or the write failed (then an alert says why).
QCoro::Task<bool> saveExistingItem(QWidget* context, SavedItemTexts texts, SavedItemsServices services,
                                   std::optional<QString> loadedId, QString text);

// One row of the load dialog (exposed for tests).
class SavedItemTile : public QWidget {
  Q_OBJECT
 public:
  SavedItemTile(SavedItemEntry item, bool loaded, const SavedItemTexts& texts, const QString& connectionName,
                QWidget* parent = nullptr);

  const SavedItemEntry& item() const { return _item; }
  bool isLoaded() const { return _loaded; }
  QMenu* actionsMenu() const { return _menu; }
  ElidedLabel* title() const { return _title; }
  QToolButton* actionsButton() const { return _menuButton; }

 Q_SIGNALS:
  void picked();
  void renameRequested();
  void setConnectionRequested();
  void deleteRequested();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _elideSubtitle();

  SavedItemEntry _item;
  bool _loaded;
  ElidedLabel* _title = nullptr;
  QString _subtitleText;
  QLabel* _subtitle = nullptr;
  QToolButton* _menuButton;
  QMenu* _menu;
};

}  // namespace tavrel
