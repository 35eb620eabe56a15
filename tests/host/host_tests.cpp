/*
 * Runs the host program as a child process in a temporary folder, and also builds HostWindow
 * in-process on the TAVREL_FAKE_APP_LIBRARY library or the real one. The checks cover exit codes,
 * arguments passed through, the window showing on the first frame, window manager events, the
 * folder file dialogs open in, focus coming back, and shutdown. Process tests copy the program
 * next to a data/libapp.so chosen per test and select the library's behaviour with TAVREL_FAKE_APP
 * in the child's environment. In-process tests set that variable with qputenv before the engine
 * loads the library, then reach plug-ins through a registrar's registry.
 */
#include "engine/qt_engine.h"
#include "host_window.h"
#include "platform/file_dialogs.h"
#include "platform/plugin_registry.h"
#include "platform/window_manager.h"
#include "plugins/plugin_table.h"
#include "support/test_main.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

using namespace tavrel;

namespace {

// Outcome of one child run. The defaults (exit code -1, CrashExit) stay when the process never
// starts, and run() sets -2 when the awaited first paint never came.
struct Run {
  int exitCode = -1;
  QProcess::ExitStatus status = QProcess::CrashExit;
  QByteArray out, err;
};

// A folder with the program and, when given, a library as data/libapp.so.
class Layout {
 public:
  // The program is copied with its permission bits so the copy stays executable. An empty library
  // path leaves data/libapp.so absent, which the "no library" row relies on. realAssets links the
  // built assets folder in rather than copying it.
  explicit Layout(const QString& library, bool realAssets = false) {
    QFile::copy(QStringLiteral(TAVREL_PROGRAM), program());
    QFile::setPermissions(program(), QFile::permissions(QStringLiteral(TAVREL_PROGRAM)));
    QDir(_dir.path()).mkpath(QStringLiteral("data"));
    if (!library.isEmpty()) QFile::copy(library, _dir.filePath(QStringLiteral("data/libapp.so")));
    if (realAssets) QFile::link(QStringLiteral(TAVREL_DATA_DIR "/assets"), _dir.filePath(QStringLiteral("data/assets")));
  }
  // Named tavrel inside the temporary folder; the folder and all it holds go when the Layout is
  // destroyed.
  QString program() const { return _dir.filePath(QStringLiteral("tavrel")); }
  QString path() const { return _dir.path(); }

 private:
  QTemporaryDir _dir;
};

// Starts from the test's own environment and forces the offscreen platform so no display is
// needed. It then sets the mode the library reads; an empty mode still sets the variable, to an
// empty value.
QProcessEnvironment environment(const QString& mode, const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("TAVREL_FAKE_APP"), mode);
  // The real library keeps its preferences under the config home.
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
  return env;
}

// The engine on the stand-in library, its window shown by the first frame;
// null when it did not come up.
std::unique_ptr<HostWindow> shownFakeAppWindow() {
  // Set before the library loads, because tavrel_entry_main reads the mode when it runs.
  qputenv("TAVREL_FAKE_APP", "ok");
  engine::Project project;
  project.libraryPath = std::filesystem::path(TAVREL_FAKE_APP_LIBRARY);
  auto window = std::make_unique<HostWindow>(project, &engine::createQtViewController, plugins::kPlugins);
  // Returning null on either failure lets each caller check it with one QVERIFY(shown).
  if (!window->CreateTopLevel(QStringLiteral("Tavrel"), QPoint(10, 10), QSize(1280, 720))) return nullptr;
  if (!QTest::qWaitFor([&] { return window->window()->isVisible(); }, 30000)) return nullptr;
  return window;
}

// A dialog's answer, kept for a test that spins the event loop meanwhile.
struct PathAnswer {
  std::optional<QString> path;
  bool done = false;
};
// The coroutine owns the dialog task and lives until the dialog answers. done is set only after
// path, so a test that waits on done reads the final path.
QCoro::Task<> keepAnswer(QCoro::Task<std::optional<QString>> task, PathAnswer* out) {
  out->path = co_await task;
  out->done = true;
}

// Polls up to 30 s for a visible QFileDialog under the window and keeps the last visible one in
// the child list. The wait's result is ignored because a null return already signals failure.
QFileDialog* openFileDialog(QWidget* window) {
  QFileDialog* found = nullptr;
  (void)QTest::qWaitFor([&] {
    for (auto* d : window->findChildren<QFileDialog*>())
      if (d->isVisible()) found = d;
    return found != nullptr;
  }, 30000);
  return found;
}

}  // namespace

class HostTests : public QObject {
  Q_OBJECT

