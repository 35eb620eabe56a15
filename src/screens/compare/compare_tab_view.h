#pragma once
// The widgets both compare tabs (Object Compare, Perm Set Compare) are made
// of: the two connection pickers, the toolbar panel and its line, the frame
// of the tab and the column of result cards.
#include "compare/compare_common.h"
#include "widgets/breakpoint_line.h"
#include "widgets/page_pieces.h"
#include "widgets/toolbar_icon.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace tavrel {

class ConnectionPicker;

namespace compare {

// Below this width the toolbar panel and the item picker stand in a column.
inline constexpr int kToolbarLineBreakpoint = 520;

// A panel with rounded corners in the highest surface-container colour that
// wraps its children onto further lines.
QFrame* toolbarContainer(const QList<QWidget*>& children);

// It lives with the shared toolbar pieces now; the compare tabs keep the name.
using ::tavrel::setToolbarIconBusy;

// The two connection pickers side by side, of equal width, each labelled
// "Connection A (name)" or "Connection A". They start with nothing chosen;
// `picked` reports every pick by the user.
class ComparePickers : public QWidget {
  Q_OBJECT
 public:
  ComparePickers(CompareServices services, QWidget* parent = nullptr);
  // Updates the labels (and what each picker shows) from the tab's choices.
  void showChoices(const std::optional<QString>& aId, const std::optional<QString>& bId);
  ConnectionPicker* pickerA() const { return _a; }
  ConnectionPicker* pickerB() const { return _b; }
  LabelledField* fieldA() const { return _fieldA; }
  LabelledField* fieldB() const { return _fieldB; }

 Q_SIGNALS:
  void pickedA(QString id);
  void pickedB(QString id);

 private:
  CompareServices _services;
  ConnectionPicker* _a;
  ConnectionPicker* _b;
  LabelledField* _fieldA;
  LabelledField* _fieldB;
};

// The toolbar line: the toolbar panel and the item picker in one row (the
// picker taking the rest) from 520 px of width, else in a column with the
// panel left-aligned above the full-width picker.
using CompareToolbarLine = BreakpointLine;

// The widgets both compare tabs are made of, top to bottom: the title, the
// two pickers, the toolbar line (Load and Compare in the panel, the item
// picker beside it), the error line and the results area, which shows the
// placeholder text until a result view is placed in it.
struct CompareTabTexts {
  QString title;
  QString loadTooltip;
  QString itemLabel;
  QString placeholder;
};
class CompareTabView {
 public:
  CompareTabView(QWidget* screen, CompareServices services, const CompareTabTexts& texts,
                 std::function<void()> onLoad, std::function<void()> onCompare);

  ComparePickers* pickers;
  QToolButton* loadButton;
  QToolButton* compareButton;
  QComboBox* itemPicker;
  QLabel* errorLabel;

  // The shared updates of a state change.
  void showState(const std::optional<QString>& aId, const std::optional<QString>& bId, bool loading, bool comparing,
                 const std::optional<QString>& error);
  // Replaces the result view (nullptr: the placeholder again).
  void showResults(QWidget* view);
  QWidget* placeholder() const { return _placeholder; }

 private:
  QStackedWidget* _results;
  QWidget* _placeholder;
  QPointer<QWidget> _view;
};

// A vertically scrolling column of cards.
QWidget* resultCards(const QList<QWidget*>& cards);

}  // namespace compare
}  // namespace tavrel
