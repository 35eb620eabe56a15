#pragma once
// The alert dialog: a short title, a plain-text message and "OK".
#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace tavrel {

// Completes when the alert is closed (by "OK", Escape or a tap outside).
// Safe to start without awaiting it.
QCoro::Task<> showAlert(QWidget* context, QString title, QString message);

// A question with two answers, the confirming one last: true only when it
// was chosen (Cancel, Escape, a tap outside and the window going away all
// answer false). The message is plain text.
QCoro::Task<bool> showConfirm(QWidget* context, QString title, QString message, QString cancelText,
                              QString confirmText);

}  // namespace tavrel
