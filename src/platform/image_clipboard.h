#pragma once
#include <QByteArray>
#include <string_view>

namespace tavrel {

class ImageClipboard {
 public:
  static constexpr std::string_view pluginName = "clipboard";
  virtual ~ImageClipboard() = default;
  // Puts PNG bytes on the clipboard; false when the platform refused.
  virtual bool setPng(const QByteArray& png) = 0;
};

}  // namespace tavrel
