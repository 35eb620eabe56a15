/*
 * Builds the record details dialog: a fixed-width list of one record's keys, each with its value
 * as selectable text or, for a subquery value, as a tile that opens a child results grid, plus a
 * Copy button. recordDetailsKeys fixes the order of the keys, and both the copy text and the list
 * follow it. A tile builds its grid only when it is first opened, and each change of a tile makes
 * the content ask the enclosing DialogFrame to refit once layouts settle. showRecordDetails makes
 * the content and awaits the dialog, and a child grid's view-record action opens another details
 * dialog over it.
 */
#include "grid_view/record_details_dialog.h"

#include "core/detached.h"
#include "grid/cell_format.h"
#include "grid/grid_engine.h"
#include "grid_view/results_grid.h"
#include "look/icons.h"
#include "widgets/dialog_host.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

// Keys starting with "__", such as the "__sfType" and "__sfUrl" given to subquery child rows, are
// left out of the listing.
bool isHiddenKey(const QString& key) { return key.startsWith(QLatin1String("__")); }

// The text a value is listed and copied with: empty for a missing or null
// value, the whole nested JSON for maps and lists.
QString valueText(const Cell& value) {
  if (value.isAbsent()) return {};
  return textForm(value);
}

Cell entry(const RecordRow& record, const QString& key) { return record.find(ss(key)); }

// A value as selectable text. Unlike a label it also breaks words that are
// wider than the list (compact JSON, long Ids), so nothing is cut off.
class ValueText : public QTextEdit {
 public:
  // `width` serves both as the layout width of the text and as the widget's fixed width, so the
  // wrapped height can be measured right away.
  ValueText(const QString& text, int width, QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("recordDetailsValue"));
    setReadOnly(true);
    setAcceptRichText(false);
    setPlainText(text);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Both the viewport and the widget are made transparent so the dialog card's background shows
    // through behind the value.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // With no document margin the text lines up with the key label above it, and the measured
    // height covers only the text.
    document()->setDocumentMargin(0);
    // The list has a fixed width, so the height is known once.
    document()->setTextWidth(width);
    // The height is at least one font line, so an empty value still takes one line; e.g. a value
    // wrapping to three lines gets the ceiling of the document's three-line height.
    setFixedSize(width, std::max(fontMetrics().height(), int(std::ceil(document()->size().height()))));
  }
};

// The dialog card grows with an opened tile, up to the window.
void refitDialog(QWidget* inside) {
  // Walks up the parent chain and refits only the nearest DialogFrame; with none above `inside`,
  // nothing happens.
  for (QWidget* w = inside; w; w = w->parentWidget())
    if (auto* frame = qobject_cast<DialogFrame*>(w)) {
      frame->refit();
      return;
    }
}

}  // namespace

// The caller's columns come first, each once and whether or not the record has it; then the
// record's own keys in record order. E.g. columns ["Id", "Name", "Id"] and record keys Id, Name,
// Email, __sfType give Id, Name, Email.
QStringList recordDetailsKeys(const QStringList& columns, const RecordRow& record) {
  QStringList keys;
  QSet<QString> seen;
  for (const QString& c : columns) {
    if (seen.contains(c)) continue;
    seen.insert(c);
    keys.append(c);
  }
  // Record keys are read by index and converted from UTF-8 views; only these keys are checked
  // against the hidden prefix here.
  for (size_t i = 0; i < record.size(); ++i) {
    const std::string_view k = record.key(i);
    const QString key = QString::fromUtf8(k.data(), qsizetype(k.size()));
    if (seen.contains(key) || isHiddenKey(key)) continue;
    seen.insert(key);
    keys.append(key);
  }
  return keys;
}

QString recordDetailsCopyText(const QStringList& columns, const RecordRow& record) {
  QStringList lines;
  for (const QString& key : recordDetailsKeys(columns, record)) {
    // The caller's columns can start with "__" too, and recordDetailsKeys keeps them, so the copy
    // text drops them itself.
    if (isHiddenKey(key)) continue;
    // One "key: value" line per key, e.g. "Name: Acme"; a missing or null value gives "Name: ".
    lines.append(key + QStringLiteral(": ") + valueText(entry(record, key)));
  }
  return lines.join(QLatin1Char('\n'));
}

