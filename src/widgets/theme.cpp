#include "widgets/theme.h"

#include "look/icons.h"

#include <QApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOption>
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

namespace {

// The application's own style: the platform's, with the theme's tooltip
// (padded, without a border). The rest of the look is in palettes, per-widget sheets
// and widgets that paint themselves: an application-wide style sheet would
// route every widget's polish and paint through Qt's style-sheet style.
class AppStyle final : public QProxyStyle {
 public:
  static constexpr int kTipPaddingX = 8;
  static constexpr int kTipPaddingY = 4;

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    // The tooltip label's margin is this plus one, on every side.
    if (metric == PM_ToolTipLabelFrameWidth) return kTipPaddingX;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

  QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override {
    if ((element == SE_ShapedFrameContents || element == SE_FrameContents) && isTip(widget))
      return option->rect.adjusted(kTipPaddingX, kTipPaddingY, -kTipPaddingX, -kTipPaddingY);
    return QProxyStyle::subElementRect(element, option, widget);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // A plain box, without the platform's border.
    if (element == PE_PanelTipLabel) {
      painter->fillRect(option->rect, option->palette.toolTipBase());
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

 private:
  static bool isTip(const QWidget* widget) { return widget && widget->windowType() == Qt::ToolTip; }
};

QString buttonSheet(ButtonRole role) {
  switch (role) {
    case ButtonRole::filled:
      return QStringLiteral(
                 "QPushButton { background-color: %1; color: %2; border: none; border-radius: 20px; "
                 "padding: 8px 24px; }\n"
                 "QPushButton:disabled { background-color: %3; color: %4; }")
          .arg(primary.name(), onPrimary.name(), surfaceContainerHighest.name(), cssRgba(onSurface, kDisabledOpacity));
    case ButtonRole::text:
      return QStringLiteral(
                 "QPushButton { background: transparent; color: %1; border: none; padding: 8px 12px; }\n"
                 "QPushButton:disabled { color: %2; }")
          .arg(primary.name(), cssRgba(onSurface, kDisabledOpacity));
  }
  return {};
}

}  // namespace

void setButtonRole(QPushButton* button, ButtonRole role) {
  static const QString filled = buttonSheet(ButtonRole::filled);
  static const QString text = buttonSheet(ButtonRole::text);
  button->setStyleSheet(role == ButtonRole::filled ? filled : text);
}

void apply(QApplication& app) {
  app.setStyle(new AppStyle);
  app.setPalette(palette());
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

QString dividerStyle(const QString& color) { return QStringLiteral("background-color: %1;").arg(color); }

QString menuButtonStyle() {
  return QStringLiteral("QToolButton { padding: 8px; } QToolButton::menu-indicator { image: none; }");
}

QString menuItemStyle() { return QStringLiteral("QMenu::item { min-height: 48px; padding: 0 16px 0 12px; }"); }

QString outlinedFieldStyle(const QString& selector) {
  return QStringLiteral("%1 { border: 1px solid %2; border-radius: 4px; }").arg(selector, outline.name());
}

void makeBareEditor(QPlainTextEdit* editor) {
  editor->setFrameShape(QFrame::NoFrame);
  QPalette p = editor->palette();
  p.setColor(QPalette::Base, Qt::transparent);
  editor->setPalette(p);
}

}  // namespace tavrel::theme
