/*
 * Tests app start-up through tavrel::main on a fake engine context. It covers settings defaults
 * and clamping, the order in which Services creates dependencies, the window-manager calls, lazy
 * building of shell tabs, how failures are reported, clearing of leftover result files and how
 * unreadable preferences are shown. init() gives each test a fresh preferences path and a new
 * in-memory secret store, and stores() hands main factories that open them. runMain waits until
 * the app has left the loading phase before a test inspects it.
 */
#include "app/tavrel_app.h"
#include "auth/token_store.h"
#include "net/http_client.h"
#include "core/received_file.h"
#include "main.h"
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/window_manager.h"
#include "screens/shell/root_shell.h"
#include "services/services.h"
#include "state/app_settings.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"
#include "support/await.h"
#include "support/fake_engine_context.h"
#include "support/fake_window_manager.h"
#include "support/memory_secret_store.h"
#include "widgets/error_view.h"
#include "widgets/screen_title.h"
#include "support/test_main.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavrel;

namespace {

// A window manager whose initialisation fails for another reason.
class BrokenWindowManager : public test::FakeWindowManager {
 public:
  // The message is the one entryPointReportsFailure expects to find in context.failure.
  void ensureInitialized() override { throw PlatformError(QStringLiteral("display went away")); }
};

}  // namespace

class StartupTests : public QObject {
  Q_OBJECT

  QTemporaryDir _dir;
  // Shared so that the test and every Forward wrapper handed to main point at one store; init
  // replaces it before each test.
  std::shared_ptr<test::MemorySecretStore> _secrets;

  QString prefsPath() const { return _dir.filePath(QStringLiteral("preferences.json")); }

  StartupStores stores() {
    StartupStores s;
    const QString path = prefsPath();
    // Copied into locals so the lambdas capture values rather than this.
    auto secrets = _secrets;
    s.openPreferences = [path] { return std::make_unique<PreferencesStore>(path); };
    // Each call wraps the same shared store in a new unique_ptr, so whatever main does with the
    // pointer it owns, the stored secrets stay reachable by the test.
    s.openSecrets = [secrets]() -> std::unique_ptr<SecretStore> {
      // The test keeps its own handle on the store.
      struct Forward : SecretStore {
        std::shared_ptr<test::MemorySecretStore> inner;
        QCoro::Task<std::optional<QString>> read(QString key) override { return inner->read(key); }
        QCoro::Task<> write(QString key, QString value) override { return inner->write(key, value); }
        QCoro::Task<> remove(QString key) override { return inner->remove(key); }
      };
      auto f = std::make_unique<Forward>();
      f->inner = secrets;
      return f;
    };
    return s;
  }

  TavrelApp* runMain(test::FakeEngineContext& context) {
    test::await(tavrel::main(context, stores()));
    auto* app = qobject_cast<TavrelApp*>(context.root.get());
    // nullptr when main left no TavrelApp as root.
    if (!app) return nullptr;
    // After this wait the phase is running or failed.
    test::spinUntil([&] { return app->phase() != TavrelApp::Phase::loading; });
    return app;
  }

 private Q_SLOTS:
  // Runs once before any test, so the result-file cache lands inside the temporary folder.
  void initTestCase() { qputenv("XDG_CACHE_HOME", _dir.filePath(QStringLiteral("cache")).toUtf8()); }

  void init() {
    // A missing file gives each test default preferences.
    QFile::remove(prefsPath());
    _secrets = std::make_shared<test::MemorySecretStore>();
  }

