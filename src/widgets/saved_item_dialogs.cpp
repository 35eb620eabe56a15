/*
 * Drives the saved-item dialogs: a load dialog that lists items as tiles grouped by connection, a
 * save-as dialog that asks for a name and a connection, and the tile widget itself. Each flow is a
 * QCoro task that awaits showDialog. In the load flow, one LoadSession is shared by every tile and
 * carries the texts, the services, the loaded id and the remembered open state of each section. A
 * tile action runs a detached task that asks, writes through a SavedItemLibrary and alerts on
 * failure. It then closes the dialog with a reopen result, and pickFromSavedItemLibrary rebuilds
 * the list from fresh entries.
 */
#include "widgets/saved_item_dialogs.h"

#include "core/detached.h"
#include "core/errors.h"
#include "look/icons.h"
#include "platform/preferences_store.h"
#include "state/connections_controller.h"
#include "widgets/alert.h"
#include "widgets/dialog_host.h"
#include "widgets/elided_label.h"
#include "widgets/expandable_section.h"
#include "widgets/page_pieces.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <memory>

namespace tavrel {

namespace {

// The width each dialog asks for. Bodies inside a card ask for this value less the card inset on
// both sides.
constexpr int kDialogWidth = 520;

// Asks the dialog card for the fixed dialog width without forcing it on a
// narrower window.
class WideBody : public QWidget {
 public:
  // The fixed width is only a preferred size, while the height follows the contents. A minimum
  // width of zero lets the card shrink on a narrow window.
  explicit WideBody(int width) : _width(width) {}
  QSize sizeHint() const override { return {_width, QWidget::sizeHint().height()}; }
  QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }

 private:
  int _width;
};

QPushButton* filledButton(const QString& text, const QString& objectName) {
  auto* b = new QPushButton(text);
  b->setObjectName(objectName);
  theme::setButtonRole(b, theme::ButtonRole::filled);
  // Auto-default is off, so the button does not become the default merely by taking focus;
  // setDefault then makes it the one that Enter presses.
  b->setAutoDefault(false);
  b->setDefault(true);  // the primary action: Enter in the name field presses it
  return b;
}

// A name field and the widget to place for it.
struct NameField {
  // The line edit to read the text from.
  QLineEdit* edit;
  // The widget to add to a layout: the edit itself when unlabelled, or the LabelledField that
  // wraps it.
  QWidget* box;
};

// Framed with the hint "Name"; or, `labelled`, an outlined field whose
// label "Name" stays above the text once there is one.
NameField nameField(const QString& text, bool labelled = false) {
  auto* field = new QLineEdit(text);
  field->setObjectName(QStringLiteral("savedItemNameField"));
  if (labelled) {
    // The LabelledField draws the outline, so the edit drops its own frame, border and padding to
    // avoid a second box inside it.
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit { border: none; padding: 0; background: transparent; }"));
    auto* box = new LabelledField(QStringLiteral("Name"), field);
    box->setObjectName(QStringLiteral("savedItemNameBox"));
    return {field, box};
  }
  field->setPlaceholderText(QStringLiteral("Name"));
  field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 12px;"
                                      " padding: 12px; background: transparent; }")
                           .arg(theme::cssRgba(theme::outlineVariant, 0.55)));
  // Unlabelled, the edit is its own box, with a rounded border in the outline-variant colour at
  // 55% opacity.
  return {field, field};
}

// Text of the caught exception for an alert (inside a catch only).
QString caughtText() { return currentErrorText(); }

// Gives an empty string when there is no controller, no id, or no connection with the trimmed id.
// The tile then shows no connection subtitle.
QString connectionName(ConnectionsController* connections, const std::optional<QString>& id) {
  if (!connections || !id) return {};
  if (auto c = connections->connectionById(id->trimmed())) return c->displayName();
  return {};
}

SavedItemEntry entryOf(const SavedItem& item) { return {item.id, item.name, item.connectionId, item.text}; }

// A SavedItemsController's list as the dialogs see it.
class ControllerLibrary : public SavedItemLibrary {
 public:
  // The controller is held by reference, so it must outlive every session that holds this library.
  explicit ControllerLibrary(SavedItemsController& items) : _items(items) {}

