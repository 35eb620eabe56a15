#pragma once
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <optional>
#include <string_view>

namespace tavrel {

// One group of file types in a dialog, such as "CSV" with {"csv"}.
struct FileTypeGroup {
  QString label;
  QStringList extensions;
};

class FileDialogs {
 public:
  static constexpr std::string_view pluginName = "file_dialogs";
  virtual ~FileDialogs() = default;
  // The chosen path, or nullopt when the user cancelled.
  virtual QCoro::Task<std::optional<QString>> getSavePath(QString suggestedName,
                                                          QList<FileTypeGroup> groups) = 0;
  virtual QCoro::Task<std::optional<QString>> getOpenPath(QList<FileTypeGroup> groups) = 0;
};

}  // namespace tavrel