  void settingsDefaultsAndClamp_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("expected");
    // Columns: stored value, whether it was written, expected host type. Values clamp to the range
    // 0 to 2, so 5 gives 2, -3 gives 0, and a missing value gives 0.
    QTest::newRow("missing") << 0 << false << 0;
    QTest::newRow("sandbox") << 1 << true << 1;
    QTest::newRow("5 clamps to custom domain") << 5 << true << 2;
    QTest::newRow("-3 clamps to production") << -3 << true << 0;
  }
  void settingsDefaultsAndClamp() {
    QFETCH(int, stored);
    QFETCH(bool, present);
    QFETCH(int, expected);
    PreferencesStore prefs(prefsPath());
    if (present) prefs.setInt(QStringLiteral("loginHostType"), stored);
    auto settings = AppSettings::load(prefs);
    QCOMPARE(int(settings->loginHostType), expected);
    QCOMPARE(settings->customDomain, QString());
    QCOMPARE(settings->clientId, QString());
    QCOMPARE(settings->apiVersion, QStringLiteral("60.0"));
  }

  void firstLookupOfAuthCreatesConnectionsFirst() {
    PreferencesStore prefs(prefsPath());
    // A client id stored under the plain settings key, which ConnectionsController turns into the
    // first connection.
    prefs.setString(QStringLiteral("clientId"), QStringLiteral("legacy-client"));
    PluginRegistry plugins;
    Services services(prefs, *_secrets, plugins, AppSettings::load(prefs));
    // Services builds lazily: nothing exists before the first get.
    QVERIFY(!services.find<ConnectionsController>());
    AuthController& auth = services.get<AuthController>();
    Q_UNUSED(auth);
    // Getting AuthController first creates its dependencies, in exactly this order.
    std::vector<std::type_index> expected{typeid(AppSettings), typeid(TokenStore), typeid(ConnectionsController),
                                          typeid(HttpClient), typeid(AuthController)};
    QCOMPARE(services.creationOrder(), expected);
    // ConnectionsController's init was started: the legacy settings become
    // the first connection.
    auto& connections = services.get<ConnectionsController>();
    QVERIFY(test::spinUntil([&] { return !connections.connections().isEmpty(); }));
    QCOMPARE(connections.connections().front().clientId, QStringLiteral("legacy-client"));
  }

  void startsWithTheWindowManager() {
    test::FakeEngineContext context;
    auto wm = std::make_shared<test::FakeWindowManager>();
    context.registry.add<WindowManager>(wm);
    TavrelApp* app = runMain(context);
    QVERIFY(context.failure.isEmpty());
    QVERIFY(app);
    QCOMPARE(int(app->phase()), int(TavrelApp::Phase::running));
    // The window manager sees exactly these calls, in this order.
    QCOMPARE(wm->calls, (QStringList{"ensureInitialized", "waitUntilReadyToShow", "show", "focus"}));
    QCOMPARE(wm->listeners.size(), size_t(1));
    // The shell starts on Query with only that tab built, once the window
    // has first painted the shell.
    RootShell* shell = app->shell();
    QVERIFY(shell);
    QCOMPARE(shell->selectedIndex(), 0);
    // Before the window has painted, not even the Query page is built.
    QVERIFY(!shell->pageAt(0));
    app->resize(1280, 720);
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(app));
    QVERIFY(test::spinUntil([&] { return shell->pageAt(0) != nullptr; }));
    QCOMPARE(shell->pageAt(0)->findChild<ScreenTitle*>()->title(), QStringLiteral("Query"));
    // Tabs 1 to 8 stay unbuilt after Query appears.
    for (int i = 1; i < 9; ++i) QVERIFY(!shell->pageAt(i));
    // Tearing the root down unhooks the placement listener.
    context.root.reset();
    QCOMPARE(wm->listeners.size(), size_t(0));
  }

  void startsWithoutTheWindowManager() {
    test::FakeEngineContext context;
    TavrelApp* app = runMain(context);
    QVERIFY(app);
    QCOMPARE(int(app->phase()), int(TavrelApp::Phase::running));
    QVERIFY(app->shell());
  }

  void otherWindowFailureStopsStartUp() {
    test::FakeEngineContext context;
    context.registry.add<WindowManager>(std::make_shared<BrokenWindowManager>());
    // The PlatformError escapes main, and no root is left behind.
    QVERIFY_THROWS_EXCEPTION(PlatformError, test::await(tavrel::main(context, stores())));
    QVERIFY(!context.root);
  }

  void entryPointReportsFailure() {
    // The exported entry reports what escapes main instead of leaving a
    // hidden window behind.
    QStandardPaths::setTestModeEnabled(true);
    test::FakeEngineContext context;
    context.registry.add<WindowManager>(std::make_shared<BrokenWindowManager>());
    // The entry does not throw; the failure shows up in context.failure later, so the test spins
    // for it.
    tavrel_entry_main(&context);
    QVERIFY(test::spinUntil([&] { return !context.failure.isEmpty(); }));
    QCOMPARE(context.failure, QStringLiteral("display went away"));
    QVERIFY(!context.root);
  }

  // Result files that a killed run left go at start; one that a running copy
  // holds stays however old it is, and so does one just made.
  void leftoverResultFilesGoAtStart() {
    QStandardPaths::setTestModeEnabled(false);  // the cache location is the test's own folder
    // One hour back, old enough to count as stale.
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const auto backdate = [&](const QString& path) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadWrite));
      QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    };
    // Backdated too, yet it must survive, because this open ReceivedFile still holds it.
    ReceivedFile held = ReceivedFile::create();
    held.sink()->write("sf__Id,sf__Error\n");
    backdate(held.path());
    const QDir folder(ReceivedFile::folder());
    QVERIFY(folder.absolutePath().startsWith(_dir.path()));
    // Nobody but the user may read them (owner, group and other bits).
    const auto mode = [](const QString& path) { return QFileInfo(path).permissions() & QFile::Permissions(0x7077); };
    // The folder is owner-only read, write and execute, and each file is owner-only read and
    // write.
    QCOMPARE(mode(folder.absolutePath()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(mode(held.path()), QFile::ReadOwner | QFile::WriteOwner);
    const auto make = [&](const QString& name, bool stale) {
      QFile file(folder.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("sf__Id,sf__Error\n001xx,DUPLICATE_VALUE\n");
      file.flush();
      if (stale) QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    };
    // A stale leftover that start-up should delete, next to a fresh one that must stay.
    make(QStringLiteral("result.KilLed"), true);
    make(QStringLiteral("result.nowNow"), false);

    test::FakeEngineContext context;
    QVERIFY(runMain(context));
    QStringList left = folder.entryList(QDir::Files);
    left.sort();
    QStringList expected{QFileInfo(held.path()).fileName(), QStringLiteral("result.nowNow")};
    expected.sort();
    QCOMPARE(left, expected);
    // The held file's content is untouched by the clean-up.
    QCOMPARE(held.readAll(), QByteArray("sf__Id,sf__Error\n"));
  }

  void unreadablePreferencesAreShown() {
    // A directory where the file should be cannot be read as one.
    QDir().mkpath(prefsPath());
    test::FakeEngineContext context;
    auto wm = std::make_shared<test::FakeWindowManager>();
    context.registry.add<WindowManager>(wm);
    TavrelApp* app = runMain(context);
    QVERIFY(app);
    // The app reaches the failed phase and shows an ErrorView with a message.
    QCOMPARE(int(app->phase()), int(TavrelApp::Phase::failed));
    auto* error = app->findChild<ErrorView*>();
    QVERIFY(error);
    QVERIFY(!error->text().isEmpty());
    QVERIFY(wm->visible);  // the window still opens, centred
    QVERIFY(wm->options.center);
    // Removes the directory so later tests can use the preferences file again.
    QDir(prefsPath()).removeRecursively();
  }
};

TAVREL_TEST_MAIN(StartupTests)
#include "startup_tests.moc"
