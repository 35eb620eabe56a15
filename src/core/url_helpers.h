#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace tavrel {

// Percent-encodes a value as one path segment (only A-Z a-z 0-9 - . _ ~ kept).
QByteArray encodePathSegment(const QString& segment);

// The instance URL with its path and query replaced by an already-encoded
// path ("/services/...") and optional raw query. Host, scheme and port always
// stay those of the instance: an org-supplied "//other-host/x" is only a path.
QUrl urlOnInstance(const QString& instanceUrl, QByteArrayView encodedPath, QByteArrayView rawQuery = {});

// Like urlOnInstance for a path-and-query the org returned ("/services/...?x").
// Throws StateError when it does not start with a single "/".
QUrl urlOnInstanceFromOrgPath(const QString& instanceUrl, const QString& pathAndQuery);

// "/services/data/v<version>" with the version encoded as a segment; throws
// StateError when the version is blank.
QByteArray dataPathPrefix(const QString& apiVersion);

// The instance URL on "/services/data/v<version>" + `resource` with one
// query parameter, its value form-encoded. Checks the instance URL and the
// version first.
QUrl dataUrlWithParameter(const QString& instanceUrl, const QString& apiVersion, QByteArrayView resource,
                          QByteArrayView name, QStringView value);

// Throws StateError ("Invalid instance URL: ...") unless the instance URL
// parses to at least a scheme and a host; checked before anything is built on it.
void checkInstanceUrl(const QString& instanceUrl);

// True for an http(s) address whose host is a loopback address.
bool isLoopbackHost(const QString& host);

}  // namespace tavrel
