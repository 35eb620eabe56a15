#pragma once
#include "net/http_client.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tavrel {

// The one line a failed REST response (status outside 200..299) becomes:
// 401 INVALID_SESSION_ID -> the expired-session sentence; a list whose first
// object has a non-blank message -> "<op> failed (<status>): <message>";
// otherwise the trimmed body, or "<op> failed (<status>)." when it is empty.
// Text from the body goes through messageTextFromBody, with the tokens the
// request carried.
QString restErrorLine(const QString& operation, const HttpResponse& response);

// The one step every text taken from an answer passes before the user sees
// it. The values of "access_token", "refresh_token", "id_token" and "code"
// read "[redacted]" (JSON members and form fields alike), so does whatever
// follows "Bearer " up to white space, a quote or a backslash, and so does
// every occurrence of `sentTokens` (the tokens the request carried, see
// HttpResponse::sentTokens), in any mix of their characters as they are,
// percent-encoded or escaped as in a JSON string. Text past kMessageTextLimit characters is then
// cut, never inside a surrogate pair, and ends in "…". A hostile or broken
// server, or a proxy in front of it, can send megabytes or echo the request's
// headers back.
QString messageTextFromBody(const QString& text, const QStringList& sentTokens = {});
inline constexpr qsizetype kMessageTextLimit = 1000;

// A body as text for a message, trimmed; none when its bytes are not UTF-8
// (compressed or binary bytes are no text to show).
std::optional<QString> bodyText(QByteArrayView body);

inline constexpr const char* kSessionExpiredText =
    "Your Salesforce session has expired or is invalid. Please log in again.";

inline bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

}  // namespace tavrel
