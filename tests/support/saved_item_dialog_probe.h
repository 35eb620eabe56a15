#pragma once
// Reading and driving the shared saved-item load dialog in tests: its
// sections, its tiles and the tiles' Actions menu.
#include "widgets/dialog_host.h"
#include "widgets/expandable_section.h"
#include "widgets/page_pieces.h"
#include "widgets/saved_item_dialogs.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStringList>
#include <QTest>

namespace tavrel::test {

struct SavedItemDialogProbe {
  static QList<ExpandableSection*> sections(DialogFrame* dialog) {
    return dialog->findChildren<ExpandableSection*>(QStringLiteral("savedItemsSection"));
  }
  static QStringList titles(DialogFrame* dialog) {
    QStringList out;
    for (auto* s : sections(dialog)) out << s->title();
    return out;
  }
  static QStringList tileNames(QWidget* inside) {
    QStringList out;
    for (auto* t : inside->findChildren<SavedItemTile*>()) out << t->item().name;
    return out;
  }
  static SavedItemTile* tile(DialogFrame* dialog, const QString& name) {
    for (auto* t : dialog->findChildren<SavedItemTile*>())
      if (t->item().name == name) return t;
    return nullptr;
  }
  // The label in sight above the name field, or nothing when the field
  // stands alone (with its hint).
  static QString nameFieldLabel(DialogFrame* dialog) {
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("savedItemNameField"));
    for (QWidget* w = field ? field->parentWidget() : nullptr; w && w != dialog; w = w->parentWidget())
      if (auto* box = qobject_cast<LabelledField*>(w)) return box->label()->isVisible() ? box->label()->text() : QString();
    return {};
  }
  // Picks the Actions entry with that value ("rename", "connection", "delete").
  static void trigger(SavedItemTile* tile, const QString& value) {
    QVERIFY(tile);
    for (QAction* a : tile->actionsMenu()->actions())
      if (a->data().toString() == value) return a->trigger();
    QFAIL("no such action");
  }
};

}  // namespace tavrel::test
