#pragma once
// Addresses of a result record in the org's own web interface and in its
// REST API. Every address keeps the scheme, host and port of the instance
// URL and replaces its path; values placed in a path are percent-encoded as
// one segment each. The Query and Search tabs both use these.
#include "auth/salesforce_oauth.h"
#include "core/json.h"
#include "results/result_row.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace tavrel {

// A text that, trimmed, is 15 or 18 ASCII letters and digits.
bool looksLikeSalesforceId(const Cell& value);
bool looksLikeSalesforceId(const QString& text);

// The record's "Id" in its text form, trimmed; empty when it has none.
QString recordIdText(const RecordRow& record);
// The record's "__sfType", trimmed; empty when missing.
QString recordTypeText(const RecordRow& record);

// "/lightning/r/<type>/<id>/view", or "/<id>" without a type; none without
// an id or without a web (http/https) instance.
std::optional<QUrl> salesforceRecordUri(const RecordRow& record, const SalesforceTokens& tokens);
// "/<id>"; none for a blank id.
std::optional<QUrl> salesforceRecordIdUri(const QString& id, const SalesforceTokens& tokens);
// "/lightning/setup/ObjectManager/<type>/FieldsAndRelationships/view"; none
// without a type.
std::optional<QUrl> salesforceObjectFieldsUri(const RecordRow& record, const SalesforceTokens& tokens);

// The REST address that deletes the record: the record's own "__sfUrl" when
// it has one, else "/services/data/v<version>/sobjects/<type>/<id>". None
// unless the id has the shape of a record Id (15 or 18 letters and digits),
// and, without "__sfUrl", the type is made of letters, digits and "_" and
// the version is not blank; none also for an "__sfUrl" that would leave the
// instance. Checked before anything is asked or sent.
std::optional<QUrl> salesforceDeleteUri(const QString& apiVersion, const RecordRow& record,
                                        const SalesforceTokens& tokens);

}  // namespace tavrel
