#include "widgets/theme.h"

#include "look/icons.h"

#include <QApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOption>
#include <QWidget>
#include <algorithm>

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

// The raised push button: a pill of surfaceContainerLow on a light shadow,
// primary text, and the state layers of the theme over it.
namespace raised {

constexpr int kHeight = 40;
constexpr int kPaddingX = 24;
constexpr int kPaddingXBesideIcon = 16;  // on the icon's side
constexpr int kIconGap = 8;
constexpr int kFocusRingWidth = 2;
// Room round the pill for its shadow, which falls mostly below it.
constexpr QMargins kShadowRoom{1, 1, 1, 2};

// What a push button shows, in the order drawn from the left.
struct Content {
  QSize icon{0, 0};  // empty without an icon
  int textWidth = 0;
  int width() const { return icon.width() + (icon.isEmpty() || textWidth == 0 ? 0 : kIconGap) + textWidth; }
  int paddingLeft() const { return icon.isEmpty() ? kPaddingX : kPaddingXBesideIcon; }
};

Content contentOf(const QStyleOptionButton& button) {
  Content c;
  if (!button.icon.isNull()) c.icon = button.iconSize;
  if (!button.text.isEmpty()) c.textWidth = button.fontMetrics.size(Qt::TextShowMnemonic, button.text).width();
  return c;
}

QSize sizeFor(const QStyleOptionButton& button) {
  const Content c = contentOf(button);
  const int height = std::max({kHeight, button.fontMetrics.height(), c.icon.height()});
  return QSize(c.paddingLeft() + c.width() + kPaddingX, height).grownBy(kShadowRoom);
}

// A push button of the application's own: the sheets of setButtonRole, and
// flat or command-link buttons, bring a look of their own.
bool isRaised(const QStyleOption* option, const QWidget* widget) {
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
  return button && !(button->features & (QStyleOptionButton::Flat | QStyleOptionButton::CommandLinkButton)) &&
         qobject_cast<const QPushButton*>(widget);
}

void draw(const QStyleOptionButton& button, QPainter* painter) {
  const bool enabled = button.state & QStyle::State_Enabled;
  const QRectF pill = QRectF(button.rect.marginsRemoved(kShadowRoom));
  const qreal radius = pill.height() / 2;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  if (enabled) {
    // A soft edge all round and a darker one below; a little more under the
    // pointer, as the button rises to meet it.
    const bool hovered = (button.state & QStyle::State_MouseOver) && !(button.state & QStyle::State_Sunken);
    painter->setBrush(withAlpha(shadow, hovered ? 0.10 : 0.06));
    painter->drawRoundedRect(pill.adjusted(-1, -0.5, 1, 2), radius + 1, radius + 1);
    painter->setBrush(withAlpha(shadow, hovered ? 0.20 : 0.16));
    painter->drawRoundedRect(pill.translated(0, 1), radius, radius);
    painter->setBrush(surfaceContainerLow);
    painter->drawRoundedRect(pill, radius, radius);
    // The focus shows once the keyboard moves it: a click leaves the focus
    // on the button, and the button would look hovered long after.
    const bool keyboardFocus =
        (button.state & QStyle::State_HasFocus) && (button.state & QStyle::State_KeyboardFocusChange);
    qreal layer = 0;
    if (button.state & QStyle::State_Sunken)
      layer = kPressOpacity;
    else if (button.state & QStyle::State_MouseOver)
      layer = kHoverOpacity;
    else if (keyboardFocus)
      layer = kFocusOpacity;
    if (layer > 0) {
      painter->setBrush(withAlpha(primary, layer));
      painter->drawRoundedRect(pill, radius, radius);
    }
    if (keyboardFocus) {
      const qreal inset = kFocusRingWidth / 2.0;
      painter->setPen(QPen(primary, kFocusRingWidth));
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(pill.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
      painter->setPen(Qt::NoPen);
    }
  } else {
    painter->setBrush(withAlpha(onSurface, kDisabledContainerOpacity));
    painter->drawRoundedRect(pill, radius, radius);
  }

  // The icon and the text side by side, in the middle of the pill.
  const Content c = contentOf(button);
  const QRect inner = pill.toAlignedRect().adjusted(c.paddingLeft(), 0, -kPaddingX, 0);
  int x = inner.left() + std::max(0, (inner.width() - c.width()) / 2);
  if (!c.icon.isEmpty()) {
    const QPixmap pixmap = button.icon.pixmap(c.icon, painter->device()->devicePixelRatio(),
                                              enabled ? QIcon::Normal : QIcon::Disabled);
    painter->drawPixmap(QRect(QPoint(x, inner.center().y() - c.icon.height() / 2 + 1), c.icon), pixmap);
    x += c.icon.width() + kIconGap;
  }
  if (c.textWidth > 0) {
    const QRect text(x, inner.top(), std::max(0, inner.right() + 1 - x), inner.height());
    painter->setPen(enabled ? primary : disabledContent);
    // Cut short only when narrower than the button asked for.
    const QString shown = c.textWidth <= text.width()
                              ? button.text
                              : button.fontMetrics.elidedText(button.text, Qt::ElideRight, text.width(),
                                                              Qt::TextShowMnemonic);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, shown);
  }
  painter->restore();
}

}  // namespace raised

// The application's own style: the platform's, with the theme's tooltip
// (padded, without a border) and raised push buttons. The rest of the look is
// in palettes, per-widget sheets and widgets that paint themselves: an
// application-wide style sheet would route every widget's polish and paint
// through Qt's style-sheet style.
class AppStyle final : public QProxyStyle {
 public:
  static constexpr int kTipPaddingX = 8;
  static constexpr int kTipPaddingY = 4;

  void polish(QWidget* widget) override {
    QProxyStyle::polish(widget);
    // Its look follows the pointer.
    if (qobject_cast<QPushButton*>(widget)) widget->setAttribute(Qt::WA_Hover);
  }
  using QProxyStyle::polish;

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                         const QWidget* widget) const override {
    if (type == CT_PushButton && raised::isRaised(option, widget))
      return raised::sizeFor(*qstyleoption_cast<const QStyleOptionButton*>(option));
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_PushButton && raised::isRaised(option, widget)) {
      raised::draw(*qstyleoption_cast<const QStyleOptionButton*>(option), painter);
      return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }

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

void makeBareScrollArea(QScrollArea* area) {
  area->setFrameShape(QFrame::NoFrame);
  area->viewport()->setAutoFillBackground(false);
  if (QWidget* content = area->widget()) content->setAutoFillBackground(false);
}

void makeBareEditor(QPlainTextEdit* editor) {
  editor->setFrameShape(QFrame::NoFrame);
  QPalette p = editor->palette();
  p.setColor(QPalette::Base, Qt::transparent);
  editor->setPalette(p);
}

}  // namespace tavrel::theme
