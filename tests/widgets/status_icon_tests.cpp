#include "state/auth_fixture.h"
#include "widgets/connection_picker.h"
#include "widgets/connection_status_icon.h"
#include "look/icons.h"
#include "widgets/theme.h"
#include "support/test_main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPainter>
#include <QTest>

using namespace tavrel;
using namespace tavrel::test;
using Status = ConnectionHealthStatus;

namespace {

struct WidgetFixture : AuthFixture {
  // The clock stands still: a check's 20 s pause holds however slowly the
  // test runs.
  ConnectionHealthController health{client, tokenStore, [] { return qint64(0); }};
  // Answers for the identity route that never come: the check stays running.
  QList<std::function<void(FakeResponse)>> parked;

  WidgetFixture() {
    org.routeDeferred("GET", QStringLiteral("/id/slow"),
                      [this](const RecordedRequest&, std::function<void(FakeResponse)> respond) { parked << respond; });
  }
  ~WidgetFixture() {
    for (auto& respond : parked) respond(FakeResponse::empty(500));
  }
  // A picker of the active connection, 280 by 32 px in a themed window.
  ConnectionPicker* showPicker(QWidget& window) {
    window.setPalette(theme::palette());
    window.resize(320, 140);
    auto* picker = new ConnectionPicker(connections, auth, health, ConnectionPicker::Mode::followsActive, &window);
    picker->move(12, 12);
    picker->resize(280, 32);
    window.show();
    return picker;
  }
  int identityRequests() const {
    int n = 0;
    for (const auto& r : org.requests) n += r.path.startsWith(QStringLiteral("/id/")) ? 1 : 0;
    return n;
  }
};

// Where the runs of drawn columns begin across `band` of `image`: a column
// is drawn where a pixel differs from the one at the band's right end in its
// row, so a background shaded from top to bottom counts as empty.
QList<int> inkStarts(const QImage& image, const QRect& band) {
  QList<int> starts;
  bool previous = false;
  for (int x = band.left(); x < band.right(); ++x) {
    bool drawn = false;
    for (int y = band.top(); y <= band.bottom() && !drawn; ++y)
      drawn = image.pixel(x, y) != image.pixel(band.right(), y);
    if (drawn && !previous) starts << x;
    previous = drawn;
  }
  return starts;
}

}  // namespace

class StatusIconTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { icons::loadFont(); }

  void iconPerStatus_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QColor>("color");  // invalid: the text colour
    QTest::addColumn<int>("status");
    QTest::newRow("active") << "active" << "verified" << theme::primary << int(Status::active);
    QTest::newRow("expired") << "expired" << "gpp_bad_outlined" << theme::error << int(Status::expired);
    QTest::newRow("not logged in") << "none" << "gpp_bad_outlined" << QColor() << int(Status::notLoggedIn);
    QTest::newRow("unknown") << "unreachable" << "help_outline" << theme::tertiary << int(Status::unknown);
    QTest::newRow("checking") << "slow" << "sync" << theme::primary << int(Status::checking);
  }
  void iconPerStatus() {
    QFETCH(QString, setup);
    QFETCH(QString, icon);
    QFETCH(QColor, color);
    QFETCH(int, status);
    WidgetFixture f;
    std::shared_ptr<const SalesforceTokens> tokens;
    if (setup == "active") tokens = std::make_shared<const SalesforceTokens>(f.record("ok", f.oauth.identityUrl()));
    if (setup == "expired") {
      f.oauth.identityByToken.insert(QStringLiteral("old"), FakeOAuth::IdentityAnswer::invalidSession);
      tokens = std::make_shared<const SalesforceTokens>(f.record("old", f.oauth.identityUrl()));
    }
    // Port 1: nothing listens there, and no other test can take it.
    if (setup == "unreachable")
      tokens = std::make_shared<const SalesforceTokens>(f.record("x", QStringLiteral("http://127.0.0.1:1/id/a/b")));
    if (setup == "slow") tokens = std::make_shared<const SalesforceTokens>(f.record("x", f.org.baseUrl() + "/id/slow"));

    ConnectionStatusIcon widget(f.health, QStringLiteral("A"), tokens);
    // Before the first frame nothing has been asked yet.
    QCOMPARE(widget.iconName(), QStringLiteral("help_outline"));
    widget.show();
    if (status == int(Status::checking))
      QVERIFY(spinUntil([&] { return !f.parked.isEmpty(); }));
    else
      QVERIFY(spinUntil([&] { return f.health.statusFor(QStringLiteral("A")) == Status(status); }));
    QCOMPARE(int(f.health.statusFor(QStringLiteral("A"))), status);
    QCOMPARE(widget.iconName(), icon);
    QCOMPARE(widget.iconColor(), color.isValid() ? color : widget.palette().color(QPalette::WindowText));
    QCOMPARE(widget.size(), QSize(16, 16));
    QVERIFY(!icons::glyph(icon).isEmpty());
  }

  void iconsOfOneConnectionShareOneCheck() {
    WidgetFixture f;
    auto tokens = std::make_shared<const SalesforceTokens>(f.record("ok", f.oauth.identityUrl()));
    ConnectionStatusIcon a(f.health, QStringLiteral("A"), tokens);
    ConnectionStatusIcon b(f.health, QStringLiteral("A"), tokens);
    QVERIFY(spinUntil([&] { return f.health.statusFor(QStringLiteral("A")) == Status::active; }));
    QVERIFY(settleRequests(f.client));
    QCOMPARE(f.identityRequests(), 1);
    // A new record within 20 s asks again, but the pause still holds.
    a.setConnection(QStringLiteral("A"), std::make_shared<const SalesforceTokens>(*tokens));
    QVERIFY(settleRequests(f.client));
    QCOMPARE(f.identityRequests(), 1);
  }

  void pickerFollowsTheActiveConnection() {
    WidgetFixture f;
    f.store(QStringLiteral("A"), f.record("ok", f.oauth.identityUrl()));
    f.load({f.connection("C", "Gamma"), f.connection("B", "Beta"), f.connection("A", "Alpha")},
           QStringLiteral("A"));
    ConnectionPicker picker(f.connections, f.auth, f.health);
    QCOMPARE(picker.comboBox()->count(), 3);
    QCOMPARE(picker.comboBox()->currentText(), QStringLiteral("Alpha"));
    QCOMPARE(picker.selectedId(), std::optional<QString>("A"));
    picker.setSelectedId(QStringLiteral("B"));
    QVERIFY(spinUntil([&] { return f.connections.activeId() == std::optional<QString>("B"); }));
    QVERIFY(spinUntil([&] { return picker.comboBox()->currentText() == QStringLiteral("Beta"); }));

    ConnectionPicker own(f.connections, f.auth, f.health, ConnectionPicker::Mode::ownChoice);
    QCOMPARE(own.selectedId(), std::optional<QString>("B"));
    own.setSelectedId(QStringLiteral("C"));
    QCOMPARE(own.selectedId(), std::optional<QString>("C"));
    QCOMPARE(f.connections.activeId(), std::optional<QString>("B"));
    // When its choice goes away it falls back to the active connection.
    await(f.connections.deleteConnection(QStringLiteral("C")));
    QCOMPARE(own.selectedId(), std::optional<QString>("B"));
    QCOMPARE(own.comboBox()->count(), 2);
  }

  void pickerShowsTheHintWithoutConnections() {
    WidgetFixture f;
    ConnectionPicker none(f.connections, f.auth, f.health);
    QCOMPARE(none.comboBox()->count(), 0);
    QCOMPARE(none.comboBox()->currentIndex(), -1);
    QCOMPARE(none.comboBox()->placeholderText(), QStringLiteral("Select a connection"));
    QVERIFY(!none.comboBox()->isEnabled());
    QCOMPARE(none.selectedId(), std::nullopt);

    // The first connection added replaces the hint.
    f.load({f.connection("A", "Alpha")}, QStringLiteral("A"));
    QCOMPARE(none.comboBox()->currentText(), QStringLiteral("Alpha"));
    QVERIFY(none.comboBox()->isEnabled());
  }

  void newRecordMakesTheNextCheckDue() {
    WidgetFixture f;
    f.load({f.connection("B", "Beta"), f.connection("A", "Alpha")}, QStringLiteral("A"));
    await(f.auth.init());
    ConnectionPicker picker(f.connections, f.auth, f.health);
    QVERIFY(spinUntil([&] { return f.health.statusFor("A") == Status::notLoggedIn; }));

    // Signing in seconds after that check shows the live session at once.
    await(f.auth.loginForConnectionId(QStringLiteral("A")));
    QVERIFY(spinUntil([&] { return f.health.statusFor("A") == Status::active; }));
    const int afterSignIn = f.identityRequests();

    // Signing out, too, is seen at the next request.
    await(f.auth.logoutForConnectionId(QStringLiteral("A")));
    await(f.health.ensureChecked(QStringLiteral("A"), nullptr));
    QVERIFY(spinUntil([&] { return f.health.statusFor("A") == Status::notLoggedIn; }));

    // Without a new stored record the 20 s pause holds.
    await(f.health.ensureChecked(QStringLiteral("B"), nullptr));
    QCOMPARE(f.health.statusFor("B"), Status::notLoggedIn);
    const auto tokens = std::make_shared<const SalesforceTokens>(f.record("ok", f.oauth.identityUrl()));
    await(f.health.ensureChecked(QStringLiteral("B"), tokens));
    QCOMPARE(f.health.statusFor("B"), Status::notLoggedIn);
    QCOMPARE(f.identityRequests(), afterSignIn);
  }

  void pickerWithThreeStatesScreenshot() {
    WidgetFixture f;
    f.oauth.identityByToken.insert(QStringLiteral("old"), FakeOAuth::IdentityAnswer::invalidSession);
    f.store(QStringLiteral("A"), f.record("ok", f.oauth.identityUrl()));
    f.store(QStringLiteral("B"), f.record("old", f.oauth.identityUrl()));
    f.load({f.connection("C", "Gamma"), f.connection("B", "Beta"), f.connection("A", "Alpha")},
           QStringLiteral("A"));
    await(f.auth.init());

    QWidget window;
    ConnectionPicker* picker = f.showPicker(window);
    QVERIFY(spinUntil([&] {
      return f.health.statusFor("A") == Status::active && f.health.statusFor("B") == Status::expired &&
             f.health.statusFor("C") == Status::notLoggedIn;
    }));
    QCOMPARE(f.identityRequests(), 2);
    // The chosen item's icon in the closed box is the only one: no second icon beside it.
    QCOMPARE(picker->comboBox()->currentText(), QStringLiteral("Alpha"));
    QVERIFY(picker->findChildren<ConnectionStatusIcon*>().isEmpty());
    for (int i = 0; i < 3; ++i) QVERIFY(!picker->comboBox()->itemIcon(i).isNull());

    // The closed picker above, the open list of its three items below.
    QImage shot(window.size(), QImage::Format_ARGB32);
    shot.fill(theme::surface);
    QPainter painter(&shot);
    window.render(&painter);
    const int rowHeight = 28;
    for (int i = 0; i < 3; ++i) {
      const QRect row(12, 52 + i * rowHeight, 280, rowHeight);
      painter.drawPixmap(row.left() + 8, row.top() + 6, picker->comboBox()->itemIcon(i).pixmap(16, 16));
      painter.setPen(theme::onSurface);
      painter.drawText(row.adjusted(32, 0, 0, 0), Qt::AlignVCenter, picker->comboBox()->itemText(i));
    }
    painter.end();
    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    QVERIFY(shot.save(dir + QStringLiteral("/connection_picker_states.png")));
  }

  // The open list draws each item's icon under the closed box's and its
  // text 19 px after the icon's left edge, where they have always been; a
  // list laid out for the style's larger list icons puts them 4 and 8 px
  // further right.
  void pickerListLinesUpWithTheClosedBox() {
    WidgetFixture f;
    f.load({f.connection("C", "Gamma"), f.connection("B", "Beta"), f.connection("A", "Alpha")},
           QStringLiteral("A"));
    QWidget window;
    ConnectionPicker* picker = f.showPicker(window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QComboBox* combo = picker->comboBox();
    const QImage box = combo->grab().toImage();
    // Its left half: the arrow is at the right.
    const QList<int> inBox = inkStarts(box, QRect(4, 0, box.width() / 2, box.height()));
    QVERIFY2(!inBox.isEmpty(), "the closed box shows the icon");
    const int boxIcon = combo->mapToGlobal(QPoint()).x() + inBox[0];

    combo->showPopup();
    QAbstractItemView* list = combo->view();
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    const QImage items = list->viewport()->grab().toImage();
    const int listLeft = list->viewport()->mapToGlobal(QPoint()).x();
    for (int row = 0; row < combo->count(); ++row) {
      const QRect rect = list->visualRect(combo->model()->index(row, 0)).intersected(items.rect());
      const QList<int> inRow = inkStarts(items, rect.adjusted(2, 0, -2, 0));
      QVERIFY2(inRow.size() >= 2, qPrintable(combo->itemText(row)));
      // A pixel of anti-aliasing either way.
      QVERIFY2(std::abs(listLeft + inRow[0] - boxIcon) <= 1, qPrintable(combo->itemText(row)));
      QVERIFY2(std::abs(inRow[1] - inRow[0] - 19) <= 1, qPrintable(combo->itemText(row)));
    }
    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    QVERIFY(list->window()->grab().save(dir + QStringLiteral("/connection_picker_list.png")));
    combo->hidePopup();
  }
};

TAVREL_TEST_MAIN(StatusIconTests)
#include "status_icon_tests.moc"
