#pragma once
// The program's top-level window: created hidden with a title, position and
// size, one content widget filling it, and an optional end of the event loop
// when the user closes it.
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QEvent;

namespace tavrel {

class TopLevelWindow {
 public:
  TopLevelWindow();
  virtual ~TopLevelWindow();
  TopLevelWindow(const TopLevelWindow&) = delete;
  TopLevelWindow& operator=(const TopLevelWindow&) = delete;

  // Creates the window (native, not shown); false when AfterCreate refuses.
  bool CreateTopLevel(const QString& title, QPoint origin, QSize size);
  void Teardown();
  void EmbedChild(QWidget* child);
  void SetExitOnClose(bool exitOnClose) { _exitOnClose = exitOnClose; }
  void ShowNormal();
  QRect ClientRect() const;
  QWidget* window() const { return _window; }

 protected:
  // Every event of the window; true when it was handled and goes no further.
  virtual bool HandleEvent(QEvent* event);
  virtual bool AfterCreate() { return true; }
  virtual void BeforeDestroy() {}

 private:
  class Frame;
  friend class Frame;
  void _closed();

  bool _exitOnClose = false;
  QPointer<QWidget> _window;
  QPointer<QWidget> _content;
};

}  // namespace tavrel