  QList<SavedItemEntry> entries() const override {
    QList<SavedItemEntry> out;
    for (const SavedItem& item : _items.items()) out.append(entryOf(item));
    return out;
  }
  // Looks the item up again, so the write keeps its current text and connection and changes only
  // the name. An id that is no longer present finishes without writing and without an error.
  QCoro::Task<> rename(QString id, QString name) override {
    const std::optional<SavedItem> item = _items.itemById(id);
    if (item) co_await _items.update(item->id, std::move(name), item->text, item->connectionId);
  }
  // Same lookup as rename: only the connection changes. A nullopt connectionId passes through as
  // no connection.
  QCoro::Task<> setConnection(QString id, std::optional<QString> connectionId) override {
    const std::optional<SavedItem> item = _items.itemById(id);
    if (item) co_await _items.update(item->id, item->name, item->text, std::move(connectionId));
  }
  // Any throw from deleteItem reaches the caller's writeOrAlert.
  QCoro::Task<> remove(QString id) override { co_await _items.deleteItem(std::move(id)); }

 private:
  SavedItemsController& _items;
};

// The state of one load flow, shared by the dialog openings and the tiles.
struct LoadSession {
  // Titles, keys and switches that shape every dialog of the flow.
  SavedItemTexts texts;
  PreferencesStore* preferences = nullptr;
  ConnectionsController* connections = nullptr;
  std::shared_ptr<SavedItemLibrary> library;
  // Id of the currently loaded item. Its tile shows the check icon, and deleting that item clears
  // the id.
  std::optional<QString> loadedId;
  // Told of each change made through setLoaded.
  LoadedIdCallback onLoadedIdChanged;
  // Open state of each section, keyed by section title. It is reread from preferences before each
  // build and written back whenever a section is toggled.
  QMap<QString, bool> remembered;

  // Changes to loadedId go through here so the owner's callback hears of them. The field keeps a
  // copy and the callback gets the moved value.
  void setLoaded(std::optional<QString> id) {
    loadedId = id;
    if (onLoadedIdChanged) onLoadedIdChanged(std::move(id));
  }
};

// Dialog results are maps: "pick" carries the chosen id and ends the flow, while "reopen" makes
// pickFromSavedItemLibrary build the list again.
QVariant pickResult(const QString& id) { return QVariantMap{{QStringLiteral("pick"), id}}; }
QVariant reopenResult() { return QVariantMap{{QStringLiteral("reopen"), true}}; }

// Shown after a refused write; the awaited alert keeps the flow's order.
QCoro::Task<> alertFailure(QPointer<QWidget> context, QString title, QString message) {
  // If the context is gone by now, the alert is skipped and the task finishes at once.
  if (context) co_await showAlert(context, std::move(title), std::move(message));
}

// The error text is caught inside the handler, and the alert is awaited only after it, because
// co_await is not allowed in a catch block. Gives true when the write finishes, and false after
// the alert has been closed.
QCoro::Task<bool> writeOrAlert(QPointer<QWidget> context, QString title, QCoro::Task<> write) {
  QString failure;
  try {
    co_await std::move(write);
  } catch (...) {
    failure = caughtText();
  }
  if (failure.isEmpty()) co_return true;
  co_await alertFailure(context, std::move(title), failure);
  co_return false;
}

QCoro::Task<std::optional<QString>> askName(QWidget* context, QString title, QString initial) {
  // Only the edit is needed, because the unlabelled field is its own box.
  QLineEdit* field = nameField(initial).edit;
  auto* cancel = dialogCloseButton(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("savedItemCancel"));
  auto* save = filledButton(QStringLiteral("Save"), QStringLiteral("savedItemSave"));
  // Closes with the trimmed text even when it is empty; the caller refuses an empty name.
  QObject::connect(save, &QPushButton::clicked, save, [save, field] { closeDialog(save, field->text().trimmed()); });
  QList<QPushButton*> buttons{cancel, save};
  QWidget* card = dialogCard(title, field, buttons);
  DialogOptions options;
  options.objectName = QStringLiteral("savedItemRenameDialog");
  const std::optional<QVariant> result = co_await showDialog(context, card, std::move(options));
  // Cancel or any other close without a result gives nothing.
  if (!result) co_return std::nullopt;
  co_return result->toString();
}

