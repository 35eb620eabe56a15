#include "net/rest_error.h"

#include "core/json.h"
#include "core/text_cut.h"

#include <QRegularExpression>

namespace tavrel {

namespace {

// Every spelling of `token` an echo may carry: each of its characters as it
// is, as the %XX of its UTF-8 bytes (a proxy logging the request line), or
// escaped as in a JSON string (\u0021; a slash, quote or backslash also as
// \/, \", \\), hex digits in either case.
QRegularExpression spellingsOf(const QString& token) {
  QString pattern;
  for (qsizetype i = 0; i < token.size(); ++i) {
    const bool pair = token[i].isHighSurrogate() && i + 1 < token.size() && token[i + 1].isLowSurrogate();
    const QString ch = token.mid(i, pair ? 2 : 1);
    if (pair) ++i;
    QStringList encoded;
    QString percent;
    for (const char byte : ch.toUtf8())
      percent += QStringLiteral("%%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0'));
    encoded << QRegularExpression::escape(percent);
    QString escaped;
    for (const QChar unit : ch) escaped += QStringLiteral("\\u%1").arg(uint(unit.unicode()), 4, 16, QLatin1Char('0'));
    encoded << QRegularExpression::escape(escaped);
    if (ch == u"/" || ch == u"\"" || ch == u"\\") encoded << QRegularExpression::escape(u'\\' + ch);
    pattern += QStringLiteral("(?:%1|(?i:%2))").arg(QRegularExpression::escape(ch), encoded.join(u'|'));
  }
  return QRegularExpression(pattern);
}

}  // namespace

QString messageTextFromBody(const QString& text, const QStringList& sentTokens) {
  QString plain = text;
  for (const QString& token : sentTokens) {
    if (token.isEmpty()) continue;
    plain.replace(token, QStringLiteral("[redacted]"));
    if (plain.contains(u'%') || plain.contains(u'\\')) plain.replace(spellingsOf(token), QStringLiteral("[redacted]"));
  }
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
  const std::optional<QString> text = bodyText(body);
  if (!text || text->isEmpty()) return prefix + QStringLiteral(").");
  return prefix + QStringLiteral("): ") + messageTextFromBody(*text, response.sentTokens);
}

std::optional<QString> bodyText(QByteArrayView body) {
  if (!body.isValidUtf8()) return std::nullopt;
  return QString::fromUtf8(body).trimmed();
}

}  // namespace tavrel
