/*
 * Tests connection editing at two levels: the ConnectionEditorForm on its own, for its save rules
 * (trimming, the default API version, refusing a blank name, the id given to a new connection),
 * and the full dialog from createOrEditConnectionDialog over a ConnectionsController. That
 * controller is backed by a temporary preferences file and an in-memory secret store. Each dialog
 * test starts the dialog as a task, polls for the top DialogFrame, drives it with buttons or keys,
 * and only then awaits the task, so the dialog must be closed first. Layout and colour are checked
 * by grabbing the window and saving screenshots.
 */
#include "screens/connections/connection_editor_dialog.h"
#include "state/connections_controller.h"
#include "state/app_settings.h"
#include "auth/token_store.h"
#include "platform/preferences_store.h"
#include "support/await.h"
#include "support/memory_secret_store.h"
#include "widgets/dialog_host.h"
#include "widgets/theme.h"
#include "support/test_main.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// A sandbox connection whose version 59.0 differs from the form default 60.0, so prefilling can be
// told apart from the defaults.
SalesforceConnection existingConnection() {
  return SalesforceConnection(QStringLiteral("1700000000000001"), QStringLiteral("Prod"), QStringLiteral("Team"),
                              SalesforceLoginHostType::sandbox, QStringLiteral("acme.my.salesforce.com"),
                              QStringLiteral("client-1"), QStringLiteral("59.0"));
}

// Members are built in declaration order, so this order matters. The temporary dir must exist
// before its file path is used, the secrets must exist before tokenStore refers to them, and the
// settings must be loaded before connections takes *settings.
struct Store {
  QTemporaryDir dir;
  PreferencesStore prefs{dir.filePath(QStringLiteral("preferences.json"))};
  MemorySecretStore secrets;
  TokenStore tokenStore{secrets};
  std::unique_ptr<AppSettings> settings = AppSettings::load(prefs);
  ConnectionsController connections{*settings, tokenStore, prefs};
};

// Returns nullptr if no dialog appears before spinUntil gives up, so every caller verifies the
// frame.
DialogFrame* openDialog(QWidget* window) {
  DialogFrame* frame = nullptr;
  spinUntil([&] { return (frame = DialogFrame::topDialog(window)) != nullptr; });
  return frame;
}

}  // namespace

class ConnectionEditorTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The theme is applied once so that the colour checks in theFieldsLieOnTheCard see theme
  // colours.
  void initTestCase() { theme::apply(*qApp); }

  void saveRules_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("savedName");
    QTest::addColumn<QString>("savedVersion");
    // A name of only spaces counts as blank once it is trimmed. An empty or all-space version
    // becomes 60.0, and any other version text is kept after trimming, even text that is not a
    // number.
    QTest::newRow("blank name refused") << "   " << "60.0" << false << "" << "";
    QTest::newRow("empty version gets the default") << "Org" << "" << true << "Org" << "60.0";
    QTest::newRow("spaces-only version gets the default") << " Org " << "   " << true << "Org" << "60.0";
    QTest::newRow("version trimmed") << "Org" << "  58.0 " << true << "Org" << "58.0";
    QTest::newRow("any version text kept") << "Org" << "v-next" << true << "Org" << "v-next";
  }
  void saveRules() {
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(bool, saved);
    // The second argument makes ids, so a new connection's id is "new-id" here.
    ConnectionEditorForm form(std::nullopt, [] { return QStringLiteral("new-id"); });
    QCOMPARE(form.apiVersionEdit()->text(), QStringLiteral("60.0"));
    QCOMPARE(int(form.hostType()), int(SalesforceLoginHostType::production));
    form.nameEdit()->setText(name);
    // The group and client id are padded to show that they are trimmed as well.
    form.groupEdit()->setText(QStringLiteral("  Sales  "));
    form.clientIdEdit()->setText(QStringLiteral(" cid "));
    form.apiVersionEdit()->setText(version);
    const auto result = form.result();
    QCOMPARE(result.has_value(), saved);
    // A refused form yields no value, so there are no fields to check.
    if (!saved) return;
    QCOMPARE(result->id, QStringLiteral("new-id"));
    QTEST(result->name, "savedName");
    QTEST(result->apiVersion, "savedVersion");
    QCOMPARE(result->group, QStringLiteral("Sales"));
    QCOMPARE(result->clientId, QStringLiteral("cid"));
  }

  void hiddenCustomDomainIsStillSaved() {
    ConnectionEditorForm form(std::nullopt);
    QVERIFY(!form.customDomainShown());
    // Choosing the custom-domain host shows the field, and going back to production hides it
    // again.
    form.hostChoice()->setCurrentIndex(form.hostChoice()->findData(int(SalesforceLoginHostType::customDomain)));
    QVERIFY(form.customDomainShown());
    form.customDomainEdit()->setText(QStringLiteral(" acme.my.salesforce.com "));
    form.hostChoice()->setCurrentIndex(form.hostChoice()->findData(int(SalesforceLoginHostType::production)));
    QVERIFY(!form.customDomainShown());
    form.nameEdit()->setText(QStringLiteral("Acme"));
    const auto result = form.result();
    QVERIFY(result);
    QCOMPARE(int(result->loginHostType), int(SalesforceLoginHostType::production));
    // The hidden field's text is still saved, trimmed.
    QCOMPARE(result->customDomain, QStringLiteral("acme.my.salesforce.com"));
    // A fresh id is the current time in microseconds.
    const qint64 id = result->id.toLongLong();
    // Milliseconds times 1000 gives microseconds, and the allowed gap of 60,000,000 microseconds
    // is one minute.
    QVERIFY(qAbs(id - QDateTime::currentMSecsSinceEpoch() * 1000) < 60'000'000);
  }

  void editingStartsFromTheConnectionAndKeepsItsId() {
    const SalesforceConnection old = existingConnection();
    ConnectionEditorForm form(old);
    QCOMPARE(form.nameEdit()->text(), old.name);
    QCOMPARE(form.groupEdit()->text(), old.group);
    QCOMPARE(form.customDomainEdit()->text(), old.customDomain);
    QCOMPARE(form.apiVersionEdit()->text(), old.apiVersion);
    // The connection's sandbox host is restored, so the custom-domain field stays hidden even
    // though it holds text.
    QCOMPARE(int(form.hostType()), int(SalesforceLoginHostType::sandbox));
    QVERIFY(!form.customDomainShown());
    // Only the start of the production entry is pinned.
    QVERIFY(form.hostChoice()->itemText(0).startsWith(QStringLiteral("Production (login.salesforce.com)")));
    QCOMPARE(form.hostChoice()->itemText(1), QStringLiteral("Sandbox (test.salesforce.com)"));
    form.nameEdit()->setText(QStringLiteral("Renamed"));
    const auto result = form.result();
    QVERIFY(result);
    // Editing keeps the original id instead of asking for a new one.
    QCOMPARE(result->id, old.id);
    QCOMPARE(result->name, QStringLiteral("Renamed"));
  }

  // Through the dialog: a blank Save keeps it open, Cancel changes nothing,
  // a new connection goes first and becomes active, an edit keeps the id and
  // its stored sign-in.
  void dialogFlow() {
    Store s;
    // init runs before add, and the count is read afterwards.
    await(s.connections.init());
    const SalesforceConnection old = existingConnection();
    await(s.connections.add(old));
    const auto before = s.connections.connections().size();  // init may have made one from the settings
    SalesforceTokens tokens;
    tokens.accessToken = QStringLiteral("tok");
    tokens.instanceUrl = QStringLiteral("https://acme.my.salesforce.com");
    tokens.tokenType = QStringLiteral("Bearer");
    // Tokens are stored for the existing connection so the edit below can show they survive.
    await(s.tokenStore.writeTokensForConnection(old.id, tokens));
    QWidget window;
    window.resize(800, 600);
    window.show();

    {  // blank name, then cancel
      auto task = createOrEditConnectionDialog(&window, s.connections);
      DialogFrame* frame = openDialog(&window);
      QVERIFY(frame);
      auto* save = frame->findChild<QPushButton*>(QStringLiteral("saveButton"));
      frame->findChild<ConnectionEditorForm*>()->nameEdit()->setText(QStringLiteral("  "));
      // A blank name on Save must leave the dialog open. Queued events are drained first so any
      // close would already have happened.
      save->click();
      drainQueued();
      QVERIFY(!frame->isClosed());
      QPushButton* cancel = nullptr;
      // Cancel has no object name, so it is found by its text.
      for (auto* b : frame->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Cancel")) cancel = b;
      QVERIFY(cancel);
      cancel->click();
      await(std::move(task));
      // Cancel adds nothing.
      QCOMPARE(s.connections.connections().size(), before);
    }
    {  // add
      auto task = createOrEditConnectionDialog(&window, s.connections);
      DialogFrame* frame = openDialog(&window);
      QVERIFY(frame);
      frame->findChild<ConnectionEditorForm*>()->nameEdit()->setText(QStringLiteral("Second"));
      frame->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
      await(std::move(task));
      QCOMPARE(s.connections.connections().size(), before + 1);
      // The new connection goes to the front of the list and becomes active.
      QCOMPARE(s.connections.connections().front().name, QStringLiteral("Second"));
      QCOMPARE(s.connections.active()->name, QStringLiteral("Second"));
    }
    {  // edit
      auto task = createOrEditConnectionDialog(&window, s.connections, old);
      DialogFrame* frame = openDialog(&window);
      QVERIFY(frame);
      auto* form = frame->findChild<ConnectionEditorForm*>();
      form->nameEdit()->setText(QStringLiteral("Prod renamed"));
      form->setHostType(SalesforceLoginHostType::production);
      frame->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
      await(std::move(task));
      const auto edited = s.connections.connectionById(old.id);
      QVERIFY(edited);
      QCOMPARE(edited->name, QStringLiteral("Prod renamed"));
      QCOMPARE(int(edited->loginHostType), int(SalesforceLoginHostType::production));
      // The count is unchanged, so the edit replaced the connection with the same id rather than
      // adding one.
      QCOMPARE(s.connections.connections().size(), before + 1);
      // The stored sign-in is still readable under the same id after the edit.
      QVERIFY(await(s.tokenStore.readTokensForConnection(old.id)));
    }
  }

  // Showing the custom domain field grows the card instead of scrolling it.
  void customDomainGrowsTheDialog() {
    Store s;
    await(s.connections.init());
    QWidget window;
    window.resize(800, 800);
    window.show();
    auto task = createOrEditConnectionDialog(&window, s.connections);
    DialogFrame* frame = openDialog(&window);
    QVERIFY(frame);
    auto* card = frame->findChild<QWidget*>(QStringLiteral("dialogCard"));
    auto* scroll = frame->findChild<QScrollArea*>(QStringLiteral("connectionEditorScroll"));
    auto* form = frame->findChild<ConnectionEditorForm*>();
    const int before = card->height();
    form->hostChoice()->setCurrentIndex(form->hostChoice()->findData(int(SalesforceLoginHostType::customDomain)));
    // Each check polls, because the card's height changes after the host choice, not at once.
    QVERIFY(spinUntil([&] { return card->height() > before; }));
    QVERIFY(spinUntil([&] { return !scroll->verticalScrollBar()->isVisible(); }));
    // The form fits in the viewport, so nothing needs scrolling.
    QVERIFY(form->height() <= scroll->viewport()->height());
    QVERIFY(form->customDomainEdit()->isVisible());
    // Back to a fixed host: the card shrinks again.
    form->setHostType(SalesforceLoginHostType::production);
    // Going back to a fixed host returns the card to exactly its starting height.
    QVERIFY(spinUntil([&] { return card->height() == before; }));
    // The dialog is closed before awaiting, or the await would not return.
    closeDialog(card);
    await(std::move(task));
  }

  // The prefilled name is selected, so typing replaces it; Enter saves.
  void selectedNameAndEnterSaves() {
    Store s;
    await(s.connections.init());
    const SalesforceConnection old = existingConnection();
    await(s.connections.add(old));
    QWidget window;
    window.resize(800, 600);
    window.show();
    auto task = createOrEditConnectionDialog(&window, s.connections, old);
    DialogFrame* frame = openDialog(&window);
    QVERIFY(frame);
    auto* form = frame->findChild<ConnectionEditorForm*>();
    // The name field has focus as soon as the dialog opens.
    QCOMPARE(window.focusWidget(), form->nameEdit());
    QCOMPARE(form->nameEdit()->selectedText(), old.name);
    // Because the whole name is selected, typing gives "Typed" rather than the old name followed
    // by "Typed".
    QTest::keyClicks(form->nameEdit(), QStringLiteral("Typed"));
    // Return pressed in the group field also saves, not only in the name field.
    QTest::keyClick(form->groupEdit(), Qt::Key_Return);
    await(std::move(task));
    QCOMPARE(s.connections.connectionById(old.id)->name, QStringLiteral("Typed"));
  }

  // The fields lie on the card's own colour, with no square of the page's
  // colour behind them, and Save is raised on it. The shot is
  // screenshots/connection_editor_dialog.png under the build folder.
  void theFieldsLieOnTheCard() {
    Store s;
    await(s.connections.init());
    QWidget window;
    window.resize(800, 600);
    window.show();
    // Waits until the window is exposed so the grab holds painted pixels.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto task = createOrEditConnectionDialog(&window, s.connections);
    DialogFrame* frame = openDialog(&window);
    QVERIFY(frame);
    drainQueued();
    // Converted to RGB32 so every pixel is opaque and can be compared with theme colours by value.
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The folder comes from TAVREL_BUILD_DIR, with the system temp folder as the fallback.
    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    QVERIFY(shot.save(dir + QStringLiteral("/connection_editor_dialog.png")));

    auto* scroll = frame->findChild<QScrollArea*>(QStringLiteral("connectionEditorScroll"));
    // The viewport's rectangle is mapped into window coordinates to match the grabbed image.
    const QRect fields(scroll->viewport()->mapTo(&window, QPoint()), scroll->viewport()->size());
    int page = 0, card = 0;
    for (int y = fields.top(); y <= fields.bottom(); ++y)
      for (int x = fields.left(); x <= fields.right(); ++x) {
        const QColor c = shot.pixel(x, y);
        page += c == theme::surface ? 1 : 0;
        card += c == theme::surfaceContainerHigh ? 1 : 0;
      }
    // No pixel may show the page colour, and more than half must show the card colour.
    QCOMPARE(page, 0);
    QVERIFY(card > fields.width() * fields.height() / 2);
    auto* save = frame->findChild<QPushButton*>(QStringLiteral("saveButton"));
    // A point 22 pixels in from Save's left edge, at half its height, must be the raised button
    // colour.
    QCOMPARE(QColor(shot.pixel(save->mapTo(&window, QPoint(22, save->height() / 2)))), theme::surfaceContainerLow);
    // Closing through Save ends the task so the await returns.
    closeDialog(save);
    await(std::move(task));
  }
};

TAVREL_TEST_MAIN(ConnectionEditorTests)
#include "connection_editor_tests.moc"