// Gives the chosen connection id, an invalid QVariant for Unassigned, or
// nothing when left without a choice.
QCoro::Task<std::optional<QVariant>> askConnection(QWidget* context, SavedItemEntry item,
                                                   QList<SalesforceConnection> connections, SavedItemTexts texts) {
  // The list asks for the dialog's width less the card insets, so long names are cut rather than
  // widening the dialog.
  auto* list = new WideBody(kDialogWidth - 2 * kDialogCardInset);
  auto* layout = new QVBoxLayout(list);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Each row is a text-role button that carries its value in the "choice" property. A click closes
  // the dialog with that value, so choosing takes one click and Cancel is the only other way out.
  auto addRow = [&](const QString& title, const QString& subtitle, bool checked, QVariant value) {
    auto* row = new QPushButton;
    row->setObjectName(QStringLiteral("setConnectionRow"));
    theme::setButtonRole(row, theme::ButtonRole::text);
    row->setProperty("choice", value);
    row->setAccessibleName(title);
    row->setAutoDefault(false);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(16, 8, 16, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Long names and addresses are cut with an ellipsis, not clipped.
    auto* titleLabel = new ElidedLabel(QStringLiteral("rowTitle"));
    titleLabel->setFullText(title);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
      auto* sub = new ElidedLabel(QStringLiteral("rowSubtitle"));
      sub->setFullText(subtitle);
      sub->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurfaceVariant.name()));
      texts->addWidget(sub);
    }
    rowLayout->addLayout(texts, 1);
    if (checked) {
      auto* check = new QLabel;
      check->setObjectName(QStringLiteral("rowCheck"));
      check->setPixmap(icons::pixmap(QStringLiteral("check"), theme::primary, 20));
      rowLayout->addWidget(check);
    }
    // A row with a subtitle is taller, to leave room for its second line.
    row->setMinimumHeight(subtitle.isEmpty() ? 48 : 60);
    // The value is captured by copy, so each row closes with its own choice after the loop has
    // moved on.
    QObject::connect(row, &QPushButton::clicked, row, [row, value] { closeDialog(row, value); });
    layout->addWidget(row);
  };
  // The Unassigned row carries an invalid QVariant, which setItemConnection reads as no
  // connection. The row is left out when a connection is required.
  if (!texts.connectionRequired)
    addRow(QString::fromLatin1(kUnassignedSection), QString(), item.isUnassigned(), QVariant());
  // A connection row is checked when its id equals the item's connection id.
  for (const auto& c : connections)
    addRow(c.displayName(), c.loginBaseUrl(), item.connectionId == c.id, c.id);
  auto* scroll = new DialogScrollArea(list);
  auto* cancel = dialogCloseButton(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("savedItemCancel"));
  QList<QPushButton*> buttons{cancel};
  QWidget* card = dialogCard(texts.setConnectionTitle, scroll, buttons);
  DialogOptions options;
  options.maxWidth = kDialogWidth;
  options.objectName = QStringLiteral("savedItemSetConnectionDialog");
  // Passes the dialog's result through unchanged: nothing on cancel, otherwise the row's value.
  co_return co_await showDialog(context, card, std::move(options));
}

QCoro::Task<> renameItem(QPointer<QWidget> dialog, std::shared_ptr<LoadSession> session, SavedItemEntry item) {
  // The name dialog opens on top of the load dialog, with the item's current name filled in.
  const std::optional<QString> name = co_await askName(dialog, session->texts.renameTitle, item.name);
  // Stops when the load dialog closed while the name was being asked, on cancel, or on a blank
  // name.
  if (!dialog || !name || name->isEmpty()) co_return;
  QCoro::Task<> write = session->library->rename(item.id, *name);
  const bool written = co_await writeOrAlert(dialog, session->texts.saveFailedTitle, std::move(write));
  // The dialog is checked again after the write. Reopening rebuilds the list, so the tile shows
  // the new name.
  if (written && dialog) closeDialog(dialog, reopenResult());
}

QCoro::Task<> setItemConnection(QPointer<QWidget> dialog, std::shared_ptr<LoadSession> session, SavedItemEntry item) {
  // Without a controller, the only row offered is Unassigned, and only when no connection is
  // required.
  const auto connections =
      session->connections ? session->connections->connections() : QList<SalesforceConnection>();
  const std::optional<QVariant> choice = co_await askConnection(dialog, item, connections, session->texts);
  if (!dialog || !choice) co_return;
  // An invalid choice means Unassigned; a valid one carries the connection id as a string.
  const std::optional<QString> chosen =
      choice->isValid() ? std::optional<QString>(choice->toString()) : std::nullopt;
  // Choosing the current assignment writes nothing and leaves the dialog open. For example,
  // picking c1 for an item already on c1 returns here.
  if (chosen ? item.connectionId == chosen : item.isUnassigned()) co_return;
  QCoro::Task<> write = session->library->setConnection(item.id, chosen);
  const bool written = co_await writeOrAlert(dialog, session->texts.saveFailedTitle, std::move(write));
  if (written && dialog) closeDialog(dialog, reopenResult());
}

