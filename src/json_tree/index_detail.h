#pragma once
// What the sources of the index and of the open paths share: the root's path
// and the passes over the nodes that run slice by slice on the thread pool.
#include "core/background.h"
#include "json_tree/json_document_index.h"

#include <QString>

#include <cstdint>

namespace tavrel::json_viewer {

inline const QString kRoot = QStringLiteral("root");
// Nodes a search pass takes on one thread at a time.
inline constexpr size_t kSearchSlice = 65536;

// Characters in the decimal text of n.
inline size_t decimalDigits(std::uint64_t n) {
  size_t d = 1;
  for (; n >= 10; n /= 10) ++d;
  return d;
}

// The nodes that `select(begin, end, take)` takes from each slice of
// [0, n), in order: each slice counts its own, then writes them at its
// place, so that the list is made at its size and filled in parallel.
template <typename Select>
void collectNodes(size_t n, NodeList& out, const Select& select) {
  out.clear();
  if (n == 0) return;
  std::vector<size_t> offsets((n + kSearchSlice - 1) / kSearchSlice + 1, 0);
  forSlices(
      n,
      [&](size_t begin, size_t end) {
        size_t count = 0;
        select(begin, end, [&count](int) { ++count; });
        offsets[begin / kSearchSlice + 1] = count;
      },
      kSearchSlice);
  for (size_t k = 1; k < offsets.size(); ++k) offsets[k] += offsets[k - 1];
  out.resize(offsets.back());
  forSlices(
      n,
      [&](size_t begin, size_t end) {
        size_t at = offsets[begin / kSearchSlice];
        select(begin, end, [&](int i) { out[static_cast<size_t>(at++)] = i; });
      },
      kSearchSlice);
}

}  // namespace tavrel::json_viewer
