/*
 * Builds the toolbars' parts: fixed-size icon buttons, bordered groups of controls laid out in a
 * row, and a rounded strip whose FlowLayout wraps its items onto new lines. Groups and strips are
 * BoxFrames that differ only in colours, radius and layout. setToolbarIconBusy swaps a button's
 * icon for a child Spinner and back again. Between those two calls it keeps the idle icon in a
 * dynamic property of the button.
 */
#include "widgets/toolbar_icon.h"

#include "look/icons.h"
#include "widgets/box_frame.h"
#include "widgets/flow_layout.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace tavrel {

QToolButton* toolbarIcon(const QString& icon, std::function<void()> action, const QString& tooltip,
                         QWidget* parent) {
  auto* button = new QToolButton(parent);
  // Both states of our own, so a disabled button always shows the disabled
  // colour whatever the style would derive.
  button->setIcon(icons::icon(icon, theme::onSurfaceVariant, theme::disabledContent, kToolbarIconSize));
  button->setIconSize(QSize(kToolbarIconSize, kToolbarIconSize));
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedSize(36, 36);
  if (action) {
    // The action is moved into the lambda, which lives as long as the button, the connection's
    // context; the clicked flag is dropped.
    QObject::connect(button, &QToolButton::clicked, button, [action = std::move(action)] { action(); });
  } else {
    button->setEnabled(false);
  }
  return button;
}

QFrame* toolbarGroup(const QList<QWidget*>& members, int leftPadding, int rightPadding) {
  // Created without a parent; it gets one when it is added to a layout or widget.
  auto* group = new BoxFrame(theme::surface, theme::withAlpha(theme::outlineVariant, 0.35), 10, nullptr);
  group->setObjectName(QStringLiteral("toolbarGroup"));
  group->setMinimumHeight(38);
  auto* row = new QHBoxLayout(group);
  // Inside the 1 px border.
  row->setContentsMargins(leftPadding + 1, 2, rightPadding + 1, 2);
  row->setSpacing(2);
  for (QWidget* member : members) row->addWidget(member, 0, Qt::AlignVCenter);
  return group;
}

QFrame* toolbarStrip(const QList<QWidget*>& items, QWidget* parent) {
  auto* strip = new BoxFrame(theme::surfaceContainerHighest, QColor(), 12, parent);
  strip->setObjectName(QStringLiteral("toolbarStrip"));
  auto* flow = new FlowLayout(strip, 8, 6);
  flow->setContentsMargins(6, 2, 6, 2);
  for (QWidget* item : items) flow->addWidget(item);
  return strip;
}

QToolButton* namedToolbarIcon(const char* objectName, const QString& icon, std::function<void()> action,
                              const QString& tooltip) {
  QToolButton* button = toolbarIcon(icon, std::move(action), tooltip);
  button->setObjectName(QString::fromLatin1(objectName));
  return button;
}

void setToolbarIconBusy(QToolButton* button, bool busy) {
  auto* spinner = button->findChild<Spinner*>(QStringLiteral("toolbarIconSpinner"));
  // Only the first busy call saves the icon and builds the spinner. Without this check, a repeated
  // call would save the empty icon over the real one.
  if (busy && !spinner) {
    button->setProperty("idleIcon", QVariant::fromValue(button->icon()));
    button->setIcon(QIcon());
    spinner = new Spinner(button);
    spinner->setObjectName(QStringLiteral("toolbarIconSpinner"));
    spinner->setFixedSize(kToolbarIconSize + 4, kToolbarIconSize + 4);
    // Centred once from the button's current size: the 36 px button and the 24 px spinner put it
    // at (6, 6).
    spinner->move((button->width() - spinner->width()) / 2, (button->height() - spinner->height()) / 2);
    // Clicks pass through the spinner to the button beneath, which is disabled while busy.
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner->show();
  } else if (!busy && spinner) {
    // The spinner animates on a timer: it exists only while the task runs.
    delete spinner;
    button->setIcon(button->property("idleIcon").value<QIcon>());
  }
  // Runs on every call, even when the spinner was already in the wanted state.
  button->setEnabled(!busy);
}

}  // namespace tavrel
