#pragma once
// The colour roles of the one theme: Material 3 light scheme from the seed
// colour #2196F3. Widget-free, so that the engine paints and colours text
// in them too; the widgets' palette and style sheet are in widgets/theme.h.
#include <QColor>

namespace tavrel::theme {

inline const QColor primary{0x36, 0x61, 0x8e};
inline const QColor onPrimary{0xff, 0xff, 0xff};
inline const QColor primaryContainer{0xd1, 0xe4, 0xff};
inline const QColor onPrimaryContainer{0x19, 0x49, 0x75};
inline const QColor secondary{0x53, 0x5f, 0x70};
inline const QColor onSecondary{0xff, 0xff, 0xff};
inline const QColor secondaryContainer{0xd7, 0xe3, 0xf7};
inline const QColor onSecondaryContainer{0x3b, 0x48, 0x58};
inline const QColor tertiary{0x6b, 0x57, 0x78};
inline const QColor onTertiary{0xff, 0xff, 0xff};
inline const QColor tertiaryContainer{0xf2, 0xda, 0xff};
inline const QColor onTertiaryContainer{0x52, 0x3f, 0x5f};
inline const QColor error{0xba, 0x1a, 0x1a};
inline const QColor onError{0xff, 0xff, 0xff};
inline const QColor errorContainer{0xff, 0xda, 0xd6};
inline const QColor onErrorContainer{0x93, 0x00, 0x0a};
inline const QColor surface{0xf8, 0xf9, 0xff};
inline const QColor onSurface{0x19, 0x1c, 0x20};
inline const QColor surfaceVariant{0xdf, 0xe2, 0xeb};
inline const QColor onSurfaceVariant{0x43, 0x47, 0x4e};
inline const QColor surfaceContainerLowest{0xff, 0xff, 0xff};
inline const QColor surfaceContainerLow{0xf2, 0xf3, 0xfa};
inline const QColor surfaceContainer{0xec, 0xee, 0xf4};
inline const QColor surfaceContainerHigh{0xe6, 0xe8, 0xee};
inline const QColor surfaceContainerHighest{0xe1, 0xe2, 0xe8};
inline const QColor outline{0x73, 0x77, 0x7f};
inline const QColor outlineVariant{0xc3, 0xc7, 0xcf};
inline const QColor inverseSurface{0x2e, 0x31, 0x35};
inline const QColor inverseOnSurface{0xef, 0xf0, 0xf7};
inline const QColor inversePrimary{0xa0, 0xca, 0xfd};
inline const QColor shadow{0, 0, 0};
inline const QColor scrim{0, 0, 0};
inline const QColor surfaceTint{0x36, 0x61, 0x8e};

// `color` at `opacity` (0..1): how a role is laid over what lies beneath.
inline QColor withAlpha(QColor color, qreal opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

}  // namespace tavrel::theme
