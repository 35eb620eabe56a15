#pragma once
// In-window modal dialogs: a scrim over the whole window with the dialog's
// card in the middle. Escape and a tap on the scrim close the dialog without
// a result; Enter presses the card's default button (QPushButton::setDefault),
// when it has one. The first field takes the focus, its text selected, and
// the focus goes back to where it was when the dialog closes. The outcome is
// awaited as a task; there is no nested event loop.
//
//   auto* body = new QWidget;  ...  buttons call closeDialog(button, true)
//   std::optional<QVariant> result = co_await showDialog(this, body);
//   if (!self) co_return;                       // the screen went away
//
// The content stays alive until the awaiting code has run on (it is deleted
// later), so fields may still be read right after the co_await.
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QVariant>
#include <QWidget>
#include <optional>

class QPushButton;

namespace tavrel {

// The card's margin around the content, on every side (logical pixels).
inline constexpr int kDialogCardInset = 24;

struct DialogOptions {
  int maxWidth = 560;    // logical pixels; the card never exceeds the window
  int maxHeight = -1;    // -1: as tall as the content wants, within the window
  bool dismissible = true;  // Escape and a tap outside close it
  QString objectName;   // of the dialog frame (for tests)
};

// Shows `content` (taken over) as a dialog over the window of `context`.
// Completes when the dialog closes: with the value given to closeDialog, or
// nullopt when closed without a result (Escape, a tap outside, the shared
// close action, the window going away).
QCoro::Task<std::optional<QVariant>> showDialog(QWidget* context, QWidget* content, DialogOptions options = {});

// Closes the dialog that `inside` belongs to with a result.
void closeDialog(QWidget* inside, QVariant result);
// The shared close action of dialogs: closes the dialog without a result.
void closeDialog(QWidget* inside);

// The usual card: a title, the body, and the buttons right-aligned below.
// The title is plain text. Ownership of body and buttons passes to the card.
QWidget* dialogCard(const QString& title, QWidget* body, const QList<QPushButton*>& buttons);
// A text button that closes its dialog without a result ("Close", "Cancel").
QPushButton* dialogCloseButton(const QString& text);

// The scroll area of a dialog's body: as tall as its content wants, so the
// card grows with it (a field shown, a section opened) and scrolls only once
// it reaches the window's height.
class DialogScrollArea : public QScrollArea {
 public:
  explicit DialogScrollArea(QWidget* content, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  bool viewportEvent(QEvent* event) override;
};

class DialogOutcome;

// One open dialog: the scrim covering the window plus the card.
class DialogFrame : public QWidget {
  Q_OBJECT
 public:
  DialogFrame(QWidget* window, QWidget* content, DialogOptions options, DialogOutcome* outcome);
  ~DialogFrame() override;

  QWidget* content() const { return _content; }
  bool isClosed() const { return _closed; }
  void finish(std::optional<QVariant> result);
  // Places the card again after its content changed its wanted size (a
  // section of it opened); the card still never exceeds the window. Happens
  // by itself when the content's layout changes.
  void refit() { _placeCard(); }

  // The open dialogs of `context`'s window, bottom first.
  static QList<DialogFrame*> openDialogs(QWidget* context);
  static DialogFrame* topDialog(QWidget* context);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _placeCard();
  bool _isTop() const;

  QWidget* _card;
  QWidget* _content;
  DialogOptions _options;
  QPointer<DialogOutcome> _outcome;
  QPointer<QWidget> _returnFocus;  // had the focus when the dialog opened
  QMetaObject::Connection _focusWatch;
  bool _closed = false;
};

// Carries a dialog's outcome to the awaiting task (internal).
class DialogOutcome : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void finished(bool hasResult, QVariant result);
};

}  // namespace tavrel