// ---- subquery tile ---------------------------------------------------------

SubqueryTile::SubqueryTile(Row record, const SubqueryTable& result, QWidget* parent)
    : QWidget(parent), _record(std::move(record)), _result(result) {
  setObjectName(QStringLiteral("subqueryTile"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _header = new QToolButton(this);
  _header->setObjectName(QStringLiteral("subqueryTileHeader"));
  _header->setText(subquerySummary(_result));
  _header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  _header->setIcon(icons::icon(QStringLiteral("chevron_right"), theme::onSurfaceVariant, 18));
  _header->setIconSize(QSize(18, 18));
  _header->setAutoRaise(true);
  // Checkable, so a click toggles the button and the toggled signal drives setExpanded.
  _header->setCheckable(true);
  _header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  column->addWidget(_header);
  connect(_header, &QToolButton::toggled, this, &SubqueryTile::setExpanded);
}

void SubqueryTile::setExpanded(bool expanded) {
  // Repeating the current state does nothing: no icon change, no rebuild and no expandedChanged
  // signal.
  if (_expanded == expanded) return;
  _expanded = expanded;
  {
    // Blocked so that a call from code does not come back here through the toggled signal.
    const QSignalBlocker block(_header);
    _header->setChecked(expanded);
  }
  _header->setIcon(icons::icon(expanded ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"),
                               theme::onSurfaceVariant, 18));
  // The body and its grid are made on the first expansion only; afterwards collapsing and
  // reopening just hide and show them.
  if (expanded && !_body) {
    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("subqueryTileBody"));
    auto* layout = new QVBoxLayout(_body);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(0);
    ChildGrid child = childGridFor(_result);
    ResultsGridParams params;
    params.columns = child.columns;
    params.rows = std::move(child.rows);
    params.totalSize = child.totalSize;
    // The child grid's rows are set once and never replaced, so a constant results version is
    // enough.
    params.resultsVersion = 0;
    params.autoFitOnNewResults = false;
    params.booleanIcons = false;
    params.rowHeight = 36;
    params.inlineIdLinks = true;
    // The callback can outlive the tile; the guarded pointer turns it into a no-op once the tile
    // is destroyed.
    QPointer<SubqueryTile> self(this);
    const QStringList columns = child.columns;
    params.callbacks.onViewRecord = [self, columns](const Row& row) {
      // A further dialog opens over this one; nothing it does can fail in a
      // way the user must hear about.
      if (self) startDetached(showRecordDetails(self.data(), columns, row), logFailure("Record details failed:"));
    };
    _grid = new ResizableResultsGrid(std::move(params), _body);
    _grid->setObjectName(QStringLiteral("subqueryTileGrid"));
    _grid->setFixedHeight(kGridHeight);
    layout->addWidget(_grid);
    // The body goes below the header in the tile's own column layout.
    static_cast<QVBoxLayout*>(this->layout())->addWidget(_body);
  }
  if (_body) _body->setVisible(expanded);
  // Emitted on every real change, so the content can resize the scroll area and refit the card.
  Q_EMIT expandedChanged(expanded);
}

// ---- content ---------------------------------------------------------------

RecordDetailsContent::RecordDetailsContent(QStringList columns, Row record, QWidget* parent)
    : QWidget(parent), _record(std::move(record)) {
  setObjectName(QStringLiteral("recordDetailsContent"));
  // A null record becomes an empty object row, so all the code below can dereference it.
  if (!_record) _record = makeRow(Json::object());
  const RecordRow& r = *_record;
  _keys = recordDetailsKeys(columns, r);
  // Made once: the text reflects the record as it was when the dialog opened.
  _copyText = recordDetailsCopyText(columns, r);

  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("recordDetailsList"));
  // The list width is fixed and equal to the width handed to every ValueText, which is what lets
  // each value's height be computed once.
  list->setFixedWidth(kListWidth);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  QFont keyFont = font();
  keyFont.setWeight(QFont::DemiBold);
  for (const QString& key : _keys) {
    auto* item = new QWidget(list);
    auto* itemLayout = new QVBoxLayout(item);
    itemLayout->setContentsMargins(0, 6, 0, 6);
    itemLayout->setSpacing(4);
    auto* keyLabel = new QLabel(key, item);
    keyLabel->setObjectName(QStringLiteral("recordDetailsKey"));
    keyLabel->setTextFormat(Qt::PlainText);
    keyLabel->setFont(keyFont);
    itemLayout->addWidget(keyLabel);
    const Cell value = entry(r, key);
    QWidget* valueWidget = nullptr;
    if (value.isSubquery()) {
      auto* tile = new SubqueryTile(_record, value.table(), item);
      connect(tile, &SubqueryTile::expandedChanged, this, &RecordDetailsContent::_contentResized);
      valueWidget = tile;
    } else {
      // Values come from the org: plain text, never markup.
      valueWidget = new ValueText(valueText(value), kListWidth, item);
    }
    itemLayout->addWidget(valueWidget);
    // Pairs each key with its widget in list order, for valueWidget() and tiles(); keys are
    // already unique.
    _values.append({key, valueWidget});
    rows->addWidget(item);
  }

  auto* scroll = new DialogScrollArea(list);
  _scroll = scroll;
  scroll->setObjectName(QStringLiteral("recordDetailsScroll"));
  // No horizontal scrolling: values wrap within the fixed list width instead.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);

  auto* copyButton = new QPushButton(icons::icon(QStringLiteral("content_copy"), theme::primary, 18),
                                     QStringLiteral("Copy"));
  copyButton->setObjectName(QStringLiteral("recordDetailsCopy"));
  theme::setButtonRole(copyButton, theme::ButtonRole::text);
  auto* closeButton = dialogCloseButton(QStringLiteral("Close"));
  closeButton->setObjectName(QStringLiteral("recordDetailsClose"));
  connect(copyButton, &QPushButton::clicked, this, &RecordDetailsContent::copy);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(dialogCard(QStringLiteral("Record details"), scroll, {copyButton, closeButton}));
}

