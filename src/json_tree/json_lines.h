#pragma once
// The lines of the tree viewer: which nodes show, which match, and how tall
// each is in a given width. Measured off the UI thread as well, so no widget
// takes part; the list that paints them is json_view/json_line_list.h.
#include "json_tree/json_document_index.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavrel::json_viewer {

// Tops of the lines in content coordinates, one past the last included.
using LineTops = std::vector<qint64, UnsetAllocator<qint64>>;

// The lines of the viewer: which nodes are shown and which of them match.
struct JsonLines {
  std::shared_ptr<const JsonDocumentIndex> index;
  NodeList nodes;                      // one per visible line
  std::vector<std::uint8_t> hits;       // per node of the index; empty without a search
  bool keys = true;
  bool values = true;

  bool matches(int node) const {
    return !hits.empty() && hitMatches(hits[static_cast<size_t>(node)], keys, values);
  }
  bool emphasised(int node) const { return !hits.empty() && (hits[static_cast<size_t>(node)] & lineHit); }
};

// A line's box: the room above and below its text, and the slot before the
// text for a container's arrow.
inline constexpr int kVerticalPad = 6;
inline constexpr int kLeadSlot = 22;

// A node's text as its line shows it: the label, ": " and the preview.
QString nodeText(const JsonDocumentIndex& index, int node);
// The occurrences of `query` in a line's text, in bold in the primary colour.
QList<QTextLayout::FormatRange> emphasis(const QString& text, const QString& query);
// Lays the text out in `width`; gives the height taken.
qreal layoutText(QTextLayout& layout, qreal width);

// The font figures a line's height is measured with, so that a search on the
// thread pool lays its lines out as the list would.
struct JsonLineMetrics {
  QFont font;
  std::array<qreal, 128> asciiAdvance{};
  qreal boldFactor = 1.15;
  qreal singleLineHeight = 20;
  qreal maxAdvance = 20;

  int textWidth(int viewportWidth, int depth) const;
  int measure(const JsonDocumentIndex& index, int node, bool emphasised, const QString& query, int textWidth) const;
  LineTops tops(const JsonLines& lines, const QString& query, int viewportWidth,
                           const std::atomic_bool* cancel = nullptr) const;
};

// The visible lines as the tests and owners read them: each one made when asked for.
class JsonVisibleLines {
 public:
  explicit JsonVisibleLines(const JsonLines* lines) : _lines(lines) {}
  size_t size() const { return _lines->nodes.size(); }
  bool empty() const { return size() == 0; }
  JsonFlatNode operator[](size_t i) const;
  JsonFlatNode at(size_t i) const { return (*this)[i]; }

  class const_iterator {
   public:
    const_iterator(const JsonVisibleLines* owner, size_t i) : _owner(owner), _i(i) {}
    JsonFlatNode operator*() const { return (*_owner)[_i]; }
    const_iterator& operator++() {
      ++_i;
      return *this;
    }
    bool operator!=(const const_iterator& other) const { return _i != other._i; }
    bool operator==(const const_iterator& other) const { return _i == other._i; }

   private:
    const JsonVisibleLines* _owner;
    size_t _i;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  const JsonLines* _lines;
};

}  // namespace tavrel::json_viewer
