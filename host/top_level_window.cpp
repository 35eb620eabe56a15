#include "top_level_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QVBoxLayout>

namespace tavrel {

class TopLevelWindow::Frame : public QWidget {
 public:
  explicit Frame(TopLevelWindow& owner) : _owner(owner) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }

 protected:
  bool event(QEvent* event) override {
    if (_owner.HandleEvent(event)) return true;
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::Close && event->isAccepted()) _owner._closed();
    return result;
  }

 private:
  TopLevelWindow& _owner;
};

TopLevelWindow::TopLevelWindow() = default;

TopLevelWindow::~TopLevelWindow() { Teardown(); }

bool TopLevelWindow::CreateTopLevel(const QString& title, QPoint origin, QSize size) {
  Teardown();
  auto* frame = new Frame(*this);
  frame->setObjectName(QStringLiteral("topLevelWindow"));
  frame->setWindowTitle(title);
  frame->move(origin);
  frame->resize(size);
  frame->winId();  // the native window exists from here on, still hidden
  _window = frame;
  return AfterCreate();
}

void TopLevelWindow::Teardown() {
  if (!_window) return;
  BeforeDestroy();
  delete _window.data();
}

void TopLevelWindow::EmbedChild(QWidget* child) {
  _content = child;
  _window->layout()->addWidget(child);
  child->setFocus();
}

void TopLevelWindow::ShowNormal() {
  if (_window) _window->showNormal();
}

QRect TopLevelWindow::ClientRect() const { return _window ? _window->rect() : QRect(); }

bool TopLevelWindow::HandleEvent(QEvent* event) {
  // The content takes the keys when the window becomes active, unless one of
  // its widgets holds the window's focus: Qt gives that one the focus back
  // right after this event, so a field typed in before a dialog or a switch
  // to another program has its caret again.
  if (event->type() == QEvent::WindowActivate && _content) {
    QWidget* focused = _window ? _window->focusWidget() : nullptr;
    if (!focused || (focused != _content && !_content->isAncestorOf(focused))) _content->setFocus();
  }
  return false;
}

void TopLevelWindow::_closed() {
  BeforeDestroy();
  if (_exitOnClose) QCoreApplication::exit(0);
}

}  // namespace tavrel
