/*
 * Reads the four settings stored before multiple connections existed into an immutable
 * AppSettings, with defaults for missing keys.
 */
#include "state/app_settings.h"

#include "platform/preferences_store.h"

#include <algorithm>

namespace tavrel {

AppSettings::AppSettings(SalesforceLoginHostType loginHostType, QString customDomain, QString clientId,
                         QString apiVersion, QObject* parent)
    : QObject(parent),
      loginHostType(loginHostType),
      customDomain(std::move(customDomain)),
      clientId(std::move(clientId)),
      apiVersion(std::move(apiVersion)) {}

std::unique_ptr<AppSettings> AppSettings::load(const PreferencesStore& preferences) {
  // A missing value gives 0. A stored number outside the enum's 0 to 2 range is pinned to its
  // nearest end (7 becomes 2, -1 becomes 0) before the cast.
  const qint64 index = std::clamp<qint64>(preferences.getInt(QStringLiteral("loginHostType")).value_or(0), 0, 2);
  return std::make_unique<AppSettings>(
      static_cast<SalesforceLoginHostType>(index),
      preferences.getString(QStringLiteral("customDomain")).value_or(QString()),
      preferences.getString(QStringLiteral("clientId")).value_or(QString()),
      preferences.getString(QStringLiteral("apiVersion")).value_or(QString::fromUtf8(kDefaultApiVersion)));
}

}  // namespace tavrel
