#pragma once
// Text of the star diagram: the four text kinds it shows and how they are
// measured. Layout and painting measure through one interface so that every
// box, pill and button agrees with the text drawn in it; tests substitute a
// fixed-width measurer.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QPainter;
class QPointF;

namespace tavrel {

enum class StarTextRole {
  edgeLabel,      // bold, one size above small body text
  nodeTitle,      // bold medium title
  nodeLines,      // small body text, 1.2 line height
  selfLoopLabel,  // semi-bold small body text
};

// Measures `text` wrapped at `maxWidth` and cut after `maxLines` lines. The
// width is that of the longest paragraph, at most `maxWidth`.
class StarTextMeasurer {
 public:
  virtual ~StarTextMeasurer() = default;
  virtual QSizeF measure(const QString& text, StarTextRole role, qreal maxWidth, int maxLines) const = 0;
};

// The real measurer: pixel-sized fonts laid out with QTextLayout, so a
// screen and an exported image of the same diagram measure alike.
class QtStarTextMeasurer : public StarTextMeasurer {
 public:
  QSizeF measure(const QString& text, StarTextRole role, qreal maxWidth, int maxLines) const override;

  static QFont font(StarTextRole role);
  // The lines as they are shown: wrapped, cut after maxLines and, when text
  // was cut, the last one ended with "…".
  static QStringList visibleLines(const QString& text, StarTextRole role, qreal maxWidth, int maxLines);
  // Draws the text with its top-left corner at `topLeft`, lines left-aligned.
  static void draw(QPainter& painter, const QString& text, StarTextRole role, qreal maxWidth, int maxLines,
                   const QPointF& topLeft, const QColor& color);
};

// Measures through another measurer once per distinct text and limits, so a
// diagram laid out again for a new canvas does not measure its texts again.
// For one thread; what it measured may go on in another thread's measurer.
class RememberingStarTextMeasurer : public StarTextMeasurer {
  struct Key {
    QString text;
    StarTextRole role;
    qreal maxWidth;
    int maxLines;
    bool operator==(const Key&) const = default;
  };
  friend size_t qHash(const Key& key, size_t seed) {
    return qHashMulti(seed, key.text, static_cast<int>(key.role), key.maxWidth, key.maxLines);
  }

 public:
  using Sizes = QHash<Key, QSizeF>;

  explicit RememberingStarTextMeasurer(const StarTextMeasurer& measurer, Sizes known = {})
      : _measurer(measurer), _sizes(std::move(known)) {}
  QSizeF measure(const QString& text, StarTextRole role, qreal maxWidth, int maxLines) const override;
  const Sizes& sizes() const { return _sizes; }

 private:
  const StarTextMeasurer& _measurer;
  mutable Sizes _sizes;
};

}  // namespace tavrel
