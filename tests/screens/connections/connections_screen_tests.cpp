/*
 * Drives the connections screen end to end over fake OAuth, browser, secret store and org server.
 * It checks section grouping and the persisted expanded layout, the card menu actions (duplicate,
 * delete, set default, open org), log in and log out, status refresh and header styling.
 * `ScreenFixture` prepares preferences and stored tokens first. `open()` then builds the screen
 * inside a host window, and its helpers poll until pending rebuilds, snack bars, dialogs and
 * status checks have settled.
 */
#include "screens/connections/connections_screen.h"
#include "state/auth_fixture.h"
#include "support/fake_plugins.h"
#include "widgets/dialog_host.h"
#include "widgets/expandable_section.h"
#include "widgets/session_status_line.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "support/test_main.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tavrel;
using namespace tavrel::test;
using State = ConnectionSessionState;

namespace {

// Adds to the authentication fixture a fake URL launcher, a refresh tick and a fixed-size host
// window, plus a pointer to the screen once opened.
struct ScreenFixture : AuthFixture {
  FakeUrlLauncher launcher;
  RefreshTick tick;
  QWidget window;
  ConnectionsScreen* screen = nullptr;

  ScreenFixture() { window.resize(1000, 700); }

  // Tests set preferences, connections and tokens before calling this, because the screen is built
  // from the fixture's shared controllers at this point. The zero margins let the screen fill the
  // window.
  ConnectionsScreen& open() {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    screen = new ConnectionsScreen(
        ConnectionsScreen::Dependencies{connections, auth, tokenStore, client, prefs, &launcher, &tick});
    layout->addWidget(screen);
    window.show();
    return *screen;
  }
  SalesforceConnection grouped(const QString& id, const QString& name, const QString& group) const {
    SalesforceConnection c = connection(id, name);
    c.group = group;
    return c;
  }
  // Forces any pending card rebuild, then runs queued events so the widget tree reflects the
  // latest state.
  void settle() {
    screen->flushRebuild();
    QCoreApplication::processEvents();
  }
  // Settles first because cards can be rebuilt and replaced; a pointer taken earlier may no longer
  // be the shown card.
  ConnectionCard* card(const QString& id) {
    settle();
    return screen->cardFor(id);
  }
  QStringList sectionNames() {
    settle();
    QStringList names;
    for (auto* s : screen->sections()) names << s->title();
    return names;
  }
  // Menu actions are found by object name (e.g. "delete"), and the action must be enabled before
  // it is triggered, so a disabled entry fails the test instead of silently doing nothing.
  void choose(const QString& id, const QString& value) {
    ConnectionCard* c = card(id);
    QVERIFY(c);
    QAction* action = c->optionsMenu()->findChild<QAction*>(value);
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    action->trigger();
  }
  // The snack-bar host may not exist yet, so a null host counts as "not shown" while polling. The
  // snack's text is looked up in the host's history rather than in what is currently visible.
  bool snackShown(const QString& text) {
    return spinUntil([&] {
      SnackBarHost* host = SnackBarHost::of(&window, false);
      return host && host->history().contains(text);
    });
  }
  DialogFrame* dialog() {
    DialogFrame* frame = nullptr;
    spinUntil([&] { return (frame = DialogFrame::topDialog(&window)) != nullptr; });
    return frame;
  }
  // Returns marker strings instead of failing, so a `QCOMPARE` against the expected "title | text"
  // shows whether no dialog or a different dialog appeared.
  QString alertText() {
    DialogFrame* frame = dialog();
    if (!frame) return QStringLiteral("<no dialog>");
    auto* title = frame->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    auto* text = frame->findChild<QLabel*>(QStringLiteral("alertText"));
    if (!title || !text) return QStringLiteral("<not an alert>");
    return title->text() + QStringLiteral(" | ") + text->text();
  }
  // A line is settled when its card exists, has finished reading tokens, and its status line is no
  // longer in the checking state.
  bool lineSettled(const QString& id) {
    return spinUntil([&] {
      ConnectionCard* c = card(id);
      return c && !c->reading() && c->statusLine() && c->statusLine()->state() != State::checking;
    });
  }
};

}  // namespace

class ConnectionsScreenTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Applies the app theme once so fonts and sizes match what the header checks below expect.
  void initTestCase() { theme::apply(*qobject_cast<QApplication*>(qApp)); }

  // Starts with no connections to check the empty-state text, then adds three.
  void emptyListAndSectionOrder() {
    ScreenFixture f;
    f.load({}, QString());
    f.open();
    f.settle();
    auto* empty = f.screen->findChild<QLabel*>(QStringLiteral("noConnectionsText"));
    QVERIFY(empty && empty->isVisible());
    QCOMPARE(empty->text(), QStringLiteral("No connections yet. Add one to start."));
    QVERIFY(f.screen->findChild<QPushButton*>(QStringLiteral("refreshStatusesButton")));

    await(f.connections.add(f.grouped(QStringLiteral("1"), QStringLiteral("one"), QStringLiteral("b"))));
    await(f.connections.add(f.grouped(QStringLiteral("2"), QStringLiteral("two"), QStringLiteral(" A "))));
    await(f.connections.add(f.grouped(QStringLiteral("3"), QStringLiteral("three"), QString())));
    // The " A " group shows trimmed as "A", and the group-less connection goes to Ungrouped first.
    QCOMPARE(f.sectionNames(), (QStringList{QStringLiteral("Ungrouped"), QStringLiteral("A"), QStringLiteral("b")}));
  }

  // A slow connection load must not wipe the remembered layout; once the
  // list is there, names that are no longer sections go.
  void layoutCleaningWaitsForTheConnections() {
    // The stored layout holds "Gone", a name no connection uses, and the screen is opened before
    // the connections are loaded.
    ScreenFixture f;
    const QString key = QString::fromLatin1(kGroupExpandedKey);
    f.prefs.setString(key, QStringLiteral("{\"Work\":false,\"Gone\":true}"));
    f.prefs.setString(QString::fromLatin1(ConnectionsController::kConnectionsKey),
                      SalesforceConnection::encodeList({f.grouped(QStringLiteral("1"), QStringLiteral("w"),
                                                                  QStringLiteral("Work"))}));
    f.open();
    f.settle();
    QVERIFY(f.screen->layoutLoaded());
    // With the list not yet loaded the layout is read but not cleaned, so "Gone" survives.
    QCOMPARE(*f.prefs.getString(key), QStringLiteral("{\"Work\":false,\"Gone\":true}"));

    // Once `init` loads the single "Work" connection, "Gone" is removed and the stored false keeps
    // Work collapsed.
    await(f.connections.init());
    QCOMPARE(f.sectionNames(), QStringList{QStringLiteral("Work")});
    QCOMPARE(*f.prefs.getString(key), QStringLiteral("{\"Work\":false}"));
    QVERIFY(!f.screen->sections().front()->isExpanded());

    // Toggling the section writes the new state to preferences at once.
    f.screen->sections().front()->toggle();
    QCOMPARE(*f.prefs.getString(key), QStringLiteral("{\"Work\":true}"));
  }

  // A list that cannot be read leaves the layout alone; once the user has
  // written a new list, that list is the truth.
  void failedLoadKeepsTheLayout() {
    // A stored list that is not valid JSON makes `init` throw and leaves the controller unloaded.
    ScreenFixture f;
    const QString key = QString::fromLatin1(kGroupExpandedKey);
    f.prefs.setString(key, QStringLiteral("{\"Work\":false}"));
    f.prefs.setString(QString::fromLatin1(ConnectionsController::kConnectionsKey), QStringLiteral("[not json"));
    f.open();
    QVERIFY_THROWS_EXCEPTION(std::exception, await(f.connections.init()));
    f.settle();
    QVERIFY(!f.connections.loaded());
    QCOMPARE(*f.prefs.getString(key), QStringLiteral("{\"Work\":false}"));
    // Adding a connection writes a fresh list with no "Work" group, so Work is cleaned away and
    // the stored layout becomes an empty object.
    await(f.connections.add(f.connection(QStringLiteral("1"), QStringLiteral("New"))));
    QCOMPARE(f.sectionNames(), QStringList{QStringLiteral("Ungrouped")});
    QCOMPARE(*f.prefs.getString(key), QStringLiteral("{}"));
  }

  // Connection b is grouped under "Team", is active, and both connections have stored tokens.
  void duplicateAndDelete() {
    ScreenFixture f;
    const QString a = QStringLiteral("100"), b = QStringLiteral("200");
    f.load({f.grouped(b, QStringLiteral("Sandbox"), QStringLiteral("Team")), f.connection(a, QStringLiteral("Prod"))},
           b);
    f.store(a, f.record(QStringLiteral("tokA")));
    f.store(b, f.record(QStringLiteral("tokB")));
    f.open();

    // The copy is inserted at the front of the list, keeps name suffix, group and client id, gets
    // a new id, and does not take over the active slot.
    f.choose(b, QStringLiteral("duplicate"));
    QVERIFY(f.snackShown(QStringLiteral("Connection duplicated")));
    const SalesforceConnection copy = f.connections.connections().front();
    QCOMPARE(copy.name, QStringLiteral("Sandbox (copy)"));
    QCOMPARE(copy.group, QStringLiteral("Team"));
    QCOMPARE(copy.clientId, f.oauth.clientId);
    QVERIFY(copy.id != b);
    QCOMPARE(*f.connections.activeId(), b);
    // Tokens are not copied, so the copy starts signed out with login enabled and logout disabled.
    QVERIFY(!await(f.tokenStore.readTokensForConnection(copy.id)));
    QVERIFY(f.lineSettled(copy.id));
    QCOMPARE(f.card(copy.id)->statusLine()->text(), QStringLiteral("Not logged in"));
    QVERIFY(f.card(copy.id)->loginButton()->isEnabled());
    QVERIFY(!f.card(copy.id)->logoutButton()->isEnabled());
    // The copy heads its section.
    ExpandableSection* team = f.screen->sections().back();
    QCOMPARE(team->title(), QStringLiteral("Team"));
    // The first card in Team's body is the copy, matching its place at the front of the list.
    QCOMPARE(team->body()->findChildren<ConnectionCard*>().front()->connection().id, copy.id);

    // "Set default" is offered on every card but the active one.
    QVERIFY(!f.card(b)->optionsMenu()->findChild<QAction*>(QStringLiteral("set_default"))->isEnabled());

    // Deleting the active connection: no question, its tokens go, the first
    // remaining one becomes active.
    f.choose(b, QStringLiteral("delete"));
    // No confirmation dialog appears. Only b's tokens are removed, and the copy, now first in the
    // list, becomes active.
    QVERIFY(f.snackShown(QStringLiteral("Connection deleted")));
    QVERIFY(!DialogFrame::topDialog(&f.window));
    QVERIFY(!f.connections.connectionById(b));
    QVERIFY(!await(f.tokenStore.readTokensForConnection(b)));
    QVERIFY(await(f.tokenStore.readTokensForConnection(a)));
    QCOMPARE(*f.connections.activeId(), copy.id);
    QVERIFY(!f.card(b));
    QVERIFY(f.card(copy.id)->isActive());

    // With the copy active, "Set default" on a is enabled and makes a active again.
    f.choose(a, QStringLiteral("set_default"));
    QVERIFY(f.snackShown(QStringLiteral("Default connection updated")));
    QCOMPARE(*f.connections.activeId(), a);
  }

  // A card's action is started, not awaited: what it throws is shown.
  void failedActionShowsItsError_data() {
    // Runs the same failure once through the menu's delete and once through the Log out button.
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("Delete from the menu") << true;
    QTest::newRow("Log out button") << false;
  }
  void failedActionShowsItsError() {
    QFETCH(bool, fromMenu);
    ScreenFixture f;
    const QString id = QStringLiteral("1");
    f.load({f.connection(id, QStringLiteral("Prod"))}, id);
    f.store(id, f.record(QStringLiteral("tok")));
    f.open();
    // Waits until the card has read its tokens so the Log out button's enabled state is final.
    QVERIFY(spinUntil([&] { return f.card(id) && !f.card(id)->reading(); }));
    // Both actions remove stored secrets, so making removal fail makes both actions throw. The
    // error text must reach a snack bar.
    f.secrets.failRemoves = true;
    if (fromMenu) {
      f.choose(id, QStringLiteral("delete"));
    } else {
      QVERIFY(f.card(id)->logoutButton()->isEnabled());
      f.card(id)->logoutButton()->click();
    }
    QVERIFY(f.snackShown(QStringLiteral("secret store delete failed")));
  }

  // Rows cover the signed-out login page from a custom domain, a trimmed instance URL, an invalid
  // host, a non-web scheme and a launcher that refuses. An empty alert means success is expected.
  void openOrgInBrowser_data() {
    QTest::addColumn<QString>("instanceUrl");  // empty: no stored record
    QTest::addColumn<QString>("customDomain");
    QTest::addColumn<bool>("launcherWorks");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("alert");
    QTest::newRow("signed out: login page") << QString() << QStringLiteral("acme.my.salesforce.com") << true
                                            << QStringLiteral("https://acme.my.salesforce.com") << QString();
    QTest::newRow("signed in: instance") << QStringLiteral(" https://acme.my.salesforce.com ") << QString() << true
                                         << QStringLiteral("https://acme.my.salesforce.com") << QString();
    QTest::newRow("bad custom domain") << QString() << QStringLiteral("my domain") << true << QString()
                                       << QStringLiteral("Could not open org | Invalid URL: https://my domain");
    QTest::newRow("not a web address") << QStringLiteral("file:///etc/passwd") << QString() << true << QString()
                                       << QStringLiteral("Could not open org | Invalid URL: file:///etc/passwd");
    // When the launcher reports failure the URL was still handed to it, so both the opened URL and
    // the alert are expected.
    QTest::newRow("browser fails") << QStringLiteral("https://acme.my.salesforce.com") << QString() << false
                                   << QStringLiteral("https://acme.my.salesforce.com")
                                   << QStringLiteral("Could not open org | Failed to open: "
                                                     "https://acme.my.salesforce.com");
  }
  void openOrgInBrowser() {
    QFETCH(QString, instanceUrl);
    QFETCH(QString, customDomain);
    QFETCH(bool, launcherWorks);
    QFETCH(QString, opened);
    QFETCH(QString, alert);
    ScreenFixture f;
    SalesforceConnection c = f.connection(QStringLiteral("1"), QStringLiteral("Org"));
    c.customDomain = customDomain;
    // Not active, so the card hands no tokens over and the store is read.
    f.load({f.connection(QStringLiteral("2"), QStringLiteral("Other")), c}, QStringLiteral("2"));
    // A record is stored only when an instance URL is given; otherwise the card has no tokens and
    // falls back to the login host.
    if (!instanceUrl.isEmpty()) {
      SalesforceTokens t = f.record(QStringLiteral("tok"));
      t.instanceUrl = instanceUrl;
      f.store(QStringLiteral("1"), t);
    }
    f.launcher.result = launcherWorks;
    f.open();
    f.choose(QStringLiteral("1"), QStringLiteral("open_org"));
    if (!alert.isEmpty()) {
      QCOMPARE(f.alertText(), alert);
    } else {
      // On success, waits for the launcher call, then drains queued work so a late alert would be
      // caught by the check that follows.
      QVERIFY(spinUntil([&] { return !f.launcher.opened.isEmpty(); }));
      drainQueued();
      QVERIFY(!DialogFrame::topDialog(&f.window));
    }
    // Compares the first opened URL, or empty when none was opened, so the rejected-URL rows prove
    // nothing reached the launcher.
    QCOMPARE(f.launcher.opened.isEmpty() ? QString() : f.launcher.opened.front().toString(), opened);
  }

  void callbackUrlsDialog() {
    ScreenFixture f;
    f.load({f.connection(QStringLiteral("1"), QStringLiteral("Org"))}, QStringLiteral("1"));
    f.open();
    // The Callback URLs button opens a dialog listing the local redirect address and the
    // app-scheme redirect.
    f.screen->findChild<QPushButton*>(QStringLiteral("callbackUrlsButton"))->click();
    DialogFrame* frame = f.dialog();
    QVERIFY(frame);
    QCOMPARE(frame->findChild<QLabel*>(QStringLiteral("desktopCallbackUrl"))->text(),
             QStringLiteral("http://localhost:17171/oauthredirect"));
    QCOMPARE(frame->findChild<QLabel*>(QStringLiteral("mobileCallbackUrl"))->text(),
             QStringLiteral("tavrel://oauthredirect"));
  }

  void cancelledSignInShowsLoginFailed() {
    ScreenFixture f;
    f.load({f.connection(QStringLiteral("1"), QStringLiteral("Org"))}, QStringLiteral("1"));
    // The fake OAuth answers the authorization request with an error, as when the user denies
    // access.
    f.oauth.authorizeAnswer = FakeOAuth::AuthorizeAnswer::error;
    f.open();
    QVERIFY(f.lineSettled(QStringLiteral("1")));
    f.card(QStringLiteral("1"))->loginButton()->click();
    QCOMPARE(f.alertText(), QStringLiteral("Login failed | Bad state: OAuth error: access_denied - "
                                           "end-user denied authorization"));
    // A failed sign-in stores no tokens for the connection.
    QVERIFY(!await(f.tokenStore.readTokensForConnection(QStringLiteral("1"))));
  }

  // Log in from a card that is not the active one: only the card rebuilds,
  // reads the new record and checks it.
  void logInAndOutFromACard() {
    // Connection 1 is active, so the card under test is for an inactive connection with no stored
    // record.
    ScreenFixture f;
    const QString id = QStringLiteral("2");
    f.load({f.connection(QStringLiteral("1"), QStringLiteral("Active one")), f.connection(id, QStringLiteral("Org"))},
           QStringLiteral("1"));
    f.open();
    QVERIFY(f.lineSettled(id));
    QCOMPARE(f.card(id)->statusLine()->text(), QStringLiteral("Not logged in"));
    QVERIFY(!f.card(id)->logoutButton()->isEnabled());

    f.card(id)->loginButton()->click();
    // Waits for the fake browser flow to finish. Any protocol problems the fake OAuth noted are
    // printed if present.
    QVERIFY(spinUntil([&] { return f.browser.finished; }));
    QVERIFY2(f.oauth.problems.isEmpty(), qPrintable(f.oauth.problems.join('\n')));
    QVERIFY(spinUntil([&] {
      ConnectionCard* c = f.card(id);
      return c && c->statusLine()->state() == State::valid;
    }));
    ConnectionCard* c = f.card(id);
    // A valid session shows "Active: " followed by the org's base URL.
    QCOMPARE(c->statusLine()->text(), QStringLiteral("Active: ") + f.org.baseUrl());
    // Button states are checked only after the card stops reading, since they follow the stored
    // record.
    QVERIFY(spinUntil([&] { return !f.card(id)->reading(); }));
    QVERIFY(!f.card(id)->loginButton()->isEnabled());
    QVERIFY(f.card(id)->logoutButton()->isEnabled());
    QVERIFY(!DialogFrame::topDialog(&f.window));

    // Log out clears the stored tokens and returns the line to "Not logged in" with login
    // re-enabled.
    f.card(id)->logoutButton()->click();
    QVERIFY(spinUntil([&] {
      ConnectionCard* now = f.card(id);
      return now && !now->reading() && now->statusLine()->state() == State::notLoggedIn;
    }));
    QVERIFY(f.card(id)->loginButton()->isEnabled());
    QVERIFY(!await(f.tokenStore.readTokensForConnection(id)));
  }

  // "Refresh statuses" checks the lines that hold a record again.
  void refreshStatuses() {
    ScreenFixture f;
    // Only connection 1 gets a stored record with an identity URL; connection 2 has none.
    f.load({f.connection(QStringLiteral("1"), QStringLiteral("In")), f.connection(QStringLiteral("2"), QStringLiteral("Out"))},
           QStringLiteral("2"));
    f.store(QStringLiteral("1"), f.record(QStringLiteral("tok"), f.oauth.identityUrl()));
    f.open();
    QVERIFY(f.lineSettled(QStringLiteral("1")));
    QVERIFY(f.lineSettled(QStringLiteral("2")));
    // Counts org requests after the initial checks so only the refresh's requests are measured.
    const auto before = f.org.requests.size();
    f.screen->findChild<QPushButton*>(QStringLiteral("refreshStatusesButton"))->click();
    QVERIFY(spinUntil([&] { return f.org.requests.size() > before; }));
    // Waits until no request is in flight, so the count is final. Exactly one more identity
    // request proves the line without a record was not checked.
    QVERIFY(settleRequests(f.client));
    QCOMPARE(f.org.requests.size(), before + 1);
    QCOMPARE(f.org.requests.last().path, f.oauth.identityPath());
  }

  // Headers: 6 px above and below, the small title on one line, cut; a
  // toggle starts every shown status line over with a new check.
  void sectionHeadersAndToggle() {
    // The group name runs past 200 characters, far wider than the 1000 px window, to force the
    // header title to be cut.
    ScreenFixture f;
    const QString longName = QStringLiteral("A group with a name far too long for the header row of this window, ") +
                             QString(200, u'x');
    f.load({f.grouped(QStringLiteral("1"), QStringLiteral("In"), longName)}, QStringLiteral("1"));
    f.store(QStringLiteral("1"), f.record(QStringLiteral("tok"), f.oauth.identityUrl()));
    f.open();
    QVERIFY(f.lineSettled(QStringLiteral("1")));
    ExpandableSection* section = f.screen->sections().front();
    QWidget* header = section->header();
    // Header margins are 8 px left and right, 6 px top and bottom.
    QCOMPARE(header->layout()->contentsMargins(), QMargins(8, 6, 8, 6));
    auto* title = header->findChild<QLabel*>(QStringLiteral("expandableSectionTitle"));
    QCOMPARE(title->font().pixelSize(), 14);
    // The title ends in an ellipsis, does not wrap, and its drawn text fits the label's width.
    QVERIFY(title->text().endsWith(QChar(0x2026)));
    QVERIFY(!title->wordWrap());
    QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= title->width());

    // Keeps the current status line and identity-check count to prove the toggle replaces the line
    // and starts exactly one new check.
    SessionStatusLine* before = f.card(QStringLiteral("1"))->statusLine();
    const auto checks = f.org.requestsTo(f.oauth.identityPath()).size();
    section->toggle();  // closes it
    QVERIFY(spinUntil([&] { return f.org.requestsTo(f.oauth.identityPath()).size() == checks + 1; }));
    QVERIFY(f.card(QStringLiteral("1"))->statusLine() != before);
    QCOMPARE(f.screen->sections().front(), section);  // the section stays, so it animates
  }

  void screenshot() {
    ScreenFixture f;
    // Any identity check with the token "expired" is answered as an invalid session.
    f.oauth.identityByToken.insert(QStringLiteral("expired"), FakeOAuth::IdentityAnswer::invalidSession);
    f.load({f.grouped(QStringLiteral("3"), QStringLiteral("Partner sandbox"), QStringLiteral("Sandboxes")),
            f.grouped(QStringLiteral("2"), QStringLiteral("Full copy"), QStringLiteral("Sandboxes")),
            f.connection(QStringLiteral("1"), QStringLiteral("Production"))},
           QStringLiteral("1"));
    f.store(QStringLiteral("1"), f.record(QStringLiteral("good"), f.oauth.identityUrl()));
    f.store(QStringLiteral("2"), f.record(QStringLiteral("expired"), f.oauth.identityUrl()));
    // Auth is initialised before the screen opens, so the active connection's session is known
    // when the cards are built.
    await(f.auth.init());
    f.open();
    // All three lines must settle before their states are compared: 1 valid, 2 invalid (expired
    // token), 3 signed out.
    for (const QString& id : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) QVERIFY(f.lineSettled(id));
    QCOMPARE(int(f.card(QStringLiteral("1"))->statusLine()->state()), int(State::valid));
    QCOMPARE(int(f.card(QStringLiteral("2"))->statusLine()->state()), int(State::invalid));
    QCOMPARE(int(f.card(QStringLiteral("3"))->statusLine()->state()), int(State::notLoggedIn));
    QCOMPARE(f.sectionNames(), (QStringList{QStringLiteral("Ungrouped"), QStringLiteral("Sandboxes")}));
    // Animations and queued events are finished first so the grabbed image shows the final layout.
    QVERIFY(settleAnimations(&f.window));
    drainQueued();
    // Screenshots go under the directory in `TAVREL_BUILD_DIR`, or the system temp directory when
    // it is unset.
    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(f.window.grab().save(dir + QStringLiteral("/connections_tab.png")));
  }
};

TAVREL_TEST_MAIN(ConnectionsScreenTests)
#include "connections_screen_tests.moc"
