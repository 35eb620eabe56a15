#include "engine/embedding.h"
#include "platform/file_dialogs.h"
#include "platform/plugin_registry.h"
#include "plugins/plugin_table.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QCoro/QCoroSignal>

namespace tavrel::plugins {

namespace {

QString filterText(const QList<FileTypeGroup>& groups) {
  QStringList filters;
  for (const FileTypeGroup& g : groups) {
    QStringList patterns;
    for (const QString& ext : g.extensions) patterns << QStringLiteral("*.") + ext;
    filters << QStringLiteral("%1 (%2)").arg(g.label, patterns.join(QLatin1Char(' ')));
  }
  return filters.join(QStringLiteral(";;"));
}

// Window-modal file dialogs, awaited without a nested event loop. Each opens
// in the folder last chosen in this run (at first the user's home), not in
// the working folder.
class QtFileDialogs : public FileDialogs {
 public:
  explicit QtFileDialogs(engine::View* view) : _view(view), _lastFolder(QDir::homePath()) {}

  QCoro::Task<std::optional<QString>> getSavePath(QString suggestedName, QList<FileTypeGroup> groups) override {
    QFileDialog* dialog = _make(groups);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(suggestedName);
    // No default suffix: the path is used exactly as the user typed it.
    co_return co_await _run(dialog);
  }

  QCoro::Task<std::optional<QString>> getOpenPath(QList<FileTypeGroup> groups) override {
    QFileDialog* dialog = _make(groups);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    co_return co_await _run(dialog);
  }

 private:
  QFileDialog* _make(const QList<FileTypeGroup>& groups) {
    QWidget* parent = _view && _view->Window() ? _view->Window()->window() : nullptr;
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setDirectory(_lastFolder);
    dialog->setWindowModality(Qt::WindowModal);
    if (!groups.isEmpty()) dialog->setNameFilter(filterText(groups));
    return dialog;
  }

  QCoro::Task<std::optional<QString>> _run(QFileDialog* dialog) {
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QFileDialog::finished);
    if (!guard) co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    // Qt leaves it to the window manager to activate the window again once
    // the dialog has gone, and not every one does (nor does the offscreen
    // platform): the window stayed inactive, so a field clicked in it showed
    // neither caret nor list while keys still reached it. Asked once the
    // dialog's own window is gone, so that its going is not the last word.
    // Active again, the window gives the focus back to the widget that had it.
    if (QWidget* parent = dialog->parentWidget()) {
      QObject::connect(dialog, &QObject::destroyed, parent, [parent] {
        if (parent->isVisible()) parent->activateWindow();
      });
    }
    dialog->deleteLater();
    if (result != QDialog::Accepted || files.isEmpty()) co_return std::nullopt;
    _lastFolder = QFileInfo(files.front()).absolutePath();
    co_return files.front();
  }

  engine::View* _view;
  QString _lastFolder;
};

}  // namespace

void registerFileDialogs(PluginRegistrar* registrar) {
  registrar->registry().add<FileDialogs>(std::make_shared<QtFileDialogs>(registrar->view()));
}

}  // namespace tavrel::plugins
