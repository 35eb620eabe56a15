#pragma once
#include "core/json.h"

#include <QList>
#include <QString>
#include <memory>

namespace tavrel {

// Stored as its index: the order is fixed.
enum class SalesforceLoginHostType { production = 0, sandbox = 1, customDomain = 2 };

QString toString(SalesforceLoginHostType type);  // "SalesforceLoginHostType.production"

inline constexpr const char* kProductionLoginBaseUrl = "https://login.salesforce.com";
inline constexpr const char* kSandboxLoginBaseUrl = "https://test.salesforce.com";
inline constexpr const char* kDefaultApiVersion = "60.0";

// One saved org connection; a value that nothing changes after creation.
class SalesforceConnection {
 public:
  SalesforceConnection(QString id, QString name, QString group, SalesforceLoginHostType loginHostType,
                       QString customDomain, QString clientId, QString apiVersion);

  QString id;
  QString name;
  QString group;
  SalesforceLoginHostType loginHostType;
  QString customDomain;
  QString clientId;
  QString apiVersion;

  Json toJson() const;
  // Throws Json::type_error on a missing or non-text id or name, or a
  // non-text group, customDomain, clientId or apiVersion.
  static SalesforceConnection fromJson(const Json& object);
  static QString encodeList(const QList<SalesforceConnection>& connections);
  // Throws Json::parse_error on text that is not JSON; a non-array gives an
  // empty list; non-object elements are skipped; a rejected object fails all.
  static QList<SalesforceConnection> decodeList(const QString& text);

  QString displayName() const;
  QString loginBaseUrl() const;
};

}  // namespace tavrel
