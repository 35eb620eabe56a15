#include "screens/apex/apex_code_editor.h"

#include "screens/workspace/workspace_controls.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

constexpr int kGutterRightPadding = 8;

QFont codeFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"), QStringLiteral("SF Mono"),
                    QStringLiteral("Menlo"), QStringLiteral("Monaco"), QStringLiteral("Roboto Mono"),
                    QStringLiteral("Liberation Mono"), QStringLiteral("Courier New"), QStringLiteral("monospace")});
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setPixelSize(ApexCodeEditor::kFontPixelSize);
  return font;
}

// The plain-text layout stacks rows at the font's own spacing and ignores
// block line heights. This one keeps its line breaking and stands every row
// on a fixed pitch, the glyphs centred in it. Every view of the document asks
// for a block's rectangle before it reads the block's rows, so placing the
// rows there covers painting, the caret, hit tests and scrolling.
class PitchedLayout : public QPlainTextDocumentLayout {
 public:
  PitchedLayout(QTextDocument* document, int pitch) : QPlainTextDocumentLayout(document), _pitch(pitch) {}

  QRectF blockBoundingRect(const QTextBlock& block) const override {
    QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
    QTextLayout* layout = block.layout();
    if (!block.isVisible() || !layout || layout->lineCount() == 0) return rect;
    for (int i = 0; i < layout->lineCount(); ++i) {
      QTextLine line = layout->lineAt(i);
      line.setPosition(QPointF(line.position().x(), i * _pitch + std::floor((_pitch - line.height()) / 2)));
    }
    const qreal below = block.next().isValid() ? 0.0 : document()->documentMargin();
    rect.setHeight(layout->lineCount() * _pitch + below);
    return rect;
  }

 private:
  int _pitch;
};

}  // namespace

// The number strip; it paints what the editor lays out.
class GutterArea : public QWidget {
 public:
  explicit GutterArea(ApexCodeEditor* editor) : QWidget(editor), _editor(editor) {
    setObjectName(QStringLiteral("apexGutter"));
  }
  QSize sizeHint() const override { return {_editor->gutterWidth(), 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override { _editor->_paintGutter(event); }

 private:
  ApexCodeEditor* _editor;
};

ApexCodeEditor::ApexCodeEditor(QWidget* parent) : QPlainTextEdit(parent), _gutter(nullptr) {
  setObjectName(QStringLiteral("apexEditor"));
  auto* text = new QTextDocument(this);
  text->setDocumentLayout(new PitchedLayout(text, linePitch()));
  setDocument(text);
  setFont(codeFont());
  // The hint is painted with the viewport's font and the text with the
  // document's, so the hint can stand in the body font.
  QFont hint = QApplication::font();
  hint.setPixelSize(kFontPixelSize);
  viewport()->setFont(hint);
  styleWorkspaceEditor(this, QStringLiteral("System.debug('Hello');"));
  // The spacing scrolls with the text, so the first number and the first row
  // stand the same distance below the box's top.
  document()->setDocumentMargin(kInnerSpacing);

  _gutter = new GutterArea(this);
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { _updateGutterWidth(); });
  connect(this, &QPlainTextEdit::updateRequest, this, &ApexCodeEditor::_updateGutter);
  _updateGutterWidth();
  setFixedHeight(boxHeight());
}

int ApexCodeEditor::gutterWidthForLineCount(qint64 lines) {
  int digits = 1;
  for (qint64 n = lines; n >= 10; n /= 10) ++digits;
  return 18 + 10 * std::clamp(digits, 1, 6);
}

int ApexCodeEditor::gutterWidth() const {
  // The block count is the line count of the plain text, without copying it.
  return gutterWidthForLineCount(blockCount());
}

int ApexCodeEditor::linePitch() { return qRound(kLineHeightFactor * kFontPixelSize); }

int ApexCodeEditor::boxHeight() const { return kVisibleLines * linePitch() + 2 * kInnerSpacing; }

// ---- gutter -----------------------------------------------------------------

void ApexCodeEditor::_updateGutterWidth() { setViewportMargins(gutterWidth(), 0, 0, 0); }

void ApexCodeEditor::_updateGutter(const QRect& rect, int dy) {
  if (dy) _gutter->scroll(0, dy);
  else _gutter->update(0, rect.y(), _gutter->width(), rect.height());
  if (rect.contains(viewport()->rect())) _updateGutterWidth();
}

void ApexCodeEditor::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect area = contentsRect();
  _gutter->setGeometry(QRect(area.left(), area.top(), gutterWidth(), area.height()));
}