QCoro::Task<> deleteItem(QPointer<QWidget> dialog, std::shared_ptr<LoadSession> session, SavedItemEntry item) {
  QCoro::Task<> write = session->library->remove(item.id);
  const bool written = co_await writeOrAlert(dialog, session->texts.saveFailedTitle, std::move(write));
  if (!written) co_return;
  // Only after a successful delete, and only when it was the loaded item, is loadedId cleared and
  // the owner told.
  if (session->loadedId == item.id) session->setLoaded(std::nullopt);
  // The reopen result rebuilds the list; with closeWhenEmpty, deleting the last item ends the flow
  // instead.
  if (dialog) closeDialog(dialog, reopenResult());
}

using DialogRef = std::shared_ptr<QPointer<QWidget>>;

SavedItemTile* makeTile(const SavedItemEntry& item, const std::shared_ptr<LoadSession>& session,
                        const DialogRef& dialogRef) {
  const QString connection = connectionName(session->connections, item.connectionId);
  // The tile is marked loaded when its id equals the session's loaded id.
  auto* tile = new SavedItemTile(item, session->loadedId == item.id, session->texts, connection);
  // The dialog's card is made after its tiles: read it through the reference.
  auto dialog = [dialogRef] { return *dialogRef; };
  // The loaded id is set before the dialog closes, so the owner hears of the pick even if the
  // dialog has already gone.
  QObject::connect(tile, &SavedItemTile::picked, tile, [session, item, dialog] {
    session->setLoaded(item.id);
    if (QPointer<QWidget> d = dialog()) closeDialog(d, pickResult(item.id));
  });
  QObject::connect(tile, &SavedItemTile::renameRequested, tile, [session, item, dialog] {
    // Each action runs as a detached task that logs failures with this prefix. The session is held
    // by shared pointer, so it lives as long as any such task. The dialog is read only when the
    // action fires, after the card exists.
    startDetached(renameItem(dialog(), session, item), logFailure("Rename failed:"));
  });
  QObject::connect(tile, &SavedItemTile::setConnectionRequested, tile, [session, item, dialog] {
    startDetached(setItemConnection(dialog(), session, item), logFailure("Set connection failed:"));
  });
  QObject::connect(tile, &SavedItemTile::deleteRequested, tile, [session, item, dialog] {
    startDetached(deleteItem(dialog(), session, item), logFailure("Delete failed:"));
  });
  return tile;
}

// Builds the load dialog's card. It holds one section per connection that has items, in the
// controller's connection order, then one Unassigned section. It also shows an empty-list line
// when configured, and a Close button.
QWidget* buildLoadDialog(const std::shared_ptr<LoadSession>& session) {
  auto* list = new WideBody(kDialogWidth - 2 * kDialogCardInset);
  list->setObjectName(QStringLiteral("savedItemsList"));
  auto* layout = new QVBoxLayout(list);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);

  // The card is made last; the tiles reach it through this reference.
  auto dialogRef = std::make_shared<QPointer<QWidget>>();

  // Entries are read on every build, so a reopen shows the writes just made.
  const QList<SavedItemEntry> items = session->library->entries();
  const QList<SalesforceConnection> connections =
      session->connections ? session->connections->connections() : QList<SalesforceConnection>();
  QStringList known;
  // The ids of the connections that exist now, used to find items whose connection is gone.
  for (const auto& c : connections) known << c.id;

  auto addSection = [&](const QString& title, const QString& icon, const QList<SavedItemEntry>& members) {
    QList<QWidget*> tiles;
    for (const auto& item : members) tiles << makeTile(item, session, dialogRef);
    // Each toggle records the new state and saves the whole map at once. Preferences was checked
    // non-null by pickFromSavedItemLibrary before this build.
    auto onChanged = [session, title](bool open) {
      session->remembered.insert(title, open);
      writeRememberedSections(*session->preferences, session->texts.sectionsKey, session->remembered);
    };
    // A title with no remembered state opens by default.
    auto* section = new ExpandableSection(title, tiles, icon, session->remembered.value(title, true), onChanged);
    section->setObjectName(QStringLiteral("savedItemsSection"));
    layout->addWidget(section);
  };

  for (const auto& c : connections) {
    QList<SavedItemEntry> members;
    for (const auto& item : items)
      if (item.connectionId == c.id) members << item;
    // A connection with no items gets no section.
    if (!members.isEmpty()) addSection(c.displayName(), QStringLiteral("folder"), members);
  }
  // Items whose connection is gone stay reachable here; they keep their id.
  QList<SavedItemEntry> unassigned;
  // For example, an item on connection c9 when only c1 and c2 exist lands in Unassigned, and its
  // stored connection id stays c9.
  for (const auto& item : items)
    if (item.isUnassigned() || !known.contains(*item.connectionId)) unassigned << item;
  if (!unassigned.isEmpty())
    addSection(QString::fromLatin1(kUnassignedSection), QStringLiteral("folder_off"), unassigned);

  // With no items and no empty line configured, the card shows only the stretch and the Close
  // button.
  if (items.isEmpty() && !session->texts.emptyLine.isEmpty()) {
    auto* empty = new QLabel(session->texts.emptyLine);
    empty->setObjectName(QStringLiteral("savedItemsEmpty"));
    empty->setTextFormat(Qt::PlainText);
    empty->setContentsMargins(0, 12, 0, 12);
    layout->addWidget(empty);
  }
  // The stretch keeps the sections at the top when the list is shorter than the scroll area.
  layout->addStretch(1);

  auto* scroll = new DialogScrollArea(list);
  scroll->setObjectName(QStringLiteral("savedItemsScroll"));
  auto* close = dialogCloseButton(QStringLiteral("Close"));
  close->setObjectName(QStringLiteral("savedItemsClose"));
  QList<QPushButton*> buttons{close};
  QWidget* card = dialogCard(session->texts.loadTitle, scroll, buttons);
  *dialogRef = card;
  return card;
}

}  // namespace

