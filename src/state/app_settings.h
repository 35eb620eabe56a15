#pragma once
#include "connection/salesforce_connection.h"

#include <QObject>

namespace tavrel {

class PreferencesStore;

// The four settings from before there were several connections; read once at
// start, never written. A notifier only so it can be published like the rest.
class AppSettings : public QObject {
  Q_OBJECT
 public:
  AppSettings(SalesforceLoginHostType loginHostType, QString customDomain, QString clientId, QString apiVersion,
              QObject* parent = nullptr);

  static std::unique_ptr<AppSettings> load(const PreferencesStore& preferences);

  const SalesforceLoginHostType loginHostType;
  const QString customDomain;
  const QString clientId;
  const QString apiVersion;

 Q_SIGNALS:
  void changed();
};

}  // namespace tavrel
