/*
 * Builds addresses of a result row in the org's web interface and its REST API from the row's
 * "Id", "__sfType" and "__sfUrl" cells and the tokens' instance URL. Each public function reads
 * those cells through recordText and passes a path to onInstance, which gives none unless the
 * instance is http or https with a host and the joined URL is valid. Delete addresses also require
 * an id of record-Id shape before anything is built.
 */
#include "results/record_links.h"

#include "core/url_helpers.h"

namespace tavrel {

namespace {

bool isAsciiAlnum(QChar c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A null cell and a missing key both give an empty text; other kinds go through textForm, so a
// numeric Id becomes its digits.
QString recordText(const RecordRow& record, const char* key) {
  const Cell value = record.find(key);
  if (value.isAbsent()) return {};
  return textForm(value).trimmed();
}

// Links and requests go only to a web instance (a token record could carry
// any scheme).
bool isWebInstance(const SalesforceTokens& tokens) {
  const QUrl base(tokens.instanceUrl.trimmed());
  const QString scheme = base.scheme().toLower();
  // The scheme is compared in lower case, so an "HTTPS" instance passes; a URL with no host, such
  // as a bare path, fails.
  return base.isValid() && !base.host().isEmpty() && (scheme == u"https" || scheme == u"http");
}

std::optional<QUrl> onInstance(const SalesforceTokens& tokens, const QByteArray& path) {
  if (!isWebInstance(tokens)) return std::nullopt;
  QUrl url = urlOnInstance(tokens.instanceUrl, path);
  if (!url.isValid()) return std::nullopt;
  return url;
}

// True only for a non-empty name of ASCII letters, digits and "_", e.g. "Account__c"; "My Object"
// fails on its space.
bool isObjectName(const QString& type) {
  if (type.isEmpty()) return false;
  for (QChar c : type) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool looksLikeSalesforceId(const QString& text) {
  const QString t = text.trimmed();
  if (t.size() != 15 && t.size() != 18) return false;
  for (QChar c : t)
    if (!isAsciiAlnum(c)) return false;
  return true;
}

bool looksLikeSalesforceId(const Cell& value) {
  if (!value.isText()) return false;
  const std::string_view s = value.textValue();
  // These bounds apply to the raw bytes: fewer than 15 cannot trim to 15 characters, and more than
  // 64 is refused without converting, whatever its trimmed length.
  if (s.size() < 15 || s.size() > 64) return false;  // cheap reject before converting
  return looksLikeSalesforceId(textForm(value));
}

QString recordIdText(const RecordRow& record) { return recordText(record, "Id"); }

QString recordTypeText(const RecordRow& record) { return recordText(record, "__sfType"); }

std::optional<QUrl> salesforceRecordUri(const RecordRow& record, const SalesforceTokens& tokens) {
  const QString id = recordIdText(record);
  if (id.isEmpty()) return std::nullopt;
  const QString type = recordTypeText(record);
  if (type.isEmpty()) return onInstance(tokens, "/" + encodePathSegment(id));
  return onInstance(tokens, "/lightning/r/" + encodePathSegment(type) + "/" + encodePathSegment(id) + "/view");
}

std::optional<QUrl> salesforceRecordIdUri(const QString& id, const SalesforceTokens& tokens) {
  const QString trimmed = id.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return onInstance(tokens, "/" + encodePathSegment(trimmed));
}

std::optional<QUrl> salesforceObjectFieldsUri(const RecordRow& record, const SalesforceTokens& tokens) {
  const QString type = recordTypeText(record);
  if (type.isEmpty()) return std::nullopt;
  return onInstance(tokens,
                    "/lightning/setup/ObjectManager/" + encodePathSegment(type) + "/FieldsAndRelationships/view");
}

std::optional<QUrl> salesforceDeleteUri(const QString& apiVersion, const RecordRow& record,
                                        const SalesforceTokens& tokens) {
  const QString id = recordIdText(record);
  // The id check comes first, so a row with "__sfUrl" but no Id of 15 or 18 characters still gives
  // none.
  if (!looksLikeSalesforceId(id)) return std::nullopt;
  if (!isWebInstance(tokens)) return std::nullopt;
  const QString recordUrl = recordText(record, "__sfUrl");
  if (!recordUrl.isEmpty()) {
    // An exception from urlOnInstanceFromOrgPath gives none, as does an invalid URL; neither falls
    // back to the path built from type and id.
    try {
      QUrl url = urlOnInstanceFromOrgPath(tokens.instanceUrl, recordUrl);
      if (!url.isValid()) return std::nullopt;
      return url;
    } catch (...) {
      return std::nullopt;
    }
  }
  const QString type = recordTypeText(record);
  const QString version = apiVersion.trimmed();
  if (!isObjectName(type) || version.isEmpty()) return std::nullopt;
  return onInstance(tokens, dataPathPrefix(version) + "/sobjects/" + encodePathSegment(type) + "/" +
                                encodePathSegment(id));
}

}  // namespace tavrel
