#include "core/rest_error.h"

#include "core/json.h"

namespace tavrel {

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
      if (!text.trimmed().isEmpty()) return prefix + QStringLiteral("): ") + text;
    }
  }
  const QString trimmed = QString::fromUtf8(body).trimmed();
  if (trimmed.isEmpty()) return prefix + QStringLiteral(").");
  return prefix + QStringLiteral("): ") + trimmed;
}

}  // namespace tavrel
