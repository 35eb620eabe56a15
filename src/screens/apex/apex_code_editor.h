#pragma once
// The Apex tab's code editor: a plain-text editor in a monospace font with a
// painted line-number gutter on its left. The numbers are drawn from the
// editor's own laid-out lines on every paint, so each stands beside the
// first row of its line at any length and scroll position, and the rows of
// a wrapped line's continuation stay blank. Tab and Shift+Tab indent and
// unindent by two spaces instead of moving the focus.
#include "look/type_scale.h"

#include <QList>
#include <QPlainTextEdit>
#include <QRect>
#include <QString>
#include <optional>
#include <utility>

namespace tavrel {

class ApexCodeEditor : public QPlainTextEdit {
  Q_OBJECT
 public:
  static constexpr int kVisibleLines = 14;
  static constexpr int kInnerSpacing = 12;  // on every side of the text
  static constexpr int kFontPixelSize = theme::kBodyMediumPx;
  static constexpr double kLineHeightFactor = 1.35;

  explicit ApexCodeEditor(QWidget* parent = nullptr);

  // One painted number, in the gutter's coordinates.
  struct GutterLabel {
    int number = 0;
    QRect rect;
  };
  // The numbers of the lines that stand in the view now.
  QList<GutterLabel> visibleGutterLabels() const;
  QWidget* gutter() const { return _gutter; }
  int gutterWidth() const;
  // 18 + 10 per decimal digit of the count, counted from 1 to 6 digits.
  static int gutterWidthForLineCount(qint64 lines);
  // Every row's height: the font size times the line-height factor, in whole
  // pixels so that rows stay on the pixel grid the scroll bar counts in.
  static int linePitch();
  // The fixed height: kVisibleLines rows and the spacing above and below.
  int boxHeight() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class GutterArea;

  // A pure unindent: the new text and the selection (forward), plus the
  // removed spans (offset, length) in the order to apply them.
  struct UnindentEdit {
    QString text;
    int start = 0;
    int end = 0;
    QList<std::pair<int, int>> removals;
  };

  // Every line from the one holding the selection's start to the one holding
  // its end (an end exactly at a line's start touches that line) loses two
  // leading spaces, else one leading space or tab. Nothing for an empty text.
  static std::optional<UnindentEdit> _unindent(const QString& text, int base, int extent);

  void _insertIndent();
  void _applyUnindent();
  void _paintGutter(QPaintEvent* event);
  void _updateGutterWidth();
  void _updateGutter(const QRect& rect, int dy);

  QWidget* _gutter;
};

}  // namespace tavrel
