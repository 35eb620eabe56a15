#pragma once
#include <QByteArray>
#include <QString>

namespace tavrel {

// The one line a failed REST response (status outside 200..299) becomes:
// 401 INVALID_SESSION_ID -> the expired-session sentence; a list whose first
// object has a non-blank message -> "<op> failed (<status>): <message>";
// otherwise the trimmed body, or "<op> failed (<status>)." when it is empty.
// Text from the body goes through messageTextFromBody.
QString restErrorLine(const QString& operation, int status, const QByteArray& body);

// Text taken from a response body for a message the user sees: the values of
// "access_token", "refresh_token", "id_token" and "code" read "[redacted]"
// (JSON members and form fields alike), and text past kMessageTextLimit
// characters is cut, never inside a surrogate pair, and ends in "…". A
// hostile or broken server can send megabytes, or echo the tokens back.
QString messageTextFromBody(const QString& text);
inline constexpr qsizetype kMessageTextLimit = 1000;

inline constexpr const char* kSessionExpiredText =
    "Your Salesforce session has expired or is invalid. Please log in again.";

inline bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

}  // namespace tavrel
