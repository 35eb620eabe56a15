/*
 * Builds the parts of a workspace tab's top area, and provides one class that animates part of it.
 * buildWorkspaceTop returns raw pointers to a scroll area whose content column holds a title, an
 * edit-button row and an empty controls block. The caller fills blockLayout and sets the area's
 * height, which fitControlsHeight computes. ControlsFold drives the block's maximum height through
 * a QVariantAnimation and settles it as hidden or unlimited when a run ends. Each other helper
 * creates one configured widget under the parent it is given.
 */
#include "screens/workspace/workspace_controls.h"

#include "look/icons.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"
#include "widgets/box_frame.h"
#include "widgets/connection_picker.h"
#include "widgets/screen_title.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace tavrel {

QVBoxLayout* spacedRow(QBoxLayout* into, int top) {
  // The box takes into's parent widget at once, so it is styled in place. The box's layout is
  // returned, and its parentWidget() is the row to hide.
  auto* box = new QWidget(into->parentWidget());
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, top, 0, 0);
  layout->setSpacing(0);
  into->addWidget(box);
  return layout;
}

WorkspaceTop buildWorkspaceTop(const QString& prefix, const QString& title, const QString& editText,
                               int gapBelowEdit, QWidget* parent) {
  WorkspaceTop top;
  top.scroll = new QScrollArea(parent);
  top.scroll->setObjectName(prefix + QStringLiteral("ControlsScroll"));
  top.scroll->setWidgetResizable(true);
  top.scroll->setFrameShape(QFrame::NoFrame);
  top.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Fixed vertically: the area does not grow with its content, so its height must be set from
  // outside.
  top.scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  // In the scroll area while still empty: what goes in it is then made in
  // place instead of moving in with it.
  top.content = new QWidget;
  top.content->setObjectName(prefix + QStringLiteral("Controls"));
  top.scroll->setWidget(top.content);
  auto* column = new QVBoxLayout(top.content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new ScreenTitle(title, top.content));
  column->addSpacing(10);

  top.editRow = new QWidget(top.content);
  top.editButton = new QPushButton(icons::icon(QStringLiteral("edit"), theme::onPrimary, 18), editText, top.editRow);
  theme::setButtonRole(top.editButton, theme::ButtonRole::filled);
  top.editButton->setCursor(Qt::PointingHandCursor);
  auto* editRowLayout = new QVBoxLayout(top.editRow);
  // The gap below the edit button is its row's bottom margin, so hiding editRow removes the gap
  // too.
  editRowLayout->setContentsMargins(0, 0, 0, gapBelowEdit);
  editRowLayout->addWidget(top.editButton);
  column->addWidget(top.editRow);

  top.block = new QWidget(top.content);
  top.block->setObjectName(prefix + QStringLiteral("ControlsBlock"));
  top.blockLayout = new QVBoxLayout(top.block);
  // 4 px above the first control, separating it from the edit row.
  top.blockLayout->setContentsMargins(0, 4, 0, 0);
  top.blockLayout->setSpacing(0);
  column->addWidget(top.block);
  return top;
}

