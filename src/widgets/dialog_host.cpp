#include "widgets/dialog_host.h"

#include "widgets/theme.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QCoro/QCoroSignal>

namespace tavrel {

namespace {

constexpr int kInset = 24;  // the least room between the window's edge and the card
constexpr int kMinWidth = 280;

DialogFrame* frameOf(QWidget* inside) {
  for (QWidget* w = inside; w; w = w->parentWidget())
    if (auto* frame = qobject_cast<DialogFrame*>(w)) return frame;
  return nullptr;
}

bool isInside(const QObject* object, const QWidget* ancestor) {
  for (const QObject* o = object; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

QWidget* firstFocusable(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    // A scroll area around the fields is no field itself.
    if (qobject_cast<QScrollArea*>(w)) continue;
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(root)) return w;
  }
  return nullptr;
}

// The first field takes the focus with its prefilled text selected, so that
// typing replaces it.
void focusFirst(QWidget* card, QWidget* fallback) {
  QWidget* target = firstFocusable(card);
  if (!target) {
    fallback->setFocus(Qt::OtherFocusReason);
    return;
  }
  target->setFocus(Qt::OtherFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(target)) edit->selectAll();
}

QPushButton* defaultButton(QWidget* card) {
  for (QPushButton* b : card->findChildren<QPushButton*>())
    if (b->isDefault() && b->isEnabled() && b->isVisibleTo(card)) return b;
  return nullptr;
}

}  // namespace

QCoro::Task<std::optional<QVariant>> showDialog(QWidget* context, QWidget* content, DialogOptions options) {
  if (!context) {
    delete content;
    co_return std::nullopt;
  }
  // The outcome lives in this coroutine, so the result arrives even when the
  // frame is deleted with its window.
  auto outcome = std::make_unique<DialogOutcome>();
  QPointer<DialogFrame> frame = new DialogFrame(context->window(), content, std::move(options), outcome.get());
  auto delivered = co_await qCoro(outcome.get(), &DialogOutcome::finished);
  if (frame) frame->deleteLater();
  if (!std::get<0>(delivered)) co_return std::nullopt;
  co_return std::get<1>(delivered);
}

void closeDialog(QWidget* inside, QVariant result) {
  if (DialogFrame* frame = frameOf(inside)) frame->finish(std::move(result));
}

void closeDialog(QWidget* inside) {
  if (DialogFrame* frame = frameOf(inside)) frame->finish(std::nullopt);
}

QWidget* dialogCard(const QString& title, QWidget* body, const QList<QPushButton*>& buttons) {
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("dialogCardBody"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(kDialogCardInset, kDialogCardInset, kDialogCardInset, kDialogCardInset);
  layout->setSpacing(16);
  if (!title.isEmpty()) {
    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont f = heading->font();
    f.setPixelSize(theme::kTitleLargePx);
    heading->setFont(f);
    layout->addWidget(heading);
  }
  if (body) layout->addWidget(body, 1);
  if (!buttons.isEmpty()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (QPushButton* b : buttons) {
      // Enter in a field must not press a button behind the user's back.
      b->setAutoDefault(false);
      row->addWidget(b);
    }
    layout->addLayout(row);
  }
  return card;
}

QPushButton* dialogCloseButton(const QString& text) {
  auto* button = new QPushButton(text);
  theme::setButtonRole(button, theme::ButtonRole::text);
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, button, [button] { closeDialog(button); });
  return button;
}

DialogScrollArea::DialogScrollArea(QWidget* content, QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setWidget(content);
  // The dialog's card shows through, rather than a lighter square of the page's colour.
  theme::makeBareScrollArea(this);
}

QSize DialogScrollArea::sizeHint() const {
  QSize s;
  if (QWidget* w = widget()) s = w->sizeHint().expandedTo(w->minimumSize());
  const int frame = 2 * frameWidth();
  return {s.width() + frame + verticalScrollBar()->sizeHint().width(), s.height() + frame};
}

bool DialogScrollArea::viewportEvent(QEvent* event) {
  // The content's new wanted size stops at the viewport, which has no
  // layout: pass it on, so the card around us is fitted again.
  if (event->type() == QEvent::LayoutRequest) updateGeometry();
  return QScrollArea::viewportEvent(event);
}

DialogFrame::DialogFrame(QWidget* window, QWidget* content, DialogOptions options, DialogOutcome* outcome)
    : QWidget(window), _card(new QWidget(this)), _content(content), _options(std::move(options)), _outcome(outcome) {
  setObjectName(_options.objectName.isEmpty() ? QStringLiteral("dialog") : _options.objectName);
  setFocusPolicy(Qt::StrongFocus);
  _card->setObjectName(QStringLiteral("dialogCard"));
  _card->setAttribute(Qt::WA_StyledBackground, true);
  _card->setStyleSheet(
      theme::roundedFillStyle(QStringLiteral("#dialogCard"), theme::surfaceContainerHigh.name(), 28));
  auto* layout = new QVBoxLayout(_card);
  layout->setContentsMargins(0, 0, 0, 0);
  if (_content) layout->addWidget(_content);

  window->installEventFilter(this);
  qApp->installEventFilter(this);
  _focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (_closed || !now || !_isTop() || now->window() != this->window() || isInside(now, this)) return;
    focusFirst(_card, this);
  });

  _returnFocus = window->focusWidget();
  setGeometry(window->rect());
  _placeCard();
  show();
  raise();
  focusFirst(_card, this);
}

