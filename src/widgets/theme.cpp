#include "widgets/theme.h"

#include "look/icons.h"

#include <QApplication>
#include <QWidget>

namespace tavrel::theme {

QPalette palette() {
  QPalette p;
  p.setColor(QPalette::Window, surface);
  p.setColor(QPalette::WindowText, onSurface);
  p.setColor(QPalette::Base, surfaceContainerLowest);
  p.setColor(QPalette::AlternateBase, surfaceContainerLow);
  p.setColor(QPalette::Text, onSurface);
  p.setColor(QPalette::PlaceholderText, onSurfaceVariant);
  p.setColor(QPalette::Button, surfaceContainerLow);
  p.setColor(QPalette::ButtonText, primary);
  p.setColor(QPalette::Highlight, primaryContainer);
  p.setColor(QPalette::HighlightedText, onPrimaryContainer);
  p.setColor(QPalette::ToolTipBase, inverseSurface);
  p.setColor(QPalette::ToolTipText, inverseOnSurface);
  p.setColor(QPalette::Link, primary);
  p.setColor(QPalette::Mid, outlineVariant);
  p.setColor(QPalette::Dark, outline);
  p.setColor(QPalette::Disabled, QPalette::Text, disabledContent);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledContent);
  p.setColor(QPalette::Disabled, QPalette::WindowText, disabledContent);
  return p;
}

QString styleSheet() {
  // Roles only; widgets pick a look with an objectName or a dynamic property.
  const QString roles = QStringLiteral(R"(
QToolTip { color: %1; background-color: %2; border: none; padding: 4px 8px; border-radius: 4px; }
QPushButton[role="filled"] { background-color: %3; color: %4; border: none; border-radius: 20px; padding: 8px 24px; }
QPushButton[role="filled"]:disabled { background-color: %5; color: %6; }
QPushButton[role="text"] { background: transparent; color: %3; border: none; padding: 8px 12px; }
QPushButton[role="text"]:disabled { color: %6; }
QPushButton[role="outlined"] { background: transparent; color: %3; border: 1px solid %7; border-radius: 20px; padding: 8px 24px; }
QLabel[role="error"] { color: %8; }
)")
                            .arg(inverseOnSurface.name(), inverseSurface.name(), primary.name(), onPrimary.name(),
                                 surfaceContainerHighest.name(), cssRgba(onSurface, kDisabledOpacity),
                                 outline.name(), error.name());
  // The toolbars' boxes are rules here rather than sheets of their own: Qt
  // polishes a widget with a sheet again, with all it holds, each time it
  // moves to another parent.
  const QString toolbars =
      cardStyle(QStringLiteral("QFrame[toolbarRole=\"group\"]"), surface.name(), cssRgba(outlineVariant, 0.35), 10) +
      u'\n' +
      roundedFillStyle(QStringLiteral("QFrame[toolbarRole=\"strip\"]"), surfaceContainerHighest.name(), 12) + u'\n';
  return roles + toolbars;
}

void apply(QApplication& app) {
  app.setPalette(palette());
  app.setStyleSheet(styleSheet());
  icons::loadFont();
}

QString cssRgba(const QColor& color, double opacity) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(QString::number(opacity, 'f', 2));
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, color);
  widget->setPalette(p);
}

void setFontRole(QWidget* widget, FontRole role, QFont::Weight weight) {
  int pixels = kBodySmallPx;
  switch (role) {
    case FontRole::titleMedium: pixels = kTitleMediumPx; break;
    case FontRole::titleSmall: pixels = kTitleSmallPx; break;
    case FontRole::bodySmall: pixels = kBodySmallPx; break;
  }
  QFont font = widget->font();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  widget->setFont(font);
}

QString cardStyle(const QString& selector, const QString& background, const QString& border, int radius) {
  return QStringLiteral("%1 { background-color: %2; border: 1px solid %3; border-radius: %4px; }")
      .arg(selector, background, border, QString::number(radius));
}

QString roundedFillStyle(const QString& selector, const QString& background, int radius) {
  return QStringLiteral("%1 { background-color: %2; border-radius: %3px; }")
      .arg(selector, background, QString::number(radius));
}

QString outlinedFieldStyle(const QString& selector) {
  return QStringLiteral("%1 { border: 1px solid %2; border-radius: 4px; }").arg(selector, outline.name());
}

QString dividerStyle(const QString& color) { return QStringLiteral("background-color: %1;").arg(color); }

QString menuButtonStyle() {
  return QStringLiteral("QToolButton { padding: 8px; } QToolButton::menu-indicator { image: none; }");
}

QString menuItemStyle() { return QStringLiteral("QMenu::item { min-height: 48px; padding: 0 16px 0 12px; }"); }

QString bareEditorStyle() { return QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"); }

}  // namespace tavrel::theme
