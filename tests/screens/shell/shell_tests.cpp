/*
 * Exercises the root shell window through Qt Test by building a shell over a fresh services
 * container in each slot and checking lazy tab building, titles, click navigation, the wide or
 * narrow layout switch, error views for failing pages, the header version, the logo fallback and
 * the settings links. init makes a new preferences store, a fake URL launcher registered as the
 * only plugin and a Services instance before every test, and cleanup drops the Services
 * afterwards, while the temporary directory and secret store live across tests. makeShell wraps
 * the standard page builders so _builds counts how often each tab is built, then shows the window
 * and drains queued events before returning it.
 */
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/url_launcher.h"
#include "screens/settings/settings_screen.h"
#include "screens/shell/root_shell.h"
#include "services/services.h"
#include "state/app_settings.h"
#include "support/await.h"
#include "support/fake_plugins.h"
#include "support/memory_secret_store.h"
#include "widgets/error_view.h"
#include "widgets/screen_title.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "support/test_main.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavrel;

namespace {

// When the environment variable is unset the empty prefix leaves the path as /data/assets, rooted
// at the filesystem root.
QString assetsDir() { return qEnvironmentVariable("TAVREL_BUILD_DIR") + QStringLiteral("/data/assets"); }

}  // namespace

class ShellTests : public QObject {
  Q_OBJECT

  QTemporaryDir _dir;
  // Recreated by init for every test, each time on the same file path inside _dir.
  std::unique_ptr<PreferencesStore> _prefs;
  test::MemorySecretStore _secrets;
  PluginRegistry _plugins;
  std::shared_ptr<test::FakeUrlLauncher> _launcher;
  // Reset in cleanup; makeShell dereferences it, so a shell can only be made after init has run.
  std::unique_ptr<Services> _services;
  // One build counter per standard tab, indexed like the page list and refilled with zeros on
  // every call to countingPages.
  std::vector<int> _builds;

  // Wraps each page's builder so a call first bumps _builds[i] and then delegates; the original
  // builder is captured by value as inner, so replacing pages[i].build does not make the wrapper
  // call itself.
  std::vector<TabPage> countingPages() {
    std::vector<TabPage> pages = standardTabPages();
    _builds.assign(pages.size(), 0);
    for (size_t i = 0; i < pages.size(); ++i) {
      auto inner = pages[i].build;
      pages[i].build = [this, i, inner](Services& s, QWidget* parent) {
        ++_builds[i];
        return inner(s, parent);
      };
    }
    return pages;
  }

  // An empty page list means the counting standard pages; passing pages skips the counting
  // wrapper, so _builds keeps values from an earlier call. version is captured by value so the
  // read callback stays valid after this returns.
  std::unique_ptr<RootShell> makeShell(QSize size, std::vector<TabPage> pages = {}, QString version = "1.3.0") {
    RootShell::Options options;
    options.assetsPath = assetsDir();
    options.readVersion = [version] { return version; };
    options.pages = pages.empty() ? countingPages() : std::move(pages);
    auto shell = std::make_unique<RootShell>(*_services, std::move(options));
    shell->resize(size);
    shell->show();
    // Only warns, so a window that never gets exposed still lets the later checks run and report.
    if (!QTest::qWaitForWindowExposed(shell.get())) qWarning("window not exposed");
    // Runs work posted while showing, such as building the first tab, before the test inspects the
    // shell.
    test::drainQueued();
    return shell;
  }

 private Q_SLOTS:
  // Applied once to the whole application, before any shell exists.
  void initTestCase() { theme::apply(*qApp); }

  void init() {
    _prefs = std::make_unique<PreferencesStore>(_dir.filePath(QStringLiteral("p.json")));
    _launcher = std::make_shared<test::FakeUrlLauncher>();
    _plugins.clear();
    _plugins.add<UrlLauncher>(_launcher);
    // Settings are loaded from the store just created for this test.
    _services = std::make_unique<Services>(*_prefs, _secrets, _plugins, AppSettings::load(*_prefs));
  }
  void cleanup() { _services.reset(); }

