#pragma once
// Snack bars: one short message at a time at the bottom of the window. A new
// message replaces the one on screen. Text is always shown as plain text.
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace tavrel {

inline constexpr int kSnackBarDefaultMs = 4000;

// Shows `text` in the window of `context` for `durationMs`.
void showSnackBar(QWidget* context, const QString& text, int durationMs = kSnackBarDefaultMs);

// The overlay that shows the snack bars of one window (created on first use).
class SnackBarHost : public QWidget {
  Q_OBJECT
 public:
  // The host of `context`'s window; created when `create` and none exists.
  static SnackBarHost* of(QWidget* context, bool create = true);

  void show(const QString& text, int durationMs = kSnackBarDefaultMs);
  void hideCurrent();

  // What is on screen now ("" when nothing), and every text shown so far.
  QString currentText() const;
  const QStringList& history() const { return _history; }
  // How long the message on screen stays in all; 0 when none is shown.
  int currentDurationMs() const { return _timer.isActive() ? _timer.interval() : 0; }

 Q_SIGNALS:
  void shown(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit SnackBarHost(QWidget* window);
  void _place();

  QLabel* _label;
  QTimer _timer;
  QStringList _history;
};

}  // namespace tavrel