  QTemporaryDir _home;

  // With `closeOncePainted`, the program is asked to close, as a session
  // would, once it reports that widget's first paint: by then its handler of
  // the signal is in place, however slowly it started.
  Run run(const Layout& layout, const QString& mode, const QStringList& args = {},
          const QString& closeOncePainted = {}) {
    QProcess process;
    QProcessEnvironment env = environment(mode, _home.path());
    if (!closeOncePainted.isEmpty()) env.insert(QStringLiteral("TAVREL_REPORT_FIRST_PAINT"), closeOncePainted);
    process.setProcessEnvironment(env);
    // Stderr is made the read channel so canReadLine and readLine below see the first-paint
    // report.
    process.setReadChannel(QProcess::StandardError);
    process.start(layout.program(), args);
    Run r;
    // A process that never starts returns the defaults, -1 and CrashExit.
    if (!process.waitForStarted(10000)) return r;
    if (!closeOncePainted.isEmpty()) {
      const QByteArray painted = "first paint: " + closeOncePainted.toUtf8();
      const QDeadlineTimer deadline(60000);
      bool up = false;
      // Reads until the exact line "first paint: <name>" appears, the process stops running, or 60
      // s pass. waitForReadyRead is called only when no full line is buffered, and its timeout
      // shrinks with the deadline.
      while (!up && process.state() == QProcess::Running && !deadline.hasExpired()) {
        if (!process.canReadLine()) process.waitForReadyRead(int(deadline.remainingTime()));
        while (process.canReadLine()) {
          const QByteArray line = process.readLine();
          // Lines consumed here are kept, since readAllStandardError later returns only what is
          // left.
          r.err += line;
          up = up || line.trimmed() == painted;
        }
      }
      // SIGTERM goes to the pid as a session ending would send it. Without the paint, -2 marks the
      // run so the exit code read later does not overwrite it.
      if (up)
        ::kill(pid_t(process.processId()), SIGTERM);
      else
        r.exitCode = -2;
    }
    // Waits up to 20 s. Exit code and status come from the process only when the run was not
    // marked -2.
    process.waitForFinished(20000);
    if (r.exitCode != -2) {
      r.exitCode = process.exitCode();
      r.status = process.exitStatus();
    }
    r.out = process.readAllStandardOutput();
    r.err += process.readAllStandardError();
    return r;
  }