void RecordDetailsContent::_contentResized() {
  // The scroll area's wanted height follows its list, which Qt does not
  // pass on by itself; the card is placed again once the layouts settled.
  if (_scroll) _scroll->updateGeometry();
  // Deferred to the event loop so the layouts are settled first; with `this` as the context, the
  // call is dropped if the content is destroyed before it runs.
  QTimer::singleShot(0, this, [this] { refitDialog(this); });
}

QWidget* RecordDetailsContent::valueWidget(const QString& key) const {
  // A linear search that returns nullptr for a key that is not listed.
  for (const auto& [k, w] : _values)
    if (k == key) return w;
  return nullptr;
}

QList<SubqueryTile*> RecordDetailsContent::tiles() const {
  QList<SubqueryTile*> out;
  for (const auto& [k, w] : _values) {
    Q_UNUSED(k);
    // Only subquery values have tiles; all other values are ValueText widgets and are skipped.
    if (auto* tile = qobject_cast<SubqueryTile*>(w)) out.append(tile);
  }
  return out;
}

void RecordDetailsContent::copy() {
  // Setting the text is synchronous here; the confirmation shows only while
  // the dialog is still on screen.
  QGuiApplication::clipboard()->setText(_copyText);
  if (isVisible()) showSnackBar(this, QStringLiteral("Copied to clipboard"), kSnackBarDefaultMs);
}

QCoro::Task<> showRecordDetails(QWidget* context, QStringList columns, Row record) {
  // Without a context widget, no dialog is shown.
  if (!context) co_return;
  auto* content = new RecordDetailsContent(std::move(columns), std::move(record));
  DialogOptions options;
  // The 520-px list plus the card's own insets and a scroll bar.
  options.maxWidth = content->sizeHint().width();
  options.objectName = QStringLiteral("recordDetailsDialog");
  // Suspends until the dialog is closed.
  co_await showDialog(context, content, std::move(options));
}

}  // namespace tavrel
