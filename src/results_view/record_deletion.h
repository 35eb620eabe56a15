#pragma once
// Deleting a result record in the org: the address is built and checked
// first, then the user is asked, then one DELETE is sent. Shared by the
// Query and Search tabs, which hand in how to read their state at the
// moment each step runs.
#include "auth/salesforce_oauth.h"
#include "results/result_row.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tavrel {

class HttpClient;

struct RecordDeletionContext {
  QWidget* view = nullptr;      // the tab; messages only while it is there
  HttpClient* client = nullptr;
  // The active connection's tokens (null when signed out).
  std::function<std::shared_ptr<const SalesforceTokens>()> tokens;
  // The active connection's API version; none without an active connection.
  std::function<std::optional<QString>()> activeApiVersion;
  // A refusal text when the rows no longer belong to the active connection.
  std::function<std::optional<QString>()> refusal;
  // The org deleted the record with this id.
  std::function<void(const QString& id)> onDeleted;
};

inline constexpr const char* kDeleteFailedTitle = "Delete failed";
inline constexpr const char* kNoDeleteAddressText =
    "This record cannot be deleted from here: no valid address can be built for it.";

// "Delete failed (<status>): <trimmed body>", or "Delete failed (<status>)."
QString deleteFailedMessage(int status, const QByteArray& body, const QStringList& sentTokens = {});

// Without tokens, an active connection or an id it does nothing. Rows of
// another connection, or a record without a valid delete address, are
// refused with an alert before anything is asked. Then "Delete record" asks;
// on yes one DELETE is sent: 204 calls onDeleted and shows "Record deleted",
// anything else shows the "Delete failed" alert. Never throws.
QCoro::Task<> deleteRecordWithConfirmation(RecordDeletionContext context, Row record);

}  // namespace tavrel
