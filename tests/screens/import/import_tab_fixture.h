#pragma once
// The Import tab on real services against two fake orgs ("A" Alpha, "B"
// Beta), with the fake open-file dialog and helpers that act as the user.
#include "screens/import/import_screen.h"
#include "support/fake_plugins.h"
#include "support/org_pair_fixture.h"
#include "widgets/connection_picker.h"

#include <QCompleter>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tavrel::test {

using ImportTabFixture = OrgPairFixture<ImportScreen>;

inline Json field(const char* name, const char* type, bool externalId = false) {
  return FakeQueryOrg::field(QString::fromLatin1(name), QString::fromLatin1(type), {{"externalId", externalId}});
}

struct ImportTab {
  ImportTabFixture f;
  std::shared_ptr<FakeFileDialogs> dialogs = std::make_shared<FakeFileDialogs>();
  QTemporaryDir files;

  ImportTab() { f.plugins.add<FileDialogs>(dialogs); }

  ImportScreen& show(QSize size = {1280, 800}) {
    ImportScreen& screen = f.show(size);
    spinUntil([&] { return !model().loadingSObjects(); });
    f.settle();
    return screen;
  }
  ImportModel& model() { return f.screen->model(); }

  // Written as if some time ago: the tab waits for a file modified within
  // the last second, in case it is still being written.
  QString writeCsv(const QString& name, const QByteArray& bytes) {
    const QString path = files.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    file.flush();
    file.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime);
    return path;
  }
  // Picks the file in the open dialog and waits until it is applied.
  void openCsv(const QString& path) {
    dialogs->openPath = path;
    const int generation = model().csvGeneration();
    f.find<QPushButton>("importSelectCsv")->click();
    QVERIFY(spinUntil([&] { return model().csvGeneration() != generation || model().error(); }));
    f.settle();
  }
  void openCsv(const QByteArray& bytes) { openCsv(writeCsv(QStringLiteral("data.csv"), bytes)); }

  // An option of the target field, as the user picks it.
  void chooseObject(const QString& name, bool wait = true) {
    Q_EMIT f.find<QCompleter>("importSObjectCompleter")->activated(name);
    if (wait) QVERIFY(spinUntil([&] { return !model().loadingDescribe(); }));
    f.settle();
  }
  QLineEdit* objectField() { return f.find<QLineEdit>("importSObjectField"); }
  void pickConnection(const QString& id) {
    QComboBox* combo = f.find<ConnectionPicker>("importConnectionPicker")->comboBox();
    ImportTabFixture::choose(combo, combo->findData(id));
  }

  // The Run button's tooltip while it is disabled; empty when it is enabled.
  QString reason() {
    f.settle();
    auto* run = f.find<QToolButton>("importRun");
    auto* line = f.find<QLabel>("importDisabledReason");
    if (run->isEnabled()) {
      if (!line->isHidden()) return QStringLiteral("<reason line shown>");
      return QString();
    }
    if (line->text() != run->toolTip()) return QStringLiteral("<line differs: ") + line->text() + u'>';
    return run->toolTip();
  }
};


}  // namespace tavrel::test
