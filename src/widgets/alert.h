#pragma once
// The alert dialog: a short title, a plain-text message and "OK".
#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace tavrel {

// Completes when the alert is closed (by "OK", Escape or a tap outside).
// Safe to start without awaiting it.
QCoro::Task<> showAlert(QWidget* context, QString title, QString message);

}  // namespace tavrel
