/*
 * Converts saved connection settings to and from JSON and derives a connection's display name and
 * login URL. encodeList writes each connection as an object, storing loginHostType as its integer
 * enum value. decodeList parses that text back, skipping elements that are not objects. fromJson
 * requires id and name and defaults the other texts. loginBaseUrl picks the production, sandbox or
 * custom-domain URL by host type.
 */
#include "connection/salesforce_connection.h"

#include <algorithm>

namespace tavrel {

// A value outside the three cases falls past the switch and gives an empty text.
QString toString(SalesforceLoginHostType type) {
  switch (type) {
    case SalesforceLoginHostType::production: return QStringLiteral("SalesforceLoginHostType.production");
    case SalesforceLoginHostType::sandbox: return QStringLiteral("SalesforceLoginHostType.sandbox");
    case SalesforceLoginHostType::customDomain: return QStringLiteral("SalesforceLoginHostType.customDomain");
  }
  return {};
}

SalesforceConnection::SalesforceConnection(QString id, QString name, QString group,
                                           SalesforceLoginHostType loginHostType, QString customDomain,
                                           QString clientId, QString apiVersion)
    : id(std::move(id)),
      name(std::move(name)),
      group(std::move(group)),
      loginHostType(loginHostType),
      customDomain(std::move(customDomain)),
      clientId(std::move(clientId)),
      apiVersion(std::move(apiVersion)) {}

Json SalesforceConnection::toJson() const {
  Json j = Json::object();
  j["id"] = ss(id);
  j["name"] = ss(name);
  j["group"] = ss(group);
  // Stored as the enum's underlying integer, which hostTypeFrom reads back directly.
  j["loginHostType"] = static_cast<int>(loginHostType);
  j["customDomain"] = ss(customDomain);
  j["clientId"] = ss(clientId);
  j["apiVersion"] = ss(apiVersion);
  return j;
}

namespace {

// A missing key throws type_error 302 naming the field.
QString requiredText(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end())
    throw Json::type_error::create(302, std::string("missing required field ") + key, nullptr);
  return qs(it->get<std::string>());  // throws type_error on null or another kind
}

// An absent or null member gives fallback; a present non-string member throws from get.
QString optionalText(const Json& object, const char* key, const char* fallback) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return QString::fromUtf8(fallback);
  return qs(it->get<std::string>());
}

// An integer is taken as it is; anything else goes through its text form, as
// a stored "1" does; what does not parse is 0. Then clamped to the enum.
SalesforceLoginHostType hostTypeFrom(const Json& object) {
  qint64 index = 0;
  auto it = object.find("loginHostType");
  if (it != object.end() && it->is_number_integer()) {
    index = it->get<qint64>();
  } else {
    QString text;
    // An absent or null member becomes "null", which does not parse, so it yields 0.
    if (it == object.end() || it->is_null()) text = QStringLiteral("null");
    else if (it->is_string()) text = qs(it->get<std::string>());
    else text = qs(dumpJson(*it));
    bool ok = false;
    const qint64 parsed = text.trimmed().toLongLong(&ok);
    index = ok ? parsed : 0;
  }
  // For example, 7 becomes 2 and -1 becomes 0, so any stored value maps onto one of the three host
  // types.
  index = std::clamp<qint64>(index, 0, 2);
  return static_cast<SalesforceLoginHostType>(index);
}

}  // namespace

SalesforceConnection SalesforceConnection::fromJson(const Json& object) {
  const auto hostType = hostTypeFrom(object);
  QString id = requiredText(object, "id");
  QString name = requiredText(object, "name");
  return SalesforceConnection(std::move(id), std::move(name), optionalText(object, "group", ""), hostType,
                              optionalText(object, "customDomain", ""), optionalText(object, "clientId", ""),
                              optionalText(object, "apiVersion", kDefaultApiVersion));
}

QString SalesforceConnection::encodeList(const QList<SalesforceConnection>& connections) {
  Json list = Json::array();
  for (const auto& c : connections) list.push_back(c.toJson());
  return qs(dumpJson(list));
}

QList<SalesforceConnection> SalesforceConnection::decodeList(const QString& text) {
  // A top-level value that is not an array yields an empty list.
  const Json decoded = parseJson(text.toUtf8());
  QList<SalesforceConnection> out;
  if (!decoded.is_array()) return out;
  for (const auto& element : decoded) {
    if (!element.is_object()) continue;
    // fromJson throws on an element without a text id or name, which aborts the whole decode.
    out.append(fromJson(element));
  }
  return out;
}

QString SalesforceConnection::displayName() const {
  const QString g = group.trimmed();
  return g.isEmpty() ? name : name + QStringLiteral(" (") + g + QStringLiteral(")");
}

QString SalesforceConnection::loginBaseUrl() const {
  switch (loginHostType) {
    case SalesforceLoginHostType::customDomain: {
      const QString domain = customDomain.trimmed();
      // A blank custom domain falls back to the production login URL.
      if (domain.isEmpty()) return QString::fromUtf8(kProductionLoginBaseUrl);
      if (domain.startsWith(QStringLiteral("http://")) || domain.startsWith(QStringLiteral("https://")))
        return domain;
      return QStringLiteral("https://") + domain;
    }
    case SalesforceLoginHostType::sandbox: return QString::fromUtf8(kSandboxLoginBaseUrl);
    case SalesforceLoginHostType::production: break;
  }
  return QString::fromUtf8(kProductionLoginBaseUrl);
}

}  // namespace tavrel
