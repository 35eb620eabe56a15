/*
 * Deletes one result record after asking the user, and checks the caller's state again before
 * sending. The context's callbacks are read twice: once to refuse early with an alert, and again
 * after the confirm dialog returns, because the connection may change while it is open. Only a 204
 * response counts as success, and every failure ends in the same alert rather than an exception.
 */
#include "results_view/record_deletion.h"

#include "core/errors.h"
#include "net/http_client.h"
#include "net/rest_error.h"
#include "results/record_links.h"
#include "widgets/alert.h"
#include "widgets/snack_bar.h"

#include <QPointer>
#include <QWidget>

namespace tavrel {

// Without a readable, non-empty body only the status is shown; otherwise the body text goes
// through messageTextFromBody together with the tokens that were sent.
QString deleteFailedMessage(int status, const QByteArray& body, const QStringList& sentTokens) {
  const std::optional<QString> text = bodyText(body);
  if (!text || text->isEmpty()) return QStringLiteral("Delete failed (%1).").arg(status);
  return QStringLiteral("Delete failed (%1): %2").arg(status).arg(messageTextFromBody(*text, sentTokens));
}

QCoro::Task<> deleteRecordWithConfirmation(RecordDeletionContext context, Row record) {
  // The tab may be destroyed across any co_await, so every message checks this guard first.
  QPointer<QWidget> view(context.view);
  if (!record || !context.client) co_return;
  const auto tokens = context.tokens ? context.tokens() : nullptr;
  if (!tokens) co_return;
  const std::optional<QString> apiVersion = context.activeApiVersion ? context.activeApiVersion() : std::nullopt;
  if (!apiVersion) co_return;
  const QString id = recordIdText(*record);
  if (id.isEmpty()) co_return;
  const QString title = QString::fromLatin1(kDeleteFailedTitle);

  // Sandboxes can share record Ids with production: never delete by an Id
  // that came from another connection.
  if (const auto refused = context.refusal ? context.refusal() : std::nullopt) {
    if (view) co_await showAlert(view, title, *refused);
    co_return;
  }
  // The address is built here only to test it; the one actually used is built again from the fresh
  // tokens and version.
  if (!salesforceDeleteUri(*apiVersion, *record, *tokens)) {
    if (view) co_await showAlert(view, title, QString::fromLatin1(kNoDeleteAddressText));
    co_return;
  }

  // Without the tab no question can be asked, so nothing is deleted.
  if (!view) co_return;
  QString question = QStringLiteral("Are you sure you want to delete record ") + id + QStringLiteral("?");
  const bool yes = co_await showConfirm(view, QStringLiteral("Delete record"), std::move(question),
                                        QStringLiteral("Cancel"), QStringLiteral("Delete"));
  if (!yes) co_return;

  // The state may have moved while the question was open: read it again.
  const auto tokensNow = context.tokens ? context.tokens() : nullptr;
  const auto versionNow = context.activeApiVersion ? context.activeApiVersion() : std::nullopt;
  if (!tokensNow || !versionNow) co_return;
  if (const auto refused = context.refusal ? context.refusal() : std::nullopt) {
    if (view) co_await showAlert(view, title, *refused);
    co_return;
  }
  const std::optional<QUrl> uri = salesforceDeleteUri(*versionNow, *record, *tokensNow);
  if (!uri) co_return;

  std::optional<QString> failure;
  try {
    HttpRequest request{"DELETE", *uri, bearerHeaders(tokensNow->accessToken), {}};
    request.operation = QStringLiteral("Delete");
    const HttpResponse response = co_await context.client->send(std::move(request));
    // Any other status, including other 2xx codes, becomes the failure alert.
    if (response.status == 204) {
      if (context.onDeleted) context.onDeleted(id);
      if (view) showSnackBar(view, QStringLiteral("Record deleted"));
      co_return;
    }
    failure = deleteFailedMessage(response.status, response.body, response.sentTokens);
  } catch (...) {
    failure = currentErrorText();
  }
  if (failure && view) co_await showAlert(view, title, *failure);
}

}  // namespace tavrel
