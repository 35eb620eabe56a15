#pragma once
// The type scale of the one theme, in logical pixels: Material 3's roles that
// the app uses. Widget-free, so that the engine measures and paints text at
// the same sizes as the widgets.

namespace tavrel::theme {

inline constexpr int kTitleLargePx = 22;   // dialog titles, the app's name
inline constexpr int kTitleMediumPx = 16;  // card and section titles
inline constexpr int kTitleSmallPx = 14;   // one-line section titles, column headers
inline constexpr int kBodyLargePx = 16;    // list rows that stand alone
inline constexpr int kBodyMediumPx = 14;   // body text, editors
inline constexpr int kBodySmallPx = 12;    // field labels, hints, counters
inline constexpr int kLabelMediumPx = 12;  // navigation labels, cell badges
// Not a Material role: a title that shares its row with a close button.
inline constexpr int kCompactTitlePx = 18;

}  // namespace tavrel::theme
