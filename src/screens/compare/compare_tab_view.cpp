/*
 * Builds the widgets shared by both compare tabs and updates them from the tab's state.
 * ComparePickers pairs two ConnectionPicker widgets and reports user picks as pickedA and pickedB;
 * showChoices pushes the tab's choices back into the pickers and their labels. CompareTabView lays
 * out the title, pickers, toolbar line, error line and a stacked results area in the screen widget
 * it is given. showState and showResults update them, and resultCards wraps cards in a scrolling
 * column.
 */
#include "screens/compare/compare_tab_view.h"

#include "state/connections_controller.h"
#include "widgets/connection_picker.h"
#include "widgets/screen_title.h"
#include "widgets/theme.h"
#include "widgets/toolbar_icon.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

namespace tavrel::compare {

QFrame* toolbarContainer(const QList<QWidget*>& children) { return toolbarStrip(children); }

// ---- layout pieces -----------------------------------------------------------

namespace {

ConnectionPicker* comparePicker(const CompareServices& s, const char* objectName) {
  auto* picker = new ConnectionPicker(s.connections, s.auth, s.health, ConnectionPicker::Mode::explicitChoice);
  picker->setObjectName(QString::fromLatin1(objectName));
  QComboBox* combo = picker->comboBox();
  combo->setPlaceholderText(QStringLiteral("Select a connection"));
  combo->setFrame(false);
  // Long names are cut with an ellipsis instead of widening the picker.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // With the Ignored size policy below, this minimum of 8 characters is what keeps a picker from
  // shrinking to nothing.
  combo->setMinimumContentsLength(8);
  // An ignored horizontal hint lets the row's stretch factors, not the contents, decide the
  // picker's width.
  combo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return picker;
}

QString pickerLabel(const char* side, const std::optional<QString>& name) {
  const QString base = QStringLiteral("Connection ") + QLatin1String(side);
  // A missing or empty name gives just "Connection A"; a name "Prod" gives "Connection A (Prod)".
  if (!name || name->isEmpty()) return base;
  return base + QStringLiteral(" (") + *name + QLatin1Char(')');
}

}  // namespace

ComparePickers::ComparePickers(CompareServices services, QWidget* parent) : QWidget(parent), _services(services) {
  setObjectName(QStringLiteral("comparePickers"));
  _a = comparePicker(_services, "connectionPickerA");
  _b = comparePicker(_services, "connectionPickerB");
  // Nothing is chosen yet, so the labels start without a name.
  _fieldA = new LabelledField(pickerLabel("A", std::nullopt), _a);
  _fieldA->setObjectName(QStringLiteral("connectionFieldA"));
  _fieldB = new LabelledField(pickerLabel("B", std::nullopt), _b);
  _fieldB->setObjectName(QStringLiteral("connectionFieldB"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  // Equal stretch factors give both fields the same width.
  row->addWidget(_fieldA, 1);
  row->addWidget(_fieldB, 1);

  // Every pick counts, also of the connection already chosen.
  connect(_a->comboBox(), &QComboBox::activated, this, [this](int index) {
    const QString id = _a->comboBox()->itemData(index).toString();
    // Entries without an id are not reported.
    if (!id.isEmpty()) Q_EMIT pickedA(id);
  });
  connect(_b->comboBox(), &QComboBox::activated, this, [this](int index) {
    const QString id = _b->comboBox()->itemData(index).toString();
    if (!id.isEmpty()) Q_EMIT pickedB(id);
  });
}

void ComparePickers::showChoices(const std::optional<QString>& aId, const std::optional<QString>& bId) {
  const QList<SalesforceConnection> list = _services.connections.connections();
  _fieldA->setLabel(pickerLabel("A", connectionName(list, aId)));
  _fieldB->setLabel(pickerLabel("B", connectionName(list, bId)));
  // A picker is set only when the tab holds a choice that differs from what it shows. A nullopt
  // choice leaves the picker as it is.
  if (aId && _a->selectedId() != aId) _a->setSelectedId(*aId);
  if (bId && _b->selectedId() != bId) _b->setSelectedId(*bId);
}

// ---- the tab's frame ------------------------------------------------------------

CompareTabView::CompareTabView(QWidget* screen, CompareServices services, const CompareTabTexts& texts,
                               std::function<void()> onLoad, std::function<void()> onCompare) {
  // The layout is installed on the screen widget, which then owns all the widgets; this struct
  // keeps plain pointers to them.
  auto* column = new QVBoxLayout(screen);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addWidget(new ScreenTitle(texts.title));

  pickers = new ComparePickers(services);
  column->addWidget(pickers);

  loadButton = toolbarIcon(QStringLiteral("list"), std::move(onLoad), texts.loadTooltip);
  loadButton->setObjectName(QStringLiteral("compareLoad"));
  compareButton = toolbarIcon(QStringLiteral("compare_arrows"), std::move(onCompare), QStringLiteral("Compare"));
  compareButton->setObjectName(QStringLiteral("compareRun"));
  QFrame* panel = toolbarContainer({loadButton, compareButton});

  itemPicker = new QComboBox;
  itemPicker->setObjectName(QStringLiteral("compareItemPicker"));
  itemPicker->setFrame(false);
  // Long entries are cut with an ellipsis instead of widening the line.
  itemPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  itemPicker->setMinimumContentsLength(8);
  itemPicker->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  auto* itemField = new LabelledField(texts.itemLabel, itemPicker);
  itemField->setObjectName(QStringLiteral("compareItemField"));
  // Panel stretch 0 and field stretch 1: the item picker takes the remaining width, and the row
  // becomes a column below 520 px.
  auto* line = new BreakpointLine(panel, 0, itemField, 1, kToolbarLineBreakpoint);
  line->setObjectName(QStringLiteral("compareToolbarLine"));
  column->addWidget(line);

  errorLabel = errorLine(QStringLiteral("compareError"));
  column->addWidget(errorLabel);

  _results = new QStackedWidget;
  _results->setObjectName(QStringLiteral("compareResults"));
  auto* placeholder = new QLabel(texts.placeholder);
  placeholder->setObjectName(QStringLiteral("comparePlaceholder"));
  placeholder->setAlignment(Qt::AlignCenter);
  _placeholder = placeholder;
  // The placeholder stays in the stack permanently; result views are added and removed beside it.
  _results->addWidget(_placeholder);
  // Stretch 1 gives the results area all the remaining height.
  column->addWidget(_results, 1);
}

void CompareTabView::showState(const std::optional<QString>& aId, const std::optional<QString>& bId, bool loading,
                               bool comparing, const std::optional<QString>& error) {
  pickers->showChoices(aId, bId);
  setToolbarIconBusy(loadButton, loading);
  setToolbarIconBusy(compareButton, comparing);
  errorLabel->setVisible(error.has_value());
  // The text is emptied when there is no error, so hidden text never lingers.
  errorLabel->setText(error.value_or(QString()));
}

void CompareTabView::showResults(QWidget* view) {
  if (_view) {
    // The old view leaves the stack and is deleted through deleteLater, which defers deletion to
    // the event loop. Since _view is a QPointer, a view already destroyed elsewhere is skipped.
    _results->removeWidget(_view);
    _view->deleteLater();
  }
  _view = view;
  if (view) _results->addWidget(view);
  // With no view, the placeholder is shown again.
  _results->setCurrentWidget(view ? view : _placeholder);
}

QWidget* resultCards(const QList<QWidget*>& cards) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  for (QWidget* c : cards) column->addWidget(cardFrame(c));
  // The stretch keeps the cards at the top when they are shorter than the area.
  column->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("compareResultsScroll"));
  // A resizable widget keeps the content as wide as the scroll area, so only vertical scrolling
  // happens.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  return scroll;
}

}  // namespace tavrel::compare
