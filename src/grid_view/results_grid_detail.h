#pragma once
// What the results grid's header, body and grid share: their measures and
// the way they call the caller's actions. Private to the grid's sources.
#include <utility>

namespace tavrel {

inline constexpr int kHeaderHeight = 36;
inline constexpr int kCellPadding = 8;
inline constexpr int kHandleWidth = 10;
inline constexpr int kFilterButton = 32;
inline constexpr int kExpandButton = 28;
inline constexpr int kLongPressMs = 500;

// Calls an action on a copy, so a caller that replaces our parameters from
// inside it cannot pull the function out from under itself.
template <typename F, typename... A>
void invoke(const F& f, A&&... args) {
  if (!f) return;
  const F copy = f;
  copy(std::forward<A>(args)...);
}

}  // namespace tavrel