  // Showing builds only tab 0, a first visit builds a tab once, a return reuses the same widget
  // while hiding the others, and an index past the end is clamped, so 42 selects 8.
  void tabsAreBuiltOnFirstVisitAndKept() {
    auto shell = makeShell({1280, 800});
    QCOMPARE(shell->pageCount(), 9);
    QCOMPARE(shell->selectedIndex(), 0);
    QCOMPARE(_builds, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
    QWidget* query = shell->pageAt(0);
    QCOMPARE(query->findChild<ScreenTitle*>()->title(), QStringLiteral("Query"));
    shell->onSelectTab(1);
    QCOMPARE(shell->pageAt(1)->findChild<ScreenTitle*>()->title(), QStringLiteral("Import (Bulk API 2.0) - CSV"));
    QVERIFY(!query->isVisible());
    shell->onSelectTab(0);
    QCOMPARE(shell->pageAt(0), query);
    QVERIFY(query->isVisible());
    shell->onSelectTab(1);
    QCOMPARE(_builds, (std::vector<int>{1, 1, 0, 0, 0, 0, 0, 0, 0}));
    QVERIFY(!shell->pageAt(8));  // Settings never visited: never built
    shell->onSelectTab(42);      // clamped
    QCOMPARE(shell->selectedIndex(), 8);
    // The settings page may be the screen itself or contain it, so either form is accepted.
    QVERIFY(shell->pageAt(8)->findChild<SettingsScreen*>() || qobject_cast<SettingsScreen*>(shell->pageAt(8)));
  }

  void tabTitlesInOrder() {
    auto shell = makeShell({1280, 800});
    const QStringList titles{"Query", "Import (Bulk API 2.0) - CSV", "SOSL", "Execute Anonymous Apex",
                             "sObject Compare", "Compare Permission Sets", "Schema", "Connections", "Settings"};
    for (int i = 0; i < 9; ++i) {
      shell->onSelectTab(i);
      QCOMPARE(shell->pageAt(i)->findChild<ScreenTitle*>()->title(), titles[i]);
    }
  }

  void navigationByClicking() {
    auto shell = makeShell({1280, 800});
    // Buttons are found by object names rail_N and bar_N; selecting through the rail also marks
    // the matching bottom-bar button.
    QTest::mouseClick(shell->findChild<NavButton*>(QStringLiteral("rail_3")), Qt::LeftButton);
    QCOMPARE(shell->selectedIndex(), 3);
    QVERIFY(shell->findChild<NavButton*>(QStringLiteral("rail_3"))->isSelected());
    QVERIFY(!shell->findChild<NavButton*>(QStringLiteral("rail_0"))->isSelected());
    QVERIFY(shell->findChild<NavButton*>(QStringLiteral("bar_3"))->isSelected());
  }

  // Both sides count: 800x600 is wide but 1000x500 is narrow because of its short side, and
  // 799x900 is narrow despite its height.
  void wideOrNarrow_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("wide");
    QTest::newRow("1280x800") << QSize(1280, 800) << true;
    QTest::newRow("800x600") << QSize(800, 600) << true;
    QTest::newRow("1000x500 short side") << QSize(1000, 500) << false;
    QTest::newRow("799x900") << QSize(799, 900) << false;
    QTest::newRow("560x900") << QSize(560, 900) << false;
  }
  void wideOrNarrow() {
    QFETCH(QSize, size);
    QFETCH(bool, wide);
    QCOMPARE(RootShell::wideFor(size), wide);
    auto shell = makeShell({1280, 800});
    shell->resize(size);
    // The window takes the size once its resize arrives, no smaller than its minimum.
    const QSize taken = size.expandedTo(shell->minimumSize()).boundedTo(shell->maximumSize());
    // Waits for the window to report the expected size instead of assuming the resize applies at
    // once.
    QVERIFY(test::spinUntil([&] { return shell->size() == taken; }));
    test::drainQueued();
    QCOMPARE(shell->isWide(), wide);
    QCOMPARE(shell->findChild<QWidget*>(QStringLiteral("navigationRail"))->isVisible(), wide);
    QCOMPARE(shell->findChild<QWidget*>(QStringLiteral("bottomBar"))->isVisible(), !wide);
    // The bottom bar uses shorter labels than the rail for the same tabs.
    if (!wide) {
      QCOMPARE(shell->findChild<NavButton*>(QStringLiteral("bar_4"))->label(), QStringLiteral("Compare"));
      QCOMPARE(shell->findChild<NavButton*>(QStringLiteral("bar_5"))->label(), QStringLiteral("Perm Sets"));
    } else {
      QCOMPARE(shell->findChild<NavButton*>(QStringLiteral("rail_5"))->label(), QStringLiteral("Perm Set Compare"));
    }
  }

  // Bold or not, no rail label is cut; the rail widens for the longest.
  void railLabelsShowWhole() {
    auto shell = makeShell({800, 600});
    QVERIFY(shell->isWide());
    // Only the rail's buttons are collected, one per tab.
    const auto buttons = shell->findChild<QWidget*>(QStringLiteral("navigationRail"))->findChildren<NavButton*>();
    QCOMPARE(buttons.size(), 9);
    for (int selected = 0; selected < 9; ++selected) {
      shell->onSelectTab(selected);
      // shownLabel is the drawn text; matching label means nothing was elided, whichever tab is
      // bold.
      for (const NavButton* b : buttons) QCOMPARE(b->shownLabel(), b->label());
    }
  }

  void failingTabShowsTheErrorViewOnlyThere() {
    std::vector<TabPage> pages = standardTabPages();
    // The builder throws instead of returning a widget; the shell must catch it and place an
    // ErrorView in that tab only.
    pages[1].build = [](Services&, QWidget*) -> QWidget* { throw StateError("Import is broken"); };
    auto shell = makeShell({1280, 800}, std::move(pages));
    shell->onSelectTab(1);
    auto* error = qobject_cast<ErrorView*>(shell->pageAt(1));
    QVERIFY(error);
    // The error type's text prefixes the message, and plain text format keeps markup in a message
    // from being rendered.
    QCOMPARE(error->text(), QStringLiteral("Bad state: Import is broken"));
    QCOMPARE(error->findChild<QLabel*>()->textFormat(), Qt::PlainText);
    shell->onSelectTab(2);
    QVERIFY(shell->pageAt(2)->findChild<ScreenTitle*>());
    shell->onSelectTab(0);
    QVERIFY(shell->pageAt(0)->isVisible());
  }