// Gives an empty map for a missing or blank value, or one that is not a JSON object once parsed.
// Non-boolean values are skipped: {"A":true,"B":1} gives only A → true.
QMap<QString, bool> readRememberedSections(PreferencesStore& preferences, const QString& key) {
  QMap<QString, bool> map;
  const std::optional<QString> text = preferences.getString(key);
  if (!text || text->trimmed().isEmpty()) return map;
  const Json decoded = parseJsonOrDiscarded(text->toUtf8());
  if (!decoded.is_object()) return map;
  for (auto it = decoded.begin(); it != decoded.end(); ++it)
    if (it.value().is_boolean()) map.insert(qs(it.key()), it.value().get<bool>());
  return map;
}

// Replaces whatever is stored under the key with the whole map, written as one JSON object.
void writeRememberedSections(PreferencesStore& preferences, const QString& key, const QMap<QString, bool>& sections) {
  Json object = Json::object();
  for (auto it = sections.begin(); it != sections.end(); ++it) object[ss(it.key())] = it.value();
  try {
    preferences.setString(key, qs(dumpJson(object)));
  } catch (...) {
    // Only the open state of a section is lost; nothing to tell the user.
  }
}

// Each pass rereads the remembered sections, builds a fresh card and awaits it. A reopen result
// goes round again, a pick returns its id, and any other close returns nothing.
QCoro::Task<std::optional<QString>> pickFromSavedItemLibrary(QWidget* context, SavedItemTexts texts,
                                                             PreferencesStore* preferences,
                                                             ConnectionsController* connections,
                                                             std::shared_ptr<SavedItemLibrary> library,
                                                             std::optional<QString> loadedId,
                                                             LoadedIdCallback onLoadedIdChanged) {
  // The QPointer tracks the context across the awaits.
  QPointer<QWidget> self(context);
  auto session = std::make_shared<LoadSession>();
  session->texts = std::move(texts);
  session->preferences = preferences;
  session->connections = connections;
  session->library = std::move(library);
  session->loadedId = std::move(loadedId);
  session->onLoadedIdChanged = std::move(onLoadedIdChanged);
  for (;;) {
    // Checked on every pass, because the context may be destroyed while a dialog was open.
    if (!self || !session->library || !preferences) co_return std::nullopt;
    // With closeWhenEmpty, an empty library ends the flow, either at the start or after the last
    // item is deleted.
    if (session->texts.closeWhenEmpty && session->library->entries().isEmpty()) co_return std::nullopt;
    session->remembered = readRememberedSections(*preferences, session->texts.sectionsKey);
    QWidget* card = buildLoadDialog(session);
    DialogOptions options;
    options.maxWidth = kDialogWidth;
    options.objectName = QStringLiteral("savedItemsLoadDialog");
    const std::optional<QVariant> result = co_await showDialog(self, card, std::move(options));
    if (!self || !result) co_return std::nullopt;
    const QVariantMap outcome = result->toMap();
    if (outcome.value(QStringLiteral("reopen")).toBool()) continue;
    // A result with neither key gives an empty string here, not nothing.
    co_return outcome.value(QStringLiteral("pick")).toString();
  }
}

