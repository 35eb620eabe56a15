/*
 * Drives the Apex tab through ApexScreenFixture. Each test changes the editor text, presses tool
 * buttons and then checks the run button, the status line, the text buttons, the clipboard and the
 * output panel against what the fake org answers. The helpers settle the screen after every text
 * change and after every run, so checks see the finished state and not a pending update.
 * Data-driven slots pair a _data table with a test that fetches the columns in the same order. The
 * layout tests show the screen at fixed sizes and compare geometry, and two tests save
 * screenshots.
 */
#include "apex_screen_fixture.h"

#include "widgets/queued_rebuild.h"
#include "widgets/theme.h"
#include "widgets/connection_picker.h"
#include "support/test_main.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tavrel;
using namespace tavrel::test;

using Org = ApexScreenFixture::Org;

namespace {

// Keys in an order no sorting gives.
const QByteArray kAnswer =
    "{\"line\":2,\"column\":16,\"compiled\":false,\"success\":false,\"compileProblem\":\"Missing ';'\","
    "\"exceptionStackTrace\":null,\"exceptionMessage\":null,\"zeta\":{\"b\":1,\"a\":[true]}}";

}  // namespace

class ApexScreenTests : public QObject {
  Q_OBJECT

  static ApexCodeEditor* editor(ApexScreenFixture& f) { return f.find<ApexCodeEditor>("apexEditor"); }
  // Replaces the whole editor text in one step and then settles, so the queued work that the edit
  // triggers has run before the caller reads the buttons or the controller.
  static void setText(ApexScreenFixture& f, const QString& text) {
    replaceText(*editor(f), text);
    f.settle();
  }
  // Clicks Run and polls until the controller leaves the running status, then settles so the
  // output panel holds the finished answer or guard text.
  static void run(ApexScreenFixture& f) {
    ApexScreenFixture::click(f.find<QToolButton>("runButton"));
    QVERIFY(spinUntil([&] { return f.apex().status() != ApexStatus::running; }));
    f.settle();
  }
  static ApexOutputPanel* outputPanel(ApexScreenFixture& f) { return f.find<ApexOutputPanel>("apexOutputPanel"); }
  // The visible output text, which is what every output check compares.
  static QString output(ApexScreenFixture& f) { return outputPanel(f)->text(); }

 private Q_SLOTS:
  // The theme is applied once before any test, so margins, geometry and screenshots are measured
  // with the themed style.
  void initTestCase() { theme::apply(*qApp); }

  // One row per org state and editor text. The org enum is stored as an int and cast back in the
  // test. status is a prefix, so the signed-in rows only check "Connected: " and not the instance
  // URL. In the blanks-only row, Run stays enabled while Copy, Cut and Save as turn off.
  void enabledStates_data() {
    QTest::addColumn<int>("org");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("runEnabled");
    QTest::addColumn<bool>("textButtons");  // Copy, Cut, Save as
    QTest::addColumn<QString>("status");
    const QString connected = QStringLiteral("Connected: ");
    QTest::newRow("no connection") << int(Org::none) << "x" << false << false << true
                                   << "No active connection selected. Add one in Connections.";
    QTest::newRow("no tokens") << int(Org::signedOut) << "x" << false << false << true
                               << "Not connected. Log in for this connection in Connections.";
    QTest::newRow("blanks only") << int(Org::signedIn) << " \n\t " << false << true << false << connected;
    QTest::newRow("running") << int(Org::signedIn) << "System.debug(1);" << true << false << true << connected;
    QTest::newRow("signed in with text") << int(Org::signedIn) << "System.debug(1);" << false << true << true
                                         << connected;
  }
  void enabledStates() {
    QFETCH(int, org);
    QFETCH(QString, text);
    QFETCH(bool, running);
    QFETCH(bool, runEnabled);
    QFETCH(bool, textButtons);
    QFETCH(QString, status);
    ApexScreenFixture f{static_cast<Org>(org)};
    // The execute-anonymous route is deferred: the handler keeps the respond callback instead of
    // answering. A run started by this test therefore stays running until the test calls answer
    // itself.
    std::function<void(FakeResponse)> answer;
    f.org.routeDeferred("GET", f.fake.executeAnonymousPath(),
                        [&](const RecordedRequest&, std::function<void(FakeResponse)> respond) { answer = respond; });
    f.show();
    setText(f, text);
    // For the running row, polling until answer is set shows that the request reached the fake
    // org. The panel must already show the running text while no reply has come.
    if (running) {
      ApexScreenFixture::click(f.find<QToolButton>("runButton"));
      QVERIFY(spinUntil([&] { return bool(answer); }));
      f.settle();
      QCOMPARE(output(f), QStringLiteral("Running\u2026"));
    }
    // Only a prefix is compared, because the connected status goes on with the instance URL.
    QVERIFY(f.find<QLabel>("apexStatusLine")->text().startsWith(status));
    QCOMPARE(f.find<QToolButton>("runButton")->isEnabled(), runEnabled);
    for (const char* name : {"copyButton", "cutButton", "saveAsButton"}) {
      QToolButton* b = f.find<QToolButton>(name);
      QVERIFY2(b->isEnabled() == textButtons, qPrintable(b->objectName()));
    }
    QVERIFY(f.find<QToolButton>("pasteButton")->isEnabled());
    QVERIFY(!f.find<QToolButton>("saveButton")->isEnabled());        // nothing loaded
    QVERIFY(!f.find<QToolButton>("loadScriptButton")->isEnabled());  // nothing saved
    // Only the no-connection row checks the picker, whose placeholder invites a choice when no
    // connection is active.
    if (Org(org) == Org::none)
      QCOMPARE(f.find<ConnectionPicker>("connectionPicker")->comboBox()->placeholderText(),
               QStringLiteral("Select a connection"));
    // The held request is answered with a success body so the run can finish. Run must be enabled
    // again once the status is done.
    if (running) {
      answer(FakeResponse::json(FakeSoslOrg::apexSuccess()));
      QVERIFY(spinUntil([&] { return f.apex().status() == ApexStatus::done; }));
      f.settle();
      QVERIFY(f.find<QToolButton>("runButton")->isEnabled());
    }
    // Only the blanks-only row gets here: Run is enabled for whitespace, and running it shows the
    // empty-Apex guard text.
    if (text.trimmed().isEmpty() && runEnabled) {
      run(f);
      QCOMPARE(output(f), QStringLiteral("Apex is empty."));
    }
  }

