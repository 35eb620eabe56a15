/*
 * Builds the real Services graph over a temporary preferences file, an in-memory secret store and
 * a fake org, so Query-tab tests drive the actual screen. The constructor seeds preferences and
 * tokens before Services exists, then waits until auth reports a signed-in state with tokens.
 * show() creates and exposes the screen and settle() drains pending work; find, settle,
 * waitForDialog and lastSnack all use the screen, so show must come first. The other helpers queue
 * canned query pages on the fake org and read back recorded requests, dialog labels and snack
 * messages. The destructor drops the screen before the services it was built from.
 */
#pragma once
// The Query tab on real services: two saved connections "A" (active) and
// "B", both signed in, B on another instance; one fake org answers both.
#include "app/services.h"
#include "auth/token_store.h"
#include "platform/file_dialogs.h"
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/url_launcher.h"
#include "screens/query_screen.h"
#include "soql/query_controller.h"
#include "soql/saved_queries_controller.h"
#include "state/app_settings.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"
#include "support/await.h"
#include "support/fake_org.h"
#include "support/fake_org_query.h"
#include "support/fake_plugins.h"
#include "support/memory_secret_store.h"
#include "widgets/dialog_host.h"
#include "widgets/snack_bar.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace tavrel::test {

inline const QString kAccountSoql = QStringLiteral("SELECT Id, Name FROM Account");
inline const QString kAccountA = QStringLiteral("001000000000001AAA");
inline const QString kAccountB = QStringLiteral("001000000000002AAA");
inline const QString kAccountC = QStringLiteral("001000000000003AAA");
// The page link the first accounts page points to; answerAccounts registers the second page under
// it.
inline const QString kNextPath = QStringLiteral("/services/data/v60.0/query/01g000000000001AAA-2000");

struct QueryScreenFixture {
  // Declared first so it is destroyed last, after the store that writes into it.
  QTemporaryDir dir;
  std::unique_ptr<PreferencesStore> prefs;
  MemorySecretStore secrets;
  PluginRegistry plugins;
  std::shared_ptr<FakeUrlLauncher> launcher = std::make_shared<FakeUrlLauncher>();
  std::shared_ptr<FakeFileDialogs> dialogs = std::make_shared<FakeFileDialogs>();
  FakeOrg org;
  // Built on `org`, so `org` must be declared before it.
  FakeQueryOrg fake{org};
  std::unique_ptr<Services> services;
  std::unique_ptr<QueryScreen> screen;