// Looks the picked id up again, so an item removed in the meantime gives nothing.
QCoro::Task<std::optional<SavedItem>> showSavedItemsLoadDialog(QWidget* context, SavedItemTexts texts,
                                                               SavedItemsServices services,
                                                               std::optional<QString> loadedId,
                                                               LoadedIdCallback onLoadedIdChanged) {
  if (!services.items) co_return std::nullopt;
  // The library wraps the controller by reference for the length of the flow.
  std::shared_ptr<SavedItemLibrary> library = std::make_shared<ControllerLibrary>(*services.items);
  const std::optional<QString> picked =
      co_await pickFromSavedItemLibrary(context, std::move(texts), services.preferences, services.connections,
                                        std::move(library), std::move(loadedId), std::move(onLoadedIdChanged));
  if (!picked) co_return std::nullopt;
  co_return services.items->itemById(*picked);
}

namespace {

QCoro::Task<std::optional<SaveAsResult>> askSaveAs(QWidget* context, SavedItemTexts texts,
                                                   ConnectionsController* connections,
                                                   std::optional<QString> activeConnectionId, QString initialName,
                                                   QString detailLine) {
  auto* body = new WideBody(kDialogWidth - 2 * kDialogCardInset);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  // Whether the name is an outlined, labelled field depends on the texts.
  const NameField name = nameField(initialName, texts.labelledSaveAsName);
  QLineEdit* field = name.edit;
  layout->addWidget(name.box);

  auto* picker = new ElidedComboBox;
  picker->setObjectName(QStringLiteral("savedItemConnectionPicker"));
  picker->setFrame(false);
  // A long name is cut with an ellipsis instead of widening the dialog.
  picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  picker->setMinimumContentsLength(8);
  // An ignored horizontal policy lets the layout decide the width instead of the contents.
  picker->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // An invalid data value stands for no connection. It is added only when a connection is not
  // required.
  if (!texts.connectionRequired) picker->addItem(texts.noConnectionItem, QVariant());
  bool suggested = !texts.connectionRequired;  // else Unassigned stands for it
  if (connections)
    for (const auto& c : connections->connections()) {
      picker->addItem(c.displayName(), c.id);
      if (activeConnectionId == c.id) {
        // A combo box makes its first added item current. So when a connection is required and
        // none matches the active id (active c3 among c1 and c2), the index is cleared below and
        // Save gives no connection.
        picker->setCurrentIndex(picker->count() - 1);
        suggested = true;
      }
    }
  // Without an empty choice, a connection that no longer exists is not
  // replaced by another one behind the user's back.
  if (!suggested) picker->setCurrentIndex(-1);
  // The picker loses its own frame, and the LabelledField outline stands in for it.
  auto* frame = new LabelledField(QStringLiteral("Connection"), picker);
  frame->setObjectName(QStringLiteral("savedItemConnectionFrame"));
  layout->addWidget(frame);
  if (!detailLine.isEmpty()) {
    auto* detail = new QLabel(detailLine);
    detail->setObjectName(QStringLiteral("savedItemDetailLine"));
    detail->setTextFormat(Qt::PlainText);
    layout->addWidget(detail);
  }

  auto* cancel = dialogCloseButton(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("savedItemCancel"));
  auto* save = filledButton(QStringLiteral("Save"), QStringLiteral("savedItemSave"));
  QObject::connect(save, &QPushButton::clicked, save, [save, field, picker] {
    // With index -1, or with the empty choice, the data is invalid and no connectionId key is
    // added, which the caller reads as no connection.
    const QVariant id = picker->currentData();
    QVariantMap result{{QStringLiteral("name"), field->text().trimmed()}};
    if (id.isValid()) result.insert(QStringLiteral("connectionId"), id.toString());
    closeDialog(save, result);
  });
  QList<QPushButton*> buttons{cancel, save};
  QWidget* card = dialogCard(texts.saveAsTitle, body, buttons);
  DialogOptions options;
  options.maxWidth = kDialogWidth;
  options.objectName = QStringLiteral("savedItemSaveAsDialog");
  const std::optional<QVariant> result = co_await showDialog(context, card, std::move(options));
  if (!result) co_return std::nullopt;
  const QVariantMap map = result->toMap();
  SaveAsResult out{map.value(QStringLiteral("name")).toString(), std::nullopt};
  // The connection id is set only when the dialog gave one.
  if (map.contains(QStringLiteral("connectionId"))) out.connectionId = map.value(QStringLiteral("connectionId")).toString();
  co_return out;
}

}  // namespace