QPushButton* foldButton(const QString& text, const QString& objectName, QWidget* parent) {
  auto* button = new QPushButton(icons::icon(QStringLiteral("expand_less"), theme::primary, 18), text, parent);
  button->setObjectName(objectName);
  theme::setButtonRole(button, theme::ButtonRole::text);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QLabel* statusLine(const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  // Plain text, so a status is never read as rich text; it wraps rather than widening the column.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

QFrame* editorFrame(const QString& objectName, int inset, QWidget* parent) {
  auto* box = new BoxFrame(theme::surfaceContainerLowest, theme::withAlpha(theme::outlineVariant, 0.55), 12, parent);
  box->setObjectName(objectName);
  auto* layout = new QVBoxLayout(box);
  // Inside the 1 px border.
  layout->setContentsMargins(inset + 1, inset + 1, inset + 1, inset + 1);
  return box;
}

void styleWorkspaceEditor(QPlainTextEdit* editor, const QString& hint) {
  theme::makeBareEditor(editor);
  editor->setPlaceholderText(hint);
  editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor->setTabChangesFocus(false);
  QPalette palette = editor->palette();
  palette.setColor(QPalette::PlaceholderText, theme::withAlpha(theme::onSurface, 0.38));
  editor->setPalette(palette);
}

QFrame* connectionField(QWidget* parent, const std::function<ConnectionPicker*(QWidget* field)>& makePicker) {
  auto* field = new BoxFrame(QColor(), theme::outline, 4, parent);
  field->setObjectName(QStringLiteral("connectionField"));
  auto* layout = new QVBoxLayout(field);
  // Inside the 1 px outline.
  layout->setContentsMargins(13, 5, 13, 7);
  layout->setSpacing(2);
  auto* label = new QLabel(QStringLiteral("Connection"), field);
  label->setObjectName(QStringLiteral("connectionFieldLabel"));
  QFont small = label->font();
  small.setPixelSize(theme::kBodySmallPx);
  label->setFont(small);
  theme::setTextColor(label, theme::onSurfaceVariant);
  ConnectionPicker* picker = makePicker(field);
  // Frameless, so only the outer outline shows. The combo sizes to at least 8 characters plus its
  // icon instead of to the longest entry.
  picker->comboBox()->setFrame(false);
  picker->comboBox()->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  picker->comboBox()->setMinimumContentsLength(8);
  layout->addWidget(label);
  layout->addWidget(picker);
  return field;
}

QString activeConnectionStatusText(const ConnectionsController& connections, const AuthController& auth) {
  // Checked in order: no active connection first, then signed in with tokens. Authenticated
  // without tokens still reads as not connected.
  if (!connections.active()) return QStringLiteral("No active connection selected. Add one in Connections.");
  if (auth.status == AuthStatus::authenticated && auth.tokens)
    return QStringLiteral("Connected: ") + auth.tokens->instanceUrl;
  return QStringLiteral("Not connected. Log in for this connection in Connections.");
}

ControlsFold::ControlsFold(QWidget* block, int durationMs, QObject* parent)
    : QObject(parent), _block(block), _animation(new QVariantAnimation(this)) {
  _animation->setDuration(durationMs);
  _animation->setEasingCurve(QEasingCurve::InOutCubic);
  connect(_animation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { _block->setMaximumHeight(value.toInt()); });
  connect(_animation, &QVariantAnimation::finished, this, [this] {
    // _shown already holds the target state here, since setShown sets it before starting the run.
    if (_shown) {
      _block->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
      _block->setVisible(false);
    }
    Q_EMIT finished();
  });
}

bool ControlsFold::isAnimating() const { return _animation->state() == QAbstractAnimation::Running; }

void ControlsFold::stop() { _animation->stop(); }

void ControlsFold::setShown(bool show, bool animate, int fullHeight) {
  // A repeated request for the current state does nothing, even while an animation is still
  // running toward it.
  if (show == _shown) return;
  _shown = show;
  // A run in the other direction is stopped first; stop does not emit finished, so that run's end
  // handling is skipped.
  _animation->stop();
  if (!animate) {
    // Without animation the cap is lifted in both directions, so a later show starts from
    // unlimited.
    _block->setMaximumHeight(QWIDGETSIZE_MAX);
    _block->setVisible(show);
    return;
  }
  if (show) {
    // Capped at zero before being made visible, so the block appears empty and grows from there.
    _block->setMaximumHeight(0);
    _block->setVisible(true);
    _animation->setStartValue(0);
    _animation->setEndValue(fullHeight);
  } else {
    // Starts from the current height, but no more than fullHeight: a 300 px block with fullHeight
    // 240 folds from 240.
    _animation->setStartValue(std::min(_block->height(), fullHeight));
    _animation->setEndValue(0);
  }
  _animation->start();
}

int fitControlsHeight(QScrollArea* area, QWidget* content, int width, int available, int cappedBelow, double share,
                      int verticalMargins, int gap, int keepBelow) {
  // While the scroll bar shows, its width is taken off the width the content gets.
  if (area->verticalScrollBar()->isVisible()) width -= area->verticalScrollBar()->width();
  QLayout* layout = content->layout();
  // Activated first, so the hints below reflect widgets added or changed since the last layout
  // pass.
  layout->activate();
  int wanted = layout->hasHeightForWidth() ? layout->totalHeightForWidth(std::max(width, 1))
                                           : layout->totalSizeHint().height();
  // For example, an available height of 500 under a cappedBelow of 600 with share 0.4 limits
  // wanted to 200. With margins of 24, a gap of 12 and keepBelow 200, room is 264, so 200 is
  // returned. A negative room gives 0.
  if (available < cappedBelow) wanted = std::min(wanted, static_cast<int>(available * share));
  const int room = available - verticalMargins - gap - keepBelow;
  return std::max(std::min(wanted, std::max(room, 0)), 0);
}

}  // namespace tavrel
