#pragma once
#include "core/json.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace tavrel {

// The token record of one signed-in connection.
struct SalesforceTokens {
  QString accessToken;
  std::optional<QString> refreshToken;
  QString instanceUrl;
  QString tokenType;
  std::optional<QString> idUrl;
  std::optional<QDateTime> issuedAt;  // local time

  // Keys in this order; absent fields as null; issuedAt as local ISO text
  // with milliseconds and no zone ("2024-05-01T09:30:00.123").
  Json toJson() const;
  // Throws Json::type_error when accessToken, instanceUrl or tokenType is not
  // text, or refreshToken/idUrl is neither text nor null. An unparsable
  // issuedAt is absent.
  static SalesforceTokens fromJson(const Json& object);
};

QString isoLocalText(const QDateTime& localTime);
std::optional<QDateTime> parseIsoDateTime(const QString& text);

}  // namespace tavrel
