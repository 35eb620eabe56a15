/*
 * Building blocks for the workspace tabs' control areas: layout wrappers, the labelled connection
 * field and its status text, logging of failed coroutines, and the folding and sizing of a block
 * of controls. ControlsFold animates the block's maximum height between 0 and a given height; a
 * finished fold hides the block and a finished unfold lifts the cap. fitControlsHeight gives the
 * height such a block may take in its scroll area.
 */
#include "widgets/workspace_controls.h"

#include "core/errors.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"
#include "widgets/connection_picker.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtDebug>
#include <algorithm>

namespace tavrel {

QWidget* spaced(QWidget* child, int top, Qt::Alignment alignment) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, top, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child, 0, alignment);
  return box;
}

QFrame* connectionField(ConnectionPicker* picker) {
  auto* field = new QFrame;
  field->setObjectName(QStringLiteral("connectionField"));
  field->setStyleSheet(QStringLiteral("QFrame#connectionField { border: 1px solid %1; border-radius: 4px; }")
                           .arg(theme::outline.name()));
  auto* layout = new QVBoxLayout(field);
  layout->setContentsMargins(12, 4, 12, 6);
  layout->setSpacing(2);
  auto* label = new QLabel(QStringLiteral("Connection"));
  label->setObjectName(QStringLiteral("connectionFieldLabel"));
  QFont small = label->font();
  small.setPixelSize(12);
  label->setFont(small);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurfaceVariant.name()));
  picker->comboBox()->setFrame(false);
  picker->comboBox()->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  picker->comboBox()->setMinimumContentsLength(8);
  layout->addWidget(label);
  layout->addWidget(picker);
  return field;
}

QString activeConnectionStatusText(const ConnectionsController& connections, const AuthController& auth) {
  // No active connection comes before any login state. A connection counts as connected only with
  // an authenticated status and tokens present.
  if (!connections.active()) return QStringLiteral("No active connection selected. Add one in Connections.");
  if (auth.status == AuthStatus::authenticated && auth.tokens)
    return QStringLiteral("Connected: ") + auth.tokens->instanceUrl;
  return QStringLiteral("Not connected. Log in for this connection in Connections.");
}

// Any exception from the task is caught and logged after `what`, so the returned task completes
// normally and can be started without awaiting it.
QCoro::Task<> logFailures(QCoro::Task<> task, const char* what) {
  try {
    co_await std::move(task);
  } catch (...) {
    qWarning().noquote() << what << currentErrorText();
  }
}

ControlsFold::ControlsFold(QWidget* block, int durationMs, QObject* parent)
    : QObject(parent), _block(block), _animation(new QVariantAnimation(this)) {
  _animation->setDuration(durationMs);
  _animation->setEasingCurve(QEasingCurve::InOutCubic);
  connect(_animation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { _block->setMaximumHeight(value.toInt()); });
  // An unfold ends by lifting the cap so the block can grow again, and a fold ends by hiding the
  // block. stop() skips both, because a stopped animation does not emit finished.
  connect(_animation, &QVariantAnimation::finished, this, [this] {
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
  if (show == _shown) return;
  _shown = show;
  // Stopping first lets a fold that interrupts an unfold start from the block's current height.
  _animation->stop();
  // Without animation the cap is lifted either way; a folded block is simply invisible.
  if (!animate) {
    _block->setMaximumHeight(QWIDGETSIZE_MAX);
    _block->setVisible(show);
    return;
  }
  if (show) {
    _block->setMaximumHeight(0);
    _block->setVisible(true);
    _animation->setStartValue(0);
    _animation->setEndValue(fullHeight);
  } else {
    _animation->setStartValue(std::min(_block->height(), fullHeight));
    _animation->setEndValue(0);
  }
  _animation->start();
}

int fitControlsHeight(QScrollArea* area, QWidget* content, int width, int available, int cappedBelow, double share,
                      int verticalMargins, int gap, int keepBelow) {
  // The scroll bar's width comes off only while the bar shows, since the content is then narrower.
  if (area->verticalScrollBar()->isVisible()) width -= area->verticalScrollBar()->width();
  QLayout* layout = content->layout();
  layout->activate();
  // A layout whose height depends on its width is asked at that width, at least 1; other layouts
  // give their size hint.
  int wanted = layout->hasHeightForWidth() ? layout->totalHeightForWidth(std::max(width, 1))
                                           : layout->totalSizeHint().height();
  // Example: available 300 below cappedBelow 400 with share 0.5 caps wanted at 150. With margins
  // 20, gap 8 and keepBelow 40, room is 232, so 150 is returned. The result is never negative.
  if (available < cappedBelow) wanted = std::min(wanted, static_cast<int>(available * share));
  const int room = available - verticalMargins - gap - keepBelow;
  return std::max(std::min(wanted, std::max(room, 0)), 0);
}

}  // namespace tavrel
