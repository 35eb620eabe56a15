/*
 * One SnackBarHost per window, a direct child found or created on first use, shows a single
 * message at the bottom centre. show replaces the text, adds it to the history, places and raises
 * the bar, and restarts a single-shot timer that hides it; a filter on the window re-places a
 * visible bar on resize.
 */
#include "widgets/snack_bar.h"

#include "widgets/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace tavrel {

namespace {
constexpr int kMargin = 12;
constexpr int kMaxWidth = 600;
}  // namespace

void showSnackBar(QWidget* context, const QString& text, int durationMs) {
  if (SnackBarHost* host = SnackBarHost::of(context)) host->show(text, durationMs);
}

SnackBarHost* SnackBarHost::of(QWidget* context, bool create) {
  if (!context) return nullptr;
  QWidget* window = context->window();
  // Direct children suffice because the constructor makes the window the host's parent.
  if (auto* existing = window->findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
  return create ? new SnackBarHost(window) : nullptr;
}

SnackBarHost::SnackBarHost(QWidget* window) : QWidget(window), _label(new QLabel(this)) {
  setObjectName(QStringLiteral("snackBar"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(theme::roundedFillStyle(QStringLiteral("#snackBar"), theme::inverseSurface.name(), 4) +
                QStringLiteral("#snackBar QLabel { color: %1; }").arg(theme::inverseOnSurface.name()));
  _label->setObjectName(QStringLiteral("snackBarText"));
  _label->setTextFormat(Qt::PlainText);
  _label->setWordWrap(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->addWidget(_label);
  _timer.setSingleShot(true);
  connect(&_timer, &QTimer::timeout, this, &SnackBarHost::hideCurrent);
  window->installEventFilter(this);
  QWidget::hide();
}

void SnackBarHost::show(const QString& text, int durationMs) {
  _label->setText(text);
  _history.append(text);
  _place();
  QWidget::show();
  raise();
  // Restarting gives a replacing message its full duration.
  _timer.start(durationMs);
  Q_EMIT shown(text);
}

void SnackBarHost::hideCurrent() {
  _timer.stop();
  QWidget::hide();
  _label->clear();
}

QString SnackBarHost::currentText() const { return isHidden() ? QString() : _label->text(); }

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event) {
  // A hidden bar skips resizes; show places it anew.
  if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden()) _place();
  return QWidget::eventFilter(watched, event);
}

void SnackBarHost::_place() {
  QWidget* window = parentWidget();
  // For example, a 400 px window gives min(600, 376) = 376 px wide at x 12; a 20 px window gives
  // 0.
  const int available = std::max(0, window->width() - 2 * kMargin);
  const int width = std::min(kMaxWidth, available);
  // Height follows the wrapped text at that width when the layout can compute it.
  const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
  setGeometry((window->width() - width) / 2, window->height() - height - kMargin, width, height);
}

}  // namespace tavrel
