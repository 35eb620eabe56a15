#pragma once
// Recording stand-ins for the host's plug-ins.
#include "platform/file_dialogs.h"
#include "platform/image_clipboard.h"
#include "platform/url_launcher.h"

#include <functional>

namespace tavrel::test {

// An opened URL as the tests compare it: its encoded path and query.
inline QString pathOf(const QUrl& url) {
  return url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
}

class FakeUrlLauncher : public UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override {
    opened.append(url);
    if (onOpen) return onOpen(url);
    return result;
  }
  QList<QUrl> opened;
  bool result = true;
  // Acts as the browser when set; its answer is the launcher's answer.
  std::function<bool(const QUrl&)> onOpen;
};

class FakeFileDialogs : public FileDialogs {
 public:
  QCoro::Task<std::optional<QString>> getSavePath(QString suggestedName, QList<FileTypeGroup> groups) override {
    ++saveAsks;
    lastSuggestedName = suggestedName;
    lastGroups = groups;
    // Copies: QCoro's co_return moves from a member named as it is.
    co_return std::optional<QString>(savePath);
  }
  QCoro::Task<std::optional<QString>> getOpenPath(QList<FileTypeGroup> groups) override {
    lastGroups = groups;
    co_return std::optional<QString>(openPath);
  }
  std::optional<QString> savePath, openPath;  // nullopt = the user cancels
  QString lastSuggestedName;
  QList<FileTypeGroup> lastGroups;
  int saveAsks = 0;
};

class FakeImageClipboard : public ImageClipboard {
 public:
  bool setPng(const QByteArray& png) override {
    last = png;
    return result;
  }
  QByteArray last;
  bool result = true;
};

}  // namespace tavrel::test
