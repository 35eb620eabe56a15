#pragma once
#include <QByteArray>
#include <QString>

namespace tavrel {

// The one line a failed REST response (status outside 200..299) becomes:
// 401 INVALID_SESSION_ID -> the expired-session sentence; a list whose first
// object has a non-blank message -> "<op> failed (<status>): <message>";
// otherwise the trimmed body, or "<op> failed (<status>)." when it is empty.
QString restErrorLine(const QString& operation, int status, const QByteArray& body);

inline constexpr const char* kSessionExpiredText =
    "Your Salesforce session has expired or is invalid. Please log in again.";

inline bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

}  // namespace tavrel