// Refuses a blank name silently. When a connection is required it also refuses a missing or blank
// id. It then runs save, alerts on a throw, and gives the new id.
QCoro::Task<std::optional<QString>> saveAnswerAs(QWidget* context, SavedItemTexts texts,
                                                 ConnectionsController* connections,
                                                 std::optional<QString> activeConnectionId, QString initialName,
                                                 QString detailLine, SaveAnswer save) {
  QPointer<QWidget> self(context);
  const std::optional<SaveAsResult> result = co_await askSaveAs(
      context, texts, connections, std::move(activeConnectionId), std::move(initialName), std::move(detailLine));
  if (!self || !result || result->name.isEmpty()) co_return std::nullopt;
  if (texts.connectionRequired && (!result->connectionId || result->connectionId->trimmed().isEmpty()))
    co_return std::nullopt;
  QString failure;
  QString id;
  try {
    // The alert is awaited outside the catch block, for the same reason as in writeOrAlert.
    id = co_await save(*result);
  } catch (...) {
    failure = caughtText();
  }
  if (!failure.isEmpty()) {
    co_await alertFailure(self, texts.saveFailedTitle, failure);
    co_return std::nullopt;
  }
  // Checked again because the save may outlast the context.
  if (!self) co_return std::nullopt;
  co_return id;
}

QCoro::Task<bool> writeSavedItemsOrAlert(QWidget* context, QString title, QCoro::Task<> write) {
  // Gives callers outside this file the same write-then-alert behaviour as the tile actions.
  return writeOrAlert(context, std::move(title), std::move(write));
}

QCoro::Task<std::optional<SavedItem>> saveItemAs(QWidget* context, SavedItemTexts texts, SavedItemsServices services,
                                                 std::optional<QString> activeConnectionId,
                                                 std::optional<QString> loadedId, QString text) {
  SavedItemsController* items = services.items;
  if (!items) co_return std::nullopt;
  QString initialName;
  // Suggests the loaded item's name, but the save still creates a new item and leaves the loaded
  // one as it is.
  if (loadedId)
    if (auto loaded = items->itemById(*loadedId)) initialName = loaded->name;
  // The text is captured by value, so the item saved holds the text as it was when the dialog
  // opened.
  SaveAnswer save = [items, text](SaveAsResult answer) {
    return idOfSaved(items->saveNew(answer.name, text, answer.connectionId));
  };
  const std::optional<QString> id = co_await saveAnswerAs(context, std::move(texts), services.connections,
                                                          std::move(activeConnectionId), std::move(initialName),
                                                          QString(), std::move(save));
  if (!id) co_return std::nullopt;
  // Looks up the new id to hand back the stored item.
  co_return items->itemById(*id);
}

QCoro::Task<bool> saveExistingItem(QWidget* context, SavedItemTexts texts, SavedItemsServices services,
                                   std::optional<QString> loadedId, QString text) {
  // Gives false without a loaded id or a controller.
  if (!loadedId || !services.items) co_return false;
  const std::optional<SavedItem> item = services.items->itemById(*loadedId);
  if (!item) co_return false;
  // Overwrites only the text of the loaded item; its name and connection stay as they are. An id
  // no longer present gives false before any write.
  QCoro::Task<> write = services.items->update(item->id, item->name, std::move(text), item->connectionId);
  co_return co_await writeOrAlert(context, texts.saveFailedTitle, std::move(write));
}

// --- SavedItemTile ---