 private Q_SLOTS:
  // Each row gives whether data/libapp.so exists, the mode, the expected exit code and a stderr
  // fragment; an empty fragment skips the stderr check.
  void exitCodes_data() {
    QTest::addColumn<bool>("withLibrary");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrText");
    QTest::newRow("closed normally") << true << "close" << 0 << "";
    // Without the library the program exits with 1 and the view-controller message, even though
    // the mode asks to close normally.
    QTest::newRow("no library") << false << "close" << 1 << "Failed to create view controller.";
    QTest::newRow("entry point failed") << true << "fail" << 1 << "fake start-up failed";
  }
  void exitCodes() {
    QFETCH(bool, withLibrary);
    QFETCH(QString, mode);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrText);
    Layout layout(withLibrary ? QStringLiteral(TAVREL_FAKE_APP_LIBRARY) : QString());
    const Run r = run(layout, mode);
    // Both failure rows still end with a normal exit and code 1, not a crash.
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, exitCode);
    if (!stderrText.isEmpty()) QVERIFY2(r.err.contains(stderrText.toUtf8()), r.err.constData());
  }

  void argumentsReachTheLibrary() {
    Layout layout(QStringLiteral(TAVREL_FAKE_APP_LIBRARY));
    // The second argument holds a space, so the single line "arg:zwei drei" shows it arrived whole
    // and in order.
    const Run r = run(layout, QStringLiteral("args"), {QStringLiteral("one"), QStringLiteral("zwei drei")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("arg:one\narg:zwei drei\n"));
  }

  void realProgramStaysUpAndClosesWithZero() {
    // The real library with its real assets and no mode. The run waits for rootShell's first
    // paint, then sends SIGTERM and expects exit code 0.
    Layout layout(QStringLiteral(TAVREL_DATA_DIR "/libapp.so"), true);
    const Run r = run(layout, QString(), {}, QStringLiteral("rootShell"));
    QVERIFY2(r.exitCode != -2, r.err.constData());  // it ended, or never painted its shell
    QCOMPARE(r.status, QProcess::NormalExit);
    QVERIFY2(r.exitCode == 0, r.err.constData());
  }

  // In-process: the engine, the window and the plug-ins together.
  void firstFrameShowsTheWindow() {
    qputenv("TAVREL_FAKE_APP", "ok");
    engine::Project project;
    project.libraryPath = std::filesystem::path(TAVREL_FAKE_APP_LIBRARY);
    HostWindow window(project, &engine::createQtViewController, plugins::kPlugins);
    QVERIFY(window.CreateTopLevel(QStringLiteral("Tavrel"), QPoint(10, 10), QSize(1280, 720)));
    QVERIFY(!window.window()->isVisible());  // hidden until the first frame
    QCOMPARE(window.window()->windowTitle(), QStringLiteral("Tavrel"));
    // Up to 30 s for the first frame to show the window. After that the library's root label is
    // inside it and the size asked for at creation is kept.
    QVERIFY(QTest::qWaitFor([&] { return window.window()->isVisible(); }, 30000));
    QVERIFY(window.window()->findChild<QLabel*>(QStringLiteral("fakeRoot")));
    QCOMPARE(window.window()->size(), QSize(1280, 720));
    // The registry reached through the window_manager registrar is checked by name for all four
    // plug-ins.
    auto* registry = &window.viewController()->engine()->RegistrarForPlugin("window_manager")->registry();
    for (const char* name : {"file_dialogs", "clipboard", "url_launcher", "window_manager"})
      QVERIFY2(registry->plugins.count(name), name);
  }

  void firstFrameKeepsTheLibrarysMaximise() {
    // In this mode the library shows and maximises the window from its own ready callback; the
    // checks confirm the first frame leaves it maximised.
    qputenv("TAVREL_FAKE_APP", "maximize");
    engine::Project project;
    project.libraryPath = std::filesystem::path(TAVREL_FAKE_APP_LIBRARY);
    HostWindow window(project, &engine::createQtViewController, plugins::kPlugins);
    QVERIFY(window.CreateTopLevel(QStringLiteral("Tavrel"), QPoint(10, 10), QSize(1280, 720)));
    QVERIFY(QTest::qWaitFor(
        [&] { return window.window()->findChild<QLabel*>(QStringLiteral("fakeRoot")) != nullptr; }, 30000));
    // Shown with the first frame.
    QVERIFY(QTest::qWaitFor([&] { return window.window()->isVisible(); }, 30000));
    QVERIFY(window.window()->isMaximized());
  }

  void windowManagerTellsListeners() {
    const std::unique_ptr<HostWindow> shown = shownFakeAppWindow();
    QVERIFY(shown);
    HostWindow& window = *shown;
    auto& wm = window.viewController()->engine()->RegistrarForPlugin("window_manager")->registry().require<WindowManager>();
    struct Recorder : WindowListener {
      QStringList seen;
      void onWindowMove() override { seen << "move"; }
      void onWindowResize() override { seen << "resize"; }
      void onWindowMaximize() override { seen << "maximize"; }
      void onWindowUnmaximize() override { seen << "unmaximize"; }
      void onWindowClose() override { seen << "close"; }
    } recorder;
    wm.addListener(&recorder);
    // setBounds both moves and resizes, so the wait needs both events before bounds() is read
    // back.
    wm.setBounds(Bounds{30, 40, 1000, 600});
    QVERIFY(QTest::qWaitFor([&] { return recorder.seen.contains("move") && recorder.seen.contains("resize"); }, 30000));
    QCOMPARE(wm.bounds(), (Bounds{30, 40, 1000, 600}));
    QVERIFY(recorder.seen.contains("move"));
    QVERIFY(recorder.seen.contains("resize"));
    wm.maximize();
    QVERIFY(QTest::qWaitFor([&] { return recorder.seen.contains("maximize"); }, 30000));
    QVERIFY(wm.isMaximized());
    // Unmaximising through the widget rather than the manager still has to reach the listener.
    window.window()->showNormal();
    QVERIFY(QTest::qWaitFor([&] { return recorder.seen.contains("unmaximize"); }, 30000));
    // Removed before the move below, so that move must reach no listener.
    wm.removeListener(&recorder);
    recorder.seen.clear();
    // The window is told of the move in the same event the manager reads.
    struct Moves : QObject {
      int count = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move) ++count;
        return false;
      }
    } moves;
    window.window()->installEventFilter(&moves);
    window.window()->move(50, 50);
    QVERIFY(QTest::qWaitFor([&] { return moves.count > 0; }, 30000));
    // After the window has seen its Move, this lets any queued notification run. An empty recorder
    // then shows the removed listener heard nothing.
    QCoreApplication::processEvents();
    QVERIFY(recorder.seen.isEmpty());
    window.window()->removeEventFilter(&moves);
  }

  // The first dialog opens in the home folder, the next where the last choice was.
  void fileDialogsOpenInTheLastFolderChosen() {
    const std::unique_ptr<HostWindow> shown = shownFakeAppWindow();
    QVERIFY(shown);
    HostWindow& window = *shown;
    auto& dialogs = window.viewController()->engine()->RegistrarForPlugin("file_dialogs")->registry().require<FileDialogs>();
    QTemporaryDir folder;

    PathAnswer save;
    // The coroutine starts now and suspends on the dialog; keepAnswer records the path once the
    // dialog is accepted.
    keepAnswer(dialogs.getSavePath(QStringLiteral("out.csv"), {}), &save);
    QFileDialog* first = openFileDialog(window.window());
    QVERIFY(first);
    QCOMPARE(first->directory().absolutePath(), QDir::homePath());
    first->selectFile(folder.filePath(QStringLiteral("out.csv")));
    static_cast<QDialog*>(first)->accept();  // QFileDialog hides it
    QVERIFY(QTest::qWaitFor([&] { return save.done; }, 30000));
    QCOMPARE(save.path, std::optional<QString>(folder.filePath(QStringLiteral("out.csv"))));

    PathAnswer open;
    keepAnswer(dialogs.getOpenPath({}), &open);
    QFileDialog* second = openFileDialog(window.window());
    QVERIFY(second);
    // The open dialog starts in the folder of the file saved above, so the last choice carries
    // over from save to open.
    QCOMPARE(second->directory().absolutePath(), QDir(folder.path()).absolutePath());
    static_cast<QDialog*>(second)->reject();
    QVERIFY(QTest::qWaitFor([&] { return open.done; }, 30000));
    // A rejected dialog answers with no path.
    QCOMPARE(open.path, std::nullopt);
  }

  // The window comes back active, with its focus where it was, after another
  // window and after a file dialog (the offscreen platform, like some window
  // managers, activates nothing once a dialog goes): a field typed in has its
  // caret again, and a click in it can open its list.
  void focusComesBackToTheWindowsField() {
    const std::unique_ptr<HostWindow> shown = shownFakeAppWindow();
    QVERIFY(shown);
    QWidget* window = shown->window();
    auto* view = window->findChild<QWidget*>(QStringLiteral("engineView"));
    QVERIFY(view);
    // A QLineEdit added to the engine view's layout gives the window a field that holds focus.
    auto* field = new QLineEdit(view);
    view->layout()->addWidget(field);
    field->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window, 30000));
    field->setFocus();
    QVERIFY(field->hasFocus());

    // A second top-level window takes activation away, and activateWindow brings it back.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other, 30000));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window, 30000));
    QVERIFY(field->hasFocus());

    auto& dialogs = shown->viewController()->engine()->RegistrarForPlugin("file_dialogs")->registry().require<FileDialogs>();
    PathAnswer open;
    keepAnswer(dialogs.getOpenPath({}), &open);
    QFileDialog* dialog = openFileDialog(window);
    QVERIFY(dialog);
    // The dialog is active before it is rejected, so its closing is what takes activation away.
    QVERIFY(QTest::qWaitForWindowActive(dialog, 30000));
    dialog->reject();
    QVERIFY(QTest::qWaitFor([&] { return open.done; }, 30000));
    // Here the test does not call activateWindow, so the window must become active again by
    // itself.
    QVERIFY(QTest::qWaitForWindowActive(window, 30000));
    QVERIFY(field->hasFocus());
  }

  void realLibraryInProcessClosesCleanly() {
    // Test mode points QStandardPaths at test locations, so the real library's preferences stay
    // out of the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    engine::Project project;
    project.libraryPath = std::filesystem::path(TAVREL_DATA_DIR "/libapp.so");
    project.assetsPath = std::filesystem::path(TAVREL_DATA_DIR "/assets");
    HostWindow window(project, &engine::createQtViewController, plugins::kPlugins);
    QVERIFY(window.CreateTopLevel(QStringLiteral("Tavrel"), QPoint(10, 10), QSize(1280, 720)));
    QVERIFY(QTest::qWaitFor(
        [&] { return window.window()->findChild<QWidget*>(QStringLiteral("rootShell")) != nullptr; }, 30000));
    QVERIFY(window.window()->isVisible());
    // close() returns true once the window accepts closing; after that viewController() is null.
    QVERIFY(window.window()->close());
    QVERIFY(!window.viewController());  // the engine went with the window
  }
};

TAVREL_TEST_MAIN(HostTests)
#include "host_tests.moc"
