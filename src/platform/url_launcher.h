#pragma once
#include <QUrl>
#include <string_view>

namespace tavrel {

class UrlLauncher {
 public:
  static constexpr std::string_view pluginName = "url_launcher";
  virtual ~UrlLauncher() = default;
  // Opens the address in the default browser; false when it could not.
  virtual bool openUrl(const QUrl& url) = 0;
};

}  // namespace tavrel
