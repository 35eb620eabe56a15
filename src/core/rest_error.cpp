#include "core/rest_error.h"

#include "core/json.h"
#include "core/text_cut.h"

#include <QRegularExpression>

namespace tavrel {

QString messageTextFromBody(const QString& text, const QStringList& sentTokens) {
  QString plain = text;
  for (const QString& token : sentTokens)
    if (!token.isEmpty()) plain.replace(token, QStringLiteral("[redacted]"));
  // A JSON member (its key quoted, or escape-quoted inside a JSON string)
  // or a form field, then its value: a quoted one up to its closing quote
  // (tokens hold no quotes or backslashes) or a bare one up to a separator.
  static const QRegularExpression secret(QStringLiteral(
      R"re((?:(\\?["'])(?:access_token|refresh_token|id_token|code)\1\s*:\s*|)re"
      R"re((?<![A-Za-z0-9_])(?:access_token|refresh_token|id_token|code)=))re"
      R"re((?:\\?"([^"\\]*+)|([^\s&,;"'}\]\\]++)))re"
      // An authorisation header echoed back: its credentials up to white
      // space, a quote or a backslash.
      R"re(|(?<![A-Za-z0-9_])(?i:bearer)\s++([^\s"'\\]++))re"));
  QString out;
  qsizetype done = 0;
  for (auto it = secret.globalMatch(plain); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    int value = 2;
    while (value < 4 && m.capturedStart(value) < 0) ++value;
    out += QStringView(plain).mid(done, m.capturedStart(value) - done);
    out += QStringLiteral("[redacted]");
    done = m.capturedEnd(value);
  }
  out += QStringView(plain).mid(done);
  return cutText(out, kMessageTextLimit);
}

QString restErrorLine(const QString& operation, const HttpResponse& response) {
  const int status = response.status;
  const QByteArray& body = response.body;
  const QString prefix = operation + QStringLiteral(" failed (") + QString::number(status);
  const Json decoded = parseJsonOrDiscarded(body);
  if (decoded.is_array() && !decoded.empty() && decoded.front().is_object()) {
    const Json& first = decoded.front();
    const auto code = stringMember(first, "errorCode");
    if (status == 401 && code && *code == "INVALID_SESSION_ID")
      return QString::fromUtf8(kSessionExpiredText);
    if (const auto message = stringMember(first, "message")) {
      const QString text = qs(*message);
      if (!text.trimmed().isEmpty()) return prefix + QStringLiteral("): ") + messageTextFromBody(text, response.sentTokens);
    }
  }
  const QString trimmed = QString::fromUtf8(body).trimmed();
  if (trimmed.isEmpty()) return prefix + QStringLiteral(").");
  return prefix + QStringLiteral("): ") + messageTextFromBody(trimmed, response.sentTokens);
}

}  // namespace tavrel
