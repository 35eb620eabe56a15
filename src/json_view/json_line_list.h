#pragma once
// The tree viewer's virtual list of lines.
#include "json_tree/json_lines.h"
#include "json_tree/json_open_paths.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QString>

class QVariantAnimation;

namespace tavrel {

namespace json_viewer {

// The viewer's body text at `px` pixels: the list and the search bar above
// it draw with it.
QFont bodyFont(int px, int weight = QFont::Normal);

}  // namespace json_viewer

// The virtual list of lines: paints only the lines in view, no widget per
// line. Heights follow the wrapped text and are kept per line.
class JsonLineList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit JsonLineList(QWidget* parent = nullptr);

  // The widths lines are laid out in, for work on the pool that measures
  // them: a list taller than its viewport shows the vertical scroll bar,
  // which makes the viewport narrower.
  struct LayoutWidths {
    int withoutBar = -1;
    int withBar = -1;
    qint64 viewportHeight = 0;
    qint64 shortestLine = 1;
    // With the bar when the lines, even at their shortest, overflow the viewport.
    int forLines(size_t lines) const {
      return static_cast<qint64>(lines) * shortestLine > viewportHeight ? withBar : withoutBar;
    }
  };
  LayoutWidths layoutWidths() const;
  // `tops` may come measured already, for the width given with them: the
  // viewport's, with or without the vertical scroll bar.
  void setLines(const json_viewer::JsonLines* lines, const json_viewer::JsonOpenPaths* open, const QString& query,
                const QString& currentPath, json_viewer::LineTops tops = {}, int topsWidth = -1);
  // Frames another line as the current match; no new layout.
  void setCurrentPath(const QString& path);
  const json_viewer::JsonLineMetrics& metrics() const { return _metrics; }
  int lineCount() const;
  // Top of a line in content coordinates; -1 when out of range.
  qint64 lineTop(int index) const;
  int lineHeight(int index) const;
  int lineAt(int viewportY) const;
  int scrollOffset() const;
  int maxScrollOffset() const;
  void jumpTo(int offset);
  // Animated scroll so that the line stands a fifth of the way down.
  void revealLine(int index);
  bool isAnimating() const;

 Q_SIGNALS:
  void lineTapped(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void _relayout();
  bool _isContainerLine(int index) const;
  void _updateScrollBar();

  const json_viewer::JsonLines* _lines = nullptr;
  const json_viewer::JsonOpenPaths* _open = nullptr;
  QString _query;
  QString _currentPath;
  json_viewer::LineTops _tops;  // size lines + 1
  int _layoutWidth = -1;
  int _pressed = -1;
  int _hover = -1;
  QVariantAnimation* _animation = nullptr;
  json_viewer::JsonLineMetrics _metrics;
};

}  // namespace tavrel
