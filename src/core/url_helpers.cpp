#include "core/url_helpers.h"

#include "core/errors.h"

#include <QHostAddress>

namespace tavrel {

QByteArray encodePathSegment(const QString& segment) {
  return segment.toUtf8().toPercentEncoding(QByteArray(), QByteArray("~"));
}

QUrl urlOnInstance(const QString& instanceUrl, QByteArrayView encodedPath, QByteArrayView rawQuery) {
  const QUrl base(instanceUrl.trimmed());
  QByteArray text = base.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                   QUrl::StripTrailingSlash);
  text += encodedPath.toByteArray();
  if (!rawQuery.isEmpty()) {
    text += '?';
    text += rawQuery.toByteArray();
  }
  return QUrl::fromEncoded(text, QUrl::StrictMode);
}

QUrl urlOnInstanceFromOrgPath(const QString& instanceUrl, const QString& pathAndQuery) {
  if (!pathAndQuery.startsWith(u'/') || pathAndQuery.startsWith(QStringLiteral("//")))
    throw StateError(QStringLiteral("Unexpected path from the org: ") + pathAndQuery);
  const QByteArray raw = pathAndQuery.toUtf8();
  const qsizetype q = raw.indexOf('?');
  // Keep what the org encoded; encode only what a URL cannot hold raw.
  const QByteArray keep("/!$&'()*+,;=:@%-._~?");
  const QByteArray path = (q < 0 ? raw : raw.left(q)).toPercentEncoding(keep);
  const QByteArray query = q < 0 ? QByteArray() : raw.mid(q + 1).toPercentEncoding(keep);
  return urlOnInstance(instanceUrl, path, query);
}

QByteArray dataPathPrefix(const QString& apiVersion) {
  const QString version = apiVersion.trimmed();
  if (version.isEmpty()) throw StateError(QStringLiteral("No API version set for this connection."));
  return "/services/data/v" + encodePathSegment(version);
}

bool isLoopbackHost(const QString& host) {
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  QString h = host;
  if (h.startsWith(u'[') && h.endsWith(u']')) h = h.mid(1, h.size() - 2);
  QHostAddress address;
  return address.setAddress(h) && address.isLoopback();
}

}  // namespace tavrel