  // `connections` false: nothing saved, nobody signed in.
  explicit QueryScreenFixture(bool connections = true, std::optional<double> storedRowHeight = std::nullopt) {
    prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("preferences.json")));
    // Stored before Services is created, so anything reading it at start-up sees it.
    if (storedRowHeight) prefs->setDouble(QString::fromLatin1(QueryScreen::kRowHeightKey), *storedRowHeight);
    if (!connections) {
      // An empty list saved under the connections key means no connection at all.
      prefs->setString(QString::fromLatin1(ConnectionsController::kConnectionsKey), QStringLiteral("[]"));
    } else {
      const auto make = [&](const char* id, const char* name) {
        // Both connections point at the same fake org URL; only their ids and names differ.
        return SalesforceConnection(QString::fromLatin1(id), QString::fromLatin1(name), QString(),
                                    SalesforceLoginHostType::customDomain, org.baseUrl(), QStringLiteral("client"),
                                    QStringLiteral("60.0"));
      };
      prefs->setString(QString::fromLatin1(ConnectionsController::kConnectionsKey),
                       SalesforceConnection::encodeList({make("A", "Alpha"), make("B", "Beta")}));
      prefs->setString(QString::fromLatin1(ConnectionsController::kActiveIdKey), QStringLiteral("A"));
      // Tokens go into the same secret store Services will read, before Services exists.
      TokenStore store(secrets);
      await(store.writeTokensForConnection(QStringLiteral("A"), fake.tokens()));
      await(store.writeTokensForConnection(QStringLiteral("B"), otherTokens()));
    }
    plugins.add<UrlLauncher>(launcher);
    plugins.add<FileDialogs>(dialogs);
    // Settings are loaded only after all seeding, so they see the seeded values.
    services = std::make_unique<Services>(*prefs, secrets, plugins, AppSettings::load(*prefs));
    if (connections) {
      // With no connections nothing signs in, so the wait is skipped.
      spinUntil([&] { return auth().status == AuthStatus::authenticated && auth().tokens; });
    }
  }

  ~QueryScreenFixture() {
    // The screen was built from the services, so it goes first.
    screen.reset();
    services.reset();
  }

  // Connection B: the same server under another instance URL.
  SalesforceTokens otherTokens() const {
    SalesforceTokens t = fake.tokens();
    // Appending "-b" gives B a distinct instance URL while the same fake server still answers.
    t.instanceUrl += QStringLiteral("-b");
    return t;
  }

  ConnectionsController& connections() { return services->get<ConnectionsController>(); }
  AuthController& auth() { return services->get<AuthController>(); }
  QueryController& query() { return services->get<QueryController>(); }
  SavedQueriesController& saved() { return services->get<SavedQueriesController>(); }

  QueryScreen& show(QSize size = {1280, 800}) {
    screen = std::make_unique<QueryScreen>(*services);
    screen->resize(size);
    screen->show();
    if (!QTest::qWaitForWindowExposed(screen.get())) qWarning("window not exposed");
    settle();
    return *screen;
  }
  // Lets queued rebuilds, relayouts and the fold animation finish.
  void settle() {
    // Waits out the fold animation, then gives queued work one more turn, forces the rebuild and
    // drains the resulting events.
    spinUntil([&] { return !screen->isFoldAnimating(); });
    QTest::qWait(1);
    screen->rebuildNow();
    QCoreApplication::processEvents();
  }

  template <class T = QWidget>
  T* find(const char* name) const {
    return screen->findChild<T*>(QString::fromLatin1(name));
  }

  // Two accounts with a next page holding a third.
  void answerAccounts(bool withNextPage = true) {
    // The first page holds two of three records and is marked done only without a next page; the
    // second page holds the third.
    const Json first = Json::array({FakeQueryOrg::record("Account", kAccountA, {{"Id", ss(kAccountA)}, {"Name", "Acme"}}),
                                    FakeQueryOrg::record("Account", kAccountB, {{"Id", ss(kAccountB)}, {"Name", "Bolt"}})});
    const Json second = Json::array({FakeQueryOrg::record("Account", kAccountC, {{"Id", ss(kAccountC)}, {"Name", "Cog"}})});
    fake.setQuery(kAccountSoql, FakeResponse::json(FakeQueryOrg::page(
                                    first, 3, !withNextPage, withNextPage ? std::optional(kNextPath) : std::nullopt)));
    fake.setNextPage(kNextPath, FakeResponse::json(FakeQueryOrg::page(second, 3)));
  }

  DialogFrame* waitForDialog(const QString& objectName) const {
    DialogFrame* found = nullptr;
    // The top dialog can change while spinning, so the name is checked again afterwards and a miss
    // gives nullptr.
    spinUntil([&] {
      found = DialogFrame::topDialog(screen.get());
      return found && found->objectName() == objectName;
    });
    return found && found->objectName() == objectName ? found : nullptr;
  }
  static QString dialogText(DialogFrame* dialog, const char* labelName) {
    auto* label = dialog ? dialog->findChild<QLabel*>(QString::fromLatin1(labelName)) : nullptr;
    return label ? label->text() : QString();
  }
  QString lastSnack() const {
    SnackBarHost* host = SnackBarHost::of(screen.get(), false);
    // Empty when there is no host or no message has been shown yet.
    return host && !host->history().isEmpty() ? host->history().last() : QString();
  }
  QList<RecordedRequest> deletes() const {
    QList<RecordedRequest> out;
    // Only the DELETE requests the fake org recorded, in the order they came.
    for (const auto& r : org.requests)
      if (r.method == "DELETE") out << r;
    return out;
  }

  static QString screenshotPath(const QString& name) {
    // Falls back to the system temp folder when TAVREL_BUILD_DIR is unset; the folder is created
    // on each call.
    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
  }
};

}  // namespace tavrel::test