  void headerVersion_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("header");
    // Anything from the plus sign on is dropped, and an empty version still yields the prefix with
    // nothing after v.
    QTest::newRow("plain") << "1.3.0" << "Tavrel v1.3.0";
    QTest::newRow("build suffix") << "1.3.0+42.abc" << "Tavrel v1.3.0";
    QTest::newRow("empty") << "" << "Tavrel v";
  }
  void headerVersion() {
    QFETCH(QString, product);
    QFETCH(QString, header);
    auto shell = makeShell({1280, 800}, {}, product);
    // The version is read asynchronously, so the header is checked only once it has arrived.
    QVERIFY(test::spinUntil([&] { return shell->version().has_value(); }));
    QCOMPARE(shell->headerText(), header);
  }

  void logoOrEmptyBox() {
    auto shell = makeShell({1280, 800});
    auto* logo = shell->findChild<QLabel*>(QStringLiteral("appLogo"));
    QCOMPARE(logo->size(), QSize(24, 24));
    QVERIFY(!logo->pixmap().isNull());
    RootShell::Options options;
    // A directory that does not exist: the logo label keeps its 24x24 box but has no pixmap. This
    // shell is never shown and uses default options.
    options.assetsPath = _dir.filePath(QStringLiteral("nowhere"));
    RootShell missing(*_services, std::move(options));
    auto* box = missing.findChild<QLabel*>(QStringLiteral("appLogo"));
    QCOMPARE(box->size(), QSize(24, 24));
    QVERIFY(box->pixmap().isNull());
  }

  void settingsLinks_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("address");
    QTest::newRow("terms") << "termsOfService" << kTermsOfServiceAddress;
    QTest::newRow("privacy") << "privacyPolicy" << kPrivacyPolicyAddress;
  }
  void settingsLinks() {
    QFETCH(QString, row);
    QFETCH(QString, address);
    auto shell = makeShell({1280, 800});
    shell->onSelectTab(8);
    auto* button = shell->pageAt(8)->findChild<QPushButton*>(row);
    QVERIFY(button);
    // Two quick taps open the page twice; nothing is disabled meanwhile.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(_launcher->opened, (QList<QUrl>{QUrl(address), QUrl(address)}));
    // Both link constants are expected to be https addresses.
    QVERIFY(QUrl(address).scheme() == QStringLiteral("https"));
    // Looked up without asking for a host to be made; null here means no snack bar appeared after
    // successful opens.
    QVERIFY(!SnackBarHost::of(shell.get(), false));
    // A browser that cannot be opened: one snack bar per tap.
    _launcher->result = false;
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    SnackBarHost* host = SnackBarHost::of(shell.get(), false);
    QVERIFY(host);
    // history keeps every message, so two failed taps give two entries rather than one merged.
    QCOMPARE(host->history(), (QStringList{"Could not open browser.", "Could not open browser."}));
    QCOMPARE(host->currentText(), QStringLiteral("Could not open browser."));
  }

  void settingsWithoutBrowserPluginSaysNothing() {
    // Empties the registry that init filled, so the shell is built with no URL launcher plugin and
    // the tap must fail quietly.
    _plugins.clear();
    auto shell = makeShell({1280, 800});
    shell->onSelectTab(8);
    QTest::mouseClick(shell->pageAt(8)->findChild<QPushButton*>(QStringLiteral("termsOfService")), Qt::LeftButton);
    QVERIFY(!SnackBarHost::of(shell.get(), false));
  }

  // Saves PNGs of the first tab and of Settings at one wide and one narrow size into the build
  // directory; waiting for the version and settling animations first keeps the images stable.
  void screenshots() {
    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    for (const QSize size : {QSize(1280, 800), QSize(560, 900)}) {
      auto shell = makeShell(size);
      QVERIFY(test::spinUntil([&] { return shell->version().has_value(); }));
      QVERIFY(test::settleAnimations(shell.get()));
      test::drainQueued();
      const QString name = QStringLiteral("%1/shell_%2x%3.png").arg(dir).arg(size.width()).arg(size.height());
      QVERIFY(shell->grab().save(name));
      shell->onSelectTab(8);
      QVERIFY(test::settleAnimations(shell.get()));
      test::drainQueued();
      const QString settings =
          QStringLiteral("%1/shell_settings_%2x%3.png").arg(dir).arg(size.width()).arg(size.height());
      QVERIFY(shell->grab().save(settings));
    }
  }
};

TAVREL_TEST_MAIN(ShellTests)
#include "shell_tests.moc"
