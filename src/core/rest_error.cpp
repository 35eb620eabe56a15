#include "core/rest_error.h"

#include "core/json.h"
#include "core/text_cut.h"

#include <QRegularExpression>

namespace tavrel {

QString messageTextFromBody(const QString& text) {
  // A JSON member (its key quoted, or escape-quoted inside a JSON string)
  // or a form field, then its value: a quoted one up to its closing quote
  // (tokens hold no quotes or backslashes) or a bare one up to a separator.
  static const QRegularExpression secret(QStringLiteral(
      R"re((?:(\\?["'])(?:access_token|refresh_token|id_token|code)\1\s*:\s*|)re"
      R"re((?<![A-Za-z0-9_])(?:access_token|refresh_token|id_token|code)=))re"
      R"re((?:\\?"([^"\\]*+)|([^\s&,;"'}\]\\]++)))re"));
  QString out;
  qsizetype done = 0;
  for (auto it = secret.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const int value = m.capturedStart(2) >= 0 ? 2 : 3;
    out += QStringView(text).mid(done, m.capturedStart(value) - done);
    out += QStringLiteral("[redacted]");
    done = m.capturedEnd(value);
  }
  out += QStringView(text).mid(done);
  return cutText(out, kMessageTextLimit);
}

QString restErrorLine(const QString& operation, int status, const QByteArray& body) {
  const QString prefix = operation + QStringLiteral(" failed (") + QString::number(status);
  const Json decoded = parseJsonOrDiscarded(body);
  if (decoded.is_array() && !decoded.empty() && decoded.front().is_object()) {
    const Json& first = decoded.front();
    const auto code = stringMember(first, "errorCode");
    if (status == 401 && code && *code == "INVALID_SESSION_ID")
      return QString::fromUtf8(kSessionExpiredText);
    if (const auto message = stringMember(first, "message")) {
      const QString text = qs(*message);
      if (!text.trimmed().isEmpty()) return prefix + QStringLiteral("): ") + messageTextFromBody(text);
    }
  }
  const QString trimmed = QString::fromUtf8(body).trimmed();
  if (trimmed.isEmpty()) return prefix + QStringLiteral(").");
  return prefix + QStringLiteral("): ") + messageTextFromBody(trimmed);
}

}  // namespace tavrel