  // Typing must reach the controller and the Copy button at once, before any settle, and without a
  // queued rebuild, so rebuildCount stays as it was. After Backspace removes "S", Tab inserts two
  // spaces, and a text of blanks only turns Copy off again.
  void typingFollowsAtOnce() {
    ApexScreenFixture f;
    f.show();
    const QueuedRebuild* rebuilder = f.find<QueuedRebuild>("apexRebuild");
    const int rebuilds = rebuilder->rebuildCount();
    editor(f)->setFocus();
    QTest::keyClicks(editor(f), QStringLiteral("S"));
    QVERIFY(f.find<QToolButton>("copyButton")->isEnabled());
    QCOMPARE(f.apex().apex(), QStringLiteral("S"));
    QTest::keyClick(editor(f), Qt::Key_Backspace);
    QTest::keyClick(editor(f), Qt::Key_Tab);
    QCOMPARE(f.apex().apex(), QStringLiteral("  "));
    QVERIFY(!f.find<QToolButton>("copyButton")->isEnabled());
    QCOMPARE(rebuilder->rebuildCount(), rebuilds);
  }

  // Each row acts on "Integer i;\nSystem.debug(i);" and checks the editor text, the controller
  // text, the clipboard and the caret afterwards.
  void clipboardActions_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("selStart");  // -1: the caret as the tab left it
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("expectedClipboard");
    QTest::addColumn<int>("expectedCaret");
    const QString text = QStringLiteral("Integer i;\nSystem.debug(i);");
    // With an empty selection, copy takes the whole text and leaves the caret in place. Cut also
    // takes the whole text, empties the editor and puts the caret at 0.
    QTest::newRow("copy caret copies all") << "copy" << 3 << 3 << "X" << text << text << 3;
    // Positions 8 to 17 cover "i;", the newline at 10 and "System" at 11 to 16, so the copied text
    // spans both lines.
    QTest::newRow("copy selection across lines") << "copy" << 8 << 17 << "X" << text << "i;\nSystem" << 17;
    QTest::newRow("cut caret cuts all") << "cut" << 5 << 5 << "X" << "" << text << 0;
    QTest::newRow("cut selection") << "cut" << 0 << 8 << "X" << "i;\nSystem.debug(i);" << "Integer " << 0;
    // With selStart -1 nothing is selected and the caret stays at the end where the load left it.
    // The text is 10 + 1 + 16 = 27 characters, so pasting "X" appends and leaves the caret at 28.
    QTest::newRow("paste after a load appends") << "paste" << -1 << -1 << "X" << text + "X" << "X" << 28;
    QTest::newRow("paste at caret") << "paste" << 7 << 7 << "X" << "IntegerX i;\nSystem.debug(i);" << "X" << 8;
    QTest::newRow("paste over selection") << "paste" << 0 << 7 << "Long" << "Long i;\nSystem.debug(i);" << "Long"
                                          << 4;
    QTest::newRow("paste of nothing") << "paste" << 2 << 2 << "" << text << "" << 2;
  }
  void clipboardActions() {
    QFETCH(QString, action);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(QString, clipboard);
    QFETCH(QString, expectedText);
    QFETCH(QString, expectedClipboard);
    QFETCH(int, expectedCaret);
    ApexScreenFixture f;
    f.show();
    setText(f, QStringLiteral("Integer i;\nSystem.debug(i);"));
    // The clipboard is set before the action, so paste rows read it and copy and cut rows must
    // replace the "X".
    QApplication::clipboard()->setText(clipboard);
    if (selStart >= 0) select(*editor(f), selStart, selEnd);
    ApexScreenFixture::click(f.clipboardButton(action));
    // The editor and the controller must agree straight after the click.
    QCOMPARE(editor(f)->toPlainText(), expectedText);
    QCOMPARE(f.apex().apex(), expectedText);
    QCOMPARE(QApplication::clipboard()->text(), expectedClipboard);
    QCOMPARE(editor(f)->textCursor().position(), expectedCaret);
    // The Copy button is read only after settling, and it must be on exactly when some text
    // remains.
    f.settle();
    QCOMPARE(f.find<QToolButton>("copyButton")->isEnabled(), !expectedText.isEmpty());
  }

  void runShowsTheAnswerThenTheGuard() {
    ApexScreenFixture f;
    f.show();
    // Before any run, the panel shows its hint text.
    QCOMPARE(output(f), QStringLiteral("Run anonymous Apex to see the result here."));
    const QString script = QStringLiteral("System.debug('x');");
    // The fake answers only for this exact script. The editor gets it with two leading spaces and
    // a trailing newline, and sentScripts shows that the trimmed script was sent.
    f.fake.setExecuteAnonymous(script, FakeResponse::text(kAnswer, 200, "application/json"));
    setText(f, QStringLiteral("  ") + script + QStringLiteral("\n"));
    run(f);
    QCOMPARE(f.fake.sentScripts(), QStringList{script});
    // The whole answer, indented, in the org's key order.
    QCOMPARE(output(f), QStringLiteral("{\n"
                                       "  \"line\": 2,\n"
                                       "  \"column\": 16,\n"
                                       "  \"compiled\": false,\n"
                                       "  \"success\": false,\n"
                                       "  \"compileProblem\": \"Missing ';'\",\n"
                                       "  \"exceptionStackTrace\": null,\n"
                                       "  \"exceptionMessage\": null,\n"
                                       "  \"zeta\": {\n"
                                       "    \"b\": 1,\n"
                                       "    \"a\": [\n"
                                       "      true\n"
                                       "    ]\n"
                                       "  }\n"
                                       "}"));
    // The output can be selected but not edited.
    QVERIFY(outputPanel(f)->findChild<QPlainTextEdit*>()->isReadOnly());

    // A guard shows its own text although the answer is still held.
    setText(f, QStringLiteral("   "));
    run(f);
    // result() stays set after the guard, so the panel shows the guard text even while an older
    // answer is held.
    QVERIFY(f.apex().result());
    QCOMPARE(output(f), QStringLiteral("Apex is empty."));
  }

  // prettyJsonIfPossible re-indents objects and lists with two spaces per level and returns any
  // other text unchanged. The test trims the input first, so the blanks around the object row are
  // gone before parsing.
  void errorTexts_data() {
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("shown");
    QTest::newRow("object re-indented") << " {\"a\":1} " << "{\n  \"a\": 1\n}";
    QTest::newRow("list re-indented") << "[1,\"x\"]" << "[\n  1,\n  \"x\"\n]";
    QTest::newRow("not JSON after all") << "[oops" << "[oops";
    QTest::newRow("own error unchanged") << "Bad state: Apex is empty." << "Bad state: Apex is empty.";
  }
  void errorTexts() {
    QFETCH(QString, error);
    QFETCH(QString, shown);
    QCOMPARE(ApexOutputPanel::prettyJsonIfPossible(error.trimmed()), shown);
  }

  void failedRunShowsTheErrorLine() {
    ApexScreenFixture f;
    // Every script gets a 500 with an empty body, so the shown line can only be built from the
    // status code.
    f.fake.setExecuteAnonymousFallback(FakeResponse::text("", 500));
    f.show();
    setText(f, QStringLiteral("System.debug(1);"));
    run(f);
    QCOMPARE(output(f), QStringLiteral("Bad state: Apex execution failed (500)."));
  }

  void narrowWindowFoldsOnRequest() {
    ApexScreenFixture f;
    // A width of 599 puts the screen in its narrow mode.
    f.show({599, 800});
    QVERIFY(f.screen->isNarrow());
    auto* hide = f.screen->findChild<QPushButton*>(QStringLiteral("hideEditorButton"));
    auto* block = f.find<QWidget>("apexControlsBlock");
    auto* edit = f.find<QPushButton>("editScriptButton");
    // Before a run, neither the hide button nor the edit button shows.
    QVERIFY(!hide->isVisible());  // nothing to see yet
    QVERIFY(!edit->isVisible());
    setText(f, QStringLiteral("System.debug(1);"));
    run(f);
    // A result does not fold by itself.
    QVERIFY(f.screen->controlsExpanded());
    // Clicking hide starts a fold animation. Settling lets it finish, after which the controls
    // block is hidden and the edit button offers the way back.
    ApexScreenFixture::click(hide);
    QVERIFY(f.screen->isFoldAnimating());
    f.settle();
    QVERIFY(!block->isVisible());
    QVERIFY(edit->isVisible());
    ApexScreenFixture::click(edit);
    f.settle();
    QVERIFY(block->isVisible());
    ApexScreenFixture::click(hide);
    f.settle();
    QVERIFY(!f.screen->controlsExpanded());

    // Widening unfolds for good.
    f.widenShowsControls({800, 800}, block, edit, hide);
    // After the widen, going narrow again keeps the block visible, so the earlier fold does not
    // come back by itself.
    f.screen->resize(500, 400);
    f.settle();
    QVERIFY(block->isVisible());
    // The controls are folded again so the screenshot shows the narrow folded state.
    ApexScreenFixture::click(hide);
    f.settle();
    QVERIFY(f.screen->grab().save(ApexScreenFixture::screenshotPath(QStringLiteral("apex_tab_narrow"))));
  }

  // At 700 the controls take their natural height. At 500 they are capped and scroll. At 400 the
  // margins also shrink.
  void heightRules_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("capped");
    QTest::addColumn<bool>("tight");
    QTest::newRow("700") << 700 << false << false;
    QTest::newRow("500") << 500 << true << false;
    QTest::newRow("400") << 400 << true << true;
  }
  void heightRules() {
    QFETCH(int, height);
    QFETCH(bool, capped);
    QFETCH(bool, tight);
    ApexScreenFixture f;
    f.show({1000, height});
    auto* controls = f.find<QScrollArea>("apexControlsScroll");
    const QRect top = controls->geometry();
    const QRect panel = outputPanel(f)->geometry();
    // Tight layouts use 12 at the sides, 8 at top and bottom and a 4 gap; others use 16, 16 and 8.
    // QRect::bottom() is top + height - 1, hence the -1 terms. At 700, a panel bottom of 683 gives
    // 700 - 1 - 683 = 16.
    const int side = tight ? 12 : 16;
    const int vertical = tight ? 8 : 16;
    QCOMPARE(top.left(), side);
    QCOMPARE(top.top(), vertical);
    QCOMPARE(panel.top() - top.bottom() - 1, tight ? 4 : 8);
    QCOMPARE(height - 1 - panel.bottom(), vertical);
    QScrollBar* scroll = controls->verticalScrollBar();
    if (capped) {
      // When capped, the controls may take at most kTopShare of the window height, and the rest
      // must be reached by scrolling.
      QVERIFY(top.height() <= int(height * ApexScreen::kTopShare));
      QVERIFY(scroll->maximum() > 0);
    } else {
      // When not capped, the scroll area matches the layout's height for its width within one
      // pixel, so nothing scrolls.
      const int wanted = f.find<QWidget>("apexControls")->layout()->totalHeightForWidth(top.width());
      QVERIFY(qAbs(top.height() - wanted) <= 1);
      QCOMPARE(scroll->maximum(), 0);
    }
  }

  void wideScreenshotAfterARun() {
    ApexScreenFixture f;
    f.show({1000, 700});
    setText(f, QStringLiteral("Integer total = 0;\nfor (Integer i = 0; i < 3; i++) {\n  total += i;\n}\n"
                              "System.debug('Total: ' + total);"));
    run(f);
    // The statuses are compared as ints.
    QCOMPARE(int(f.apex().status()), int(ApexStatus::done));
    QVERIFY(f.screen->grab().save(ApexScreenFixture::screenshotPath(QStringLiteral("apex_tab_wide"))));
  }
};

TAVREL_TEST_MAIN(ApexScreenTests)
#include "apex_screen_tests.moc"