QList<ApexCodeEditor::GutterLabel> ApexCodeEditor::visibleGutterLabels() const {
  QList<GutterLabel> labels;
  const int width = gutterWidth() - kGutterRightPadding;
  const int bottom = viewport()->height();
  QTextBlock block = firstVisibleBlock();
  const QPointF offset = contentOffset();
  while (block.isValid()) {
    const QRectF box = blockBoundingGeometry(block).translated(offset);
    if (box.top() > bottom) break;
    if (block.isVisible() && box.bottom() >= 0) {
      // Level with the block's first row, wherever the layout put it.
      const QTextLayout* layout = block.layout();
      const QTextLine first = layout && layout->lineCount() > 0 ? layout->lineAt(0) : QTextLine();
      const qreal top = box.top() + (first.isValid() ? layout->position().y() + first.y() : 0.0);
      const qreal height = first.isValid() ? first.height() : QFontMetricsF(font()).lineSpacing();
      labels.append({block.blockNumber() + 1, QRect(0, qRound(top), width, qRound(height))});
    }
    block = block.next();
  }
  return labels;
}

void ApexCodeEditor::_paintGutter(QPaintEvent* event) {
  QPainter painter(_gutter);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = _gutter->rect();
  // Tinted, with the box's rounded corners on the left.
  QPainterPath shape;
  shape.addRoundedRect(area.adjusted(0, 0, 12, 0), 11, 11);
  painter.setClipRect(event->rect());
  painter.fillPath(shape.intersected([&] {
    QPainterPath clip;
    clip.addRect(area);
    return clip;
  }()), theme::withAlpha(theme::surfaceContainerHighest, 0.55));
  painter.setPen(theme::withAlpha(theme::outlineVariant, 0.35));
  painter.drawLine(QPointF(area.right() + 0.5, area.top()), QPointF(area.right() + 0.5, area.bottom()));

  painter.setFont(font());
  painter.setPen(theme::withAlpha(theme::onSurfaceVariant, 0.70));
  for (const GutterLabel& label : visibleGutterLabels()) {
    if (!label.rect.intersects(event->rect())) continue;
    painter.drawText(label.rect, Qt::AlignRight | Qt::AlignVCenter, QString::number(label.number));
  }
}

// ---- keys and indentation ---------------------------------------------------

void ApexCodeEditor::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const int key = event->key();
  if (key == Qt::Key_Tab && mods == Qt::NoModifier) {
    _insertIndent();
    event->accept();
    return;
  }
  if ((key == Qt::Key_Backtab || key == Qt::Key_Tab) && mods == Qt::ShiftModifier) {
    _applyUnindent();
    event->accept();
    return;
  }
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::ShiftModifier) {
    // A plain line break: the default would insert U+2028, which the org
    // does not read as one.
    QTextCursor cursor = textCursor();
    cursor.insertText(QStringLiteral("\n"));
    setTextCursor(cursor);
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void ApexCodeEditor::_insertIndent() {
  // A selection is replaced, not indented.
  QTextCursor cursor = textCursor();
  cursor.insertText(QStringLiteral("  "));
  setTextCursor(cursor);
}

std::optional<ApexCodeEditor::UnindentEdit> ApexCodeEditor::_unindent(const QString& text, int base, int extent) {
  if (text.isEmpty() || base < 0 || extent < 0) return std::nullopt;
  const int length = static_cast<int>(text.size());
  const int start = std::clamp(std::min(base, extent), 0, length);
  const int end = std::clamp(std::max(base, extent), 0, length);
  const auto lineStartOf = [&text](int offset) {
    return offset == 0 ? 0 : static_cast<int>(text.lastIndexOf(QLatin1Char('\n'), offset - 1)) + 1;
  };
  QList<int> starts;
  const int lastStart = lineStartOf(end);
  for (int line = lineStartOf(start);; line = static_cast<int>(text.indexOf(QLatin1Char('\n'), line)) + 1) {
    starts.append(line);
    if (line >= lastStart) break;
  }

  UnindentEdit edit;
  edit.text = text;
  int newStart = start;
  int newEnd = end;
  // Last line first, so the offsets of the lines before stay valid.
  for (auto it = starts.crbegin(); it != starts.crend(); ++it) {
    const int line = *it;
    if (line >= length) continue;
    int removed = 0;
    if (text.mid(line, 2) == QStringLiteral("  ")) removed = 2;
    else if (text[line] == QLatin1Char(' ') || text[line] == QLatin1Char('\t')) removed = 1;
    if (removed == 0) continue;
    edit.text.remove(line, removed);
    edit.removals.append({line, removed});
    // Only spans wholly before an offset move it.
    if (line + removed <= start) newStart -= removed;
    if (line + removed <= end) newEnd -= removed;
  }
  const int newLength = static_cast<int>(edit.text.size());
  edit.start = std::clamp(newStart, 0, newLength);
  edit.end = std::clamp(newEnd, 0, newLength);
  return edit;
}

void ApexCodeEditor::_applyUnindent() {
  const QTextCursor current = textCursor();
  const std::optional<UnindentEdit> edit = _unindent(toPlainText(), current.anchor(), current.position());
  if (!edit) return;
  // One undo step for all lines.
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  for (const auto& [offset, count] : edit->removals) {
    cursor.setPosition(offset);
    cursor.setPosition(offset + count, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  cursor.endEditBlock();
  QTextCursor selection(document());
  selection.setPosition(edit->start);
  selection.setPosition(edit->end, QTextCursor::KeepAnchor);
  setTextCursor(selection);
}

}  // namespace tavrel
