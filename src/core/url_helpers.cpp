/*
 * Builds request URLs on an org's instance: the instance URL supplies scheme, host and port, and
 * the path and query are appended as already-encoded bytes. urlOnInstance does the final join, and
 * the other builders prepare encoded parts for it. dataUrlWithParameter checks the instance URL
 * through checkInstanceUrl first, and bad input raises StateError.
 */
#include "core/url_helpers.h"

#include "core/errors.h"
#include "core/form_encoding.h"

#include <QHostAddress>

namespace tavrel {

QByteArray encodePathSegment(const QString& segment) {
  return segment.toUtf8().toPercentEncoding(QByteArray(), QByteArray("~"));
}

QUrl urlOnInstance(const QString& instanceUrl, QByteArrayView encodedPath, QByteArrayView rawQuery) {
  const QUrl base(instanceUrl.trimmed());
  // Dropping path, query, fragment and trailing slash leaves scheme, host and port, so the
  // appended path always follows the authority directly.
  QByteArray text = base.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                   QUrl::StripTrailingSlash);
  text += encodedPath.toByteArray();
  if (!rawQuery.isEmpty()) {
    text += '?';
    text += rawQuery.toByteArray();
  }
  // In StrictMode the joined bytes must already be a valid encoded URL, or the result is an
  // invalid QUrl.
  return QUrl::fromEncoded(text, QUrl::StrictMode);
}

namespace {
bool isAsciiHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

QUrl urlOnInstanceFromOrgPath(const QString& instanceUrl, const QString& pathAndQuery) {
  if (!pathAndQuery.startsWith(u'/') || pathAndQuery.startsWith(QStringLiteral("//")))
    throw StateError(QStringLiteral("Unexpected path from the org: ") + pathAndQuery);
  const QByteArray raw = pathAndQuery.toUtf8();
  // The first '?' splits path from query; any later '?' stays in the query, since keep holds it.
  const qsizetype q = raw.indexOf('?');
  // Keep what the org encoded (its %XX escapes included); encode only what a
  // URL cannot hold raw.
  const auto encode = [](QByteArrayView part) {
    static const QByteArray keep("/!$&'()*+,;=:@-._~?");
    QByteArray out;
    for (qsizetype i = 0; i < part.size(); ++i) {
      const char c = part[i];
      // "%" with two hex digits passes as is; a lone or malformed '%' becomes "%25".
      const bool escape = c == '%' && i + 2 < part.size() && isAsciiHexDigit(part[i + 1]) &&
                          isAsciiHexDigit(part[i + 2]);
      const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      if (escape || plain || keep.contains(c)) {
        out += c;
      } else {
        out += '%';
        // Each other byte, UTF-8 ones included, becomes upper-case %XX: '\n' gives "a", padded to
        // "0A"; é's bytes give "%C3%A9".
        out += QByteArray::number(uchar(c), 16).rightJustified(2, '0').toUpper();
      }
    }
    return out;
  };
  const QByteArray path = encode(q < 0 ? QByteArrayView(raw) : QByteArrayView(raw).first(q));
  const QByteArray query = q < 0 ? QByteArray() : encode(QByteArrayView(raw).sliced(q + 1));
  return urlOnInstance(instanceUrl, path, query);
}

QByteArray dataPathPrefix(const QString& apiVersion) {
  const QString version = apiVersion.trimmed();
  if (version.isEmpty()) throw StateError(QStringLiteral("No API version set for this connection."));
  return "/services/data/v" + encodePathSegment(version);
}

QUrl dataUrlWithParameter(const QString& instanceUrl, const QString& apiVersion, QByteArrayView resource,
                          QByteArrayView name, QStringView value) {
  checkInstanceUrl(instanceUrl);
  const QByteArray path = dataPathPrefix(apiVersion) + resource.toByteArray();
  // Only the value is form-encoded; the name goes in as given.
  const QByteArray rawQuery = name.toByteArray() + '=' + formEncode(value);
  return urlOnInstance(instanceUrl, path, rawQuery);
}

void checkInstanceUrl(const QString& instanceUrl) {
  const QUrl url(instanceUrl.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
    throw StateError(QStringLiteral("Invalid instance URL: ") + instanceUrl);
}

bool isLoopbackHost(const QString& host) {
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  QString h = host;
  // A bracketed IPv6 literal such as "[::1]" is unwrapped before QHostAddress parses it.
  if (h.startsWith(u'[') && h.endsWith(u']')) h = h.mid(1, h.size() - 2);
  QHostAddress address;
  return address.setAddress(h) && address.isLoopback();
}

}  // namespace tavrel