SavedItemTile::SavedItemTile(SavedItemEntry item, bool loaded, const SavedItemTexts& texts, const QString& connectionName,
                             QWidget* parent)
    : QWidget(parent), _item(std::move(item)), _loaded(loaded) {
  setObjectName(QStringLiteral("savedItemTile"));
  setCursor(Qt::PointingHandCursor);
  // Hover events let the style repaint the tile while the pointer is over it.
  setAttribute(Qt::WA_Hover, true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 8, 8, 8);
  layout->setSpacing(16);

  auto* icon = new QLabel;
  icon->setObjectName(QStringLiteral("savedItemTileIcon"));
  // The iconName property mirrors the icon drawn: the check when loaded, otherwise the texts' item
  // icon.
  icon->setProperty("iconName", _loaded ? QStringLiteral("check_circle") : texts.itemIcon);
  icon->setPixmap(icons::pixmap(_loaded ? QStringLiteral("check_circle") : texts.itemIcon,
                                _loaded ? theme::primary : theme::onSurfaceVariant, 24));
  layout->addWidget(icon, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  // One line, cut with an ellipsis.
  _title = new ElidedLabel(QStringLiteral("savedItemTileTitle"));
  _title->setFullText(_item.name);
  column->addWidget(_title);
  // The subtitle is the item's text, or, for the connection kind, a "Connection: " line. With
  // neither, there is no subtitle.
  if (texts.subtitle == SavedItemTexts::Subtitle::text) _subtitleText = _item.text;
  else if (!connectionName.isEmpty()) _subtitleText = QStringLiteral("Connection: ") + connectionName;
  if (!_subtitleText.isEmpty()) {
    _subtitle = new QLabel;
    _subtitle->setObjectName(QStringLiteral("savedItemTileSubtitle"));
    _subtitle->setTextFormat(Qt::PlainText);
    // The ignored width keeps a long subtitle from widening the tile. _elideSubtitle fills in the
    // text that fits whatever width the layout gives.
    _subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurfaceVariant.name()));
    const int lines = texts.subtitle == SavedItemTexts::Subtitle::text ? 2 : 1;
    _subtitle->setProperty("maxLines", lines);
    // The height is fixed at line count × line spacing, capped at two lines: with a 16-pixel
    // spacing, a text subtitle is 32 px high.
    _subtitle->setFixedHeight(_subtitle->fontMetrics().lineSpacing() * std::min(lines, 2));
    column->addWidget(_subtitle);
  }
  layout->addLayout(column, 1);

  _menu = new QMenu(this);
  _menu->setObjectName(QStringLiteral("savedItemActionsMenu"));
  _menu->setStyleSheet(theme::menuItemStyle() +
                       QStringLiteral(" QMenu::icon { padding-left: 12px; } QMenu::separator { height: 16px; }"));
  // Each action's data names it. Its triggered signal is forwarded as the tile's matching request
  // signal.
  auto addItem = [this](const QString& text, const QString& value, const QString& iconName) {
    QAction* a = _menu->addAction(icons::icon(iconName, theme::onSurfaceVariant, 18), text);
    a->setData(value);
    return a;
  };
  connect(addItem(QStringLiteral("Rename"), QStringLiteral("rename"), QStringLiteral("edit_outline")),
          &QAction::triggered, this, &SavedItemTile::renameRequested);
  connect(addItem(texts.setConnectionTitle, QStringLiteral("connection"), QStringLiteral("link")),
          &QAction::triggered, this, &SavedItemTile::setConnectionRequested);
  _menu->addSeparator();
  connect(addItem(QStringLiteral("Delete"), QStringLiteral("delete"), QStringLiteral("delete_outline")),
          &QAction::triggered, this, &SavedItemTile::deleteRequested);

  _menuButton = new QToolButton;
  _menuButton->setObjectName(QStringLiteral("savedItemActionsButton"));
  _menuButton->setToolTip(QStringLiteral("Actions"));
  _menuButton->setIcon(icons::icon(QStringLiteral("more_vert"), theme::onSurfaceVariant, 24));
  _menuButton->setAutoRaise(true);
  // InstantPopup opens the menu on press with no separate arrow part. The sheet below also hides
  // the indicator.
  _menuButton->setPopupMode(QToolButton::InstantPopup);
  _menuButton->setMenu(_menu);
  _menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  layout->addWidget(_menuButton, 0, Qt::AlignVCenter);
}

void SavedItemTile::mouseReleaseEvent(QMouseEvent* event) {
  // A release counts as a pick only for the left button and only inside the tile, so dragging off
  // the tile before releasing does not pick it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    event->accept();
    Q_EMIT picked();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

// The cut depends on the width, so it is redone on every resize. This is also the only place where
// the subtitle gets its text.
void SavedItemTile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _elideSubtitle();
}

void SavedItemTile::_elideSubtitle() {
  if (!_subtitle) return;
  // The width is at least 1, so a label not yet laid out can still be laid out.
  const int width = std::max(1, _subtitle->width());
  const int maxLines = _subtitle->property("maxLines").toInt();
  const QFontMetrics metrics = _subtitle->fontMetrics();
  // Lay the text out in the label's width and cut it after the last line
  // that fits, with an ellipsis when anything is left over.
  QString text = _subtitleText;
  // Newlines become line separators, so QTextLayout breaks there as it does at a wrap. The
  // separators are then removed from each line's text.
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(text, _subtitle->font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  int consumed = 0;
  // Stops at maxLines or when the text runs out. consumed ends up where the last laid-out line
  // ends.
  for (int i = 0; i < maxLines; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    consumed = line.textStart() + line.textLength();
    lines << text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
  }
  layout.endLayout();
  // For example, three lines of text in a two-line subtitle leave consumed at the end of line two,
  // so line two gets the ellipsis. If line two plus the ellipsis is wider than the label,
  // elidedText shortens it to fit.
  if (consumed < text.size() && !lines.isEmpty()) {
    const QString cut = lines.last() + QChar(0x2026);
    lines.last() = metrics.horizontalAdvance(cut) <= width ? cut : metrics.elidedText(cut, Qt::ElideRight, width);
  }
  _subtitle->setText(lines.join(QLatin1Char('\n')));
  _subtitle->setToolTip(QString());
}

}  // namespace tavrel