DialogFrame::~DialogFrame() {
  // The children go after this body, and a focused one moves the focus as
  // it goes: the frame must no longer hear of it by then.
  disconnect(_focusWatch);
  if (!_closed && _outcome) Q_EMIT _outcome->finished(false, QVariant());
}

void DialogFrame::finish(std::optional<QVariant> result) {
  if (_closed) return;
  const bool wasTop = _isTop();
  _closed = true;
  qApp->removeEventFilter(this);
  hide();
  // Hiding hands the focus to the window's first control; a keyboard user
  // goes on where they were. A dialog still open above keeps it.
  if (wasTop && _returnFocus && _returnFocus->isVisible() && _returnFocus->isEnabled())
    _returnFocus->setFocus(Qt::OtherFocusReason);
  if (_outcome) Q_EMIT _outcome->finished(result.has_value(), result.value_or(QVariant()));
}

QList<DialogFrame*> DialogFrame::openDialogs(QWidget* context) {
  QList<DialogFrame*> open;
  if (!context) return open;
  for (auto* f : context->window()->findChildren<DialogFrame*>(QString(), Qt::FindDirectChildrenOnly))
    if (!f->isClosed()) open.append(f);
  return open;
}

DialogFrame* DialogFrame::topDialog(QWidget* context) {
  const auto open = openDialogs(context);
  return open.isEmpty() ? nullptr : open.back();
}

bool DialogFrame::_isTop() const { return topDialog(parentWidget()) == this; }

bool DialogFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    return false;
  }
  // Shortcuts of the page underneath stay quiet while the dialog is open.
  if (!_closed && event->type() == QEvent::Shortcut && _isTop()) {
    if (auto* shortcut = qobject_cast<QShortcut*>(watched)) {
      QWidget* owner = qobject_cast<QWidget*>(shortcut->parent());
      if (owner && owner->window() == window() && !isInside(owner, this)) return true;
    } else if (auto* action = qobject_cast<QAction*>(watched)) {
      bool ours = false, sameWindow = false;
      for (QObject* o : action->associatedObjects()) {
        if (auto* w = qobject_cast<QWidget*>(o)) {
          sameWindow = sameWindow || w->window() == window();
          ours = ours || isInside(w, this);
        }
      }
      if (sameWindow && !ours) return true;
    }
  }
  return false;
}

bool DialogFrame::event(QEvent* event) {
  // The card's layout asks for this when its wanted size changed.
  if (event->type() == QEvent::LayoutRequest && !_closed) _placeCard();
  return QWidget::event(event);
}

void DialogFrame::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (_options.dismissible && !_card->geometry().contains(event->position().toPoint())) finish(std::nullopt);
}

void DialogFrame::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    if (_options.dismissible) finish(std::nullopt);
    return;
  }
  // Enter that no field took (a line edit passes it on) presses the primary button.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (QPushButton* primary = defaultButton(_card)) {
      event->accept();
      primary->click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void DialogFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), theme::withAlpha(theme::scrim, theme::kScrimOpacity));
}

void DialogFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _placeCard();
}

void DialogFrame::_placeCard() {
  const int availableWidth = std::max(0, width() - 2 * kInset);
  const int availableHeight = std::max(0, height() - 2 * kInset);
  const int maxWidth = std::min(_options.maxWidth, availableWidth);
  const int wanted = std::max(_card->sizeHint().width(), _card->minimumSizeHint().width());
  const int w = std::clamp(wanted, std::min(kMinWidth, maxWidth), maxWidth);
  int h = _card->hasHeightForWidth() ? _card->heightForWidth(w) : _card->sizeHint().height();
  if (_options.maxHeight > 0) h = std::min(h, _options.maxHeight);
  h = std::min(h, availableHeight);
  _card->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

}  // namespace tavrel
