#pragma once
#include <QUrl>
#include <QWidget>

namespace tavrel {

class Services;

// PLACEHOLDER ADDRESSES: the legal pages are not published yet. The ".invalid"
// domain can never belong to anyone else; replace both before a release.
inline constexpr const char* kTermsOfServiceAddress = "https://tavrel.invalid/terms";
inline constexpr const char* kPrivacyPolicyAddress = "https://tavrel.invalid/privacy";

// The Settings tab: its title and the "Legal" links.
class SettingsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsScreen(Services& services, QWidget* parent = nullptr);

 private:
  static const QUrl& _termsOfServiceUri();
  static const QUrl& _privacyPolicyUri();
  void _openExternalLink(const QUrl& uri);

  Services& _services;
};

}  // namespace tavrel
