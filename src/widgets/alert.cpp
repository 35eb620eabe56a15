/*
 * Builds the alert and confirm cards from a selectable plain-text label and a row of buttons, then
 * shows each through showDialog, which completes when the dialog closes. Only showConfirm reads
 * the result.
 */
#include "widgets/alert.h"

#include "widgets/dialog_host.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QPushButton>

namespace tavrel {

QCoro::Task<> showAlert(QWidget* context, QString title, QString message) {
  auto* text = new QLabel(message);
  text->setObjectName(QStringLiteral("alertText"));
  // Messages often carry what an org sent back: never interpret it.
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* ok = new QPushButton(QStringLiteral("OK"));
  ok->setObjectName(QStringLiteral("alertOk"));
  theme::setButtonRole(ok, theme::ButtonRole::text);
  // OK closes with true, but showAlert never reads the result; only the closing matters.
  QObject::connect(ok, &QPushButton::clicked, ok, [ok] { closeDialog(ok, true); });
  QList<QPushButton*> buttons{ok};
  QWidget* card = dialogCard(title, text, buttons);
  DialogOptions options;
  options.objectName = QStringLiteral("alert");
  co_await showDialog(context, card, std::move(options));
}

QCoro::Task<bool> showConfirm(QWidget* context, QString title, QString message, QString cancelText,
                              QString confirmText) {
  auto* text = new QLabel(message);
  text->setObjectName(QStringLiteral("confirmText"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The cancel button closes with no result, which the last line turns into false.
  QPushButton* cancel = dialogCloseButton(cancelText);
  cancel->setObjectName(QStringLiteral("confirmCancel"));
  auto* confirm = new QPushButton(confirmText);
  confirm->setObjectName(QStringLiteral("confirmAccept"));
  theme::setButtonRole(confirm, theme::ButtonRole::text);
  QObject::connect(confirm, &QPushButton::clicked, confirm, [confirm] { closeDialog(confirm, true); });
  QList<QPushButton*> buttons{cancel, confirm};
  QWidget* card = dialogCard(title, text, buttons);
  DialogOptions options;
  options.objectName = QStringLiteral("confirm");
  const std::optional<QVariant> result = co_await showDialog(context, card, std::move(options));
  // No result (cancel, a dismissal, or a null context, for which showDialog returns at once) and
  // any value other than true both give false.
  co_return result && result->toBool();
}

}  // namespace tavrel
