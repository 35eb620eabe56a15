// The Raw JSON dialog's content: the tree or, for text that does not
// decode, the plain text; Copy puts the text on the clipboard unchanged.
#include "json_view/raw_json_dialog.h"
#include "support/await.h"
#include "widgets/dialog_host.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "support/test_main.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace tavrel;

namespace {
// Over a mebibyte: decoded on the thread pool after the dialog shows.
QString largeReply() {
  // Each pass puts a comma before every record but the first, so the text stays valid JSON; arg(i)
  // fills both %2 places, so the last record has Id "00129999" and Name "Acme 29999", the one the
  // search test looks for.
  QString text = QStringLiteral("{\n  \"records\": [");
  for (int i = 0; i < 30000; ++i)
    text += QStringLiteral("%1\n    {\"Id\": \"001%2\", \"Name\": \"Acme %2\"}").arg(i ? "," : "").arg(i);
  return text + QStringLiteral("\n  ]\n}");
}

// The small indented reply, with a nested object; Copy must hand back its newlines and indentation
// byte for byte, since the clipboard is compared to it exactly.
const QString kReply = QStringLiteral("{\n  \"totalSize\": 1,\n  \"done\": true,\n  \"records\": [\n    {\n"
                                      "      \"attributes\": {\n        \"type\": \"Account\"\n      },\n"
                                      "      \"Id\": \"001A\",\n      \"Name\": \"Acme\"\n    }\n  ]\n}");
}

class RawJsonDialogTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Runs once, before every test function, so all rows are built and measured under the same
  // theme.
  void initTestCase() { theme::apply(*qApp); }

  void showsTreeAndCopiesTheTextUnchanged_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tree");
    // Each row gives the text and whether the viewer should end up showing a tree rather than
    // plain text.
    QTest::newRow("indented reply") << kReply << true;
    QTest::newRow("does not decode") << QStringLiteral("<html>Service unavailable</html>\n") << false;
    QTest::newRow("large reply") << largeReply() << true;
    // chopped(1) drops the closing brace, so the large text no longer decodes and has to fall back
    // to plain text.
    QTest::newRow("large text that does not decode") << largeReply().chopped(1) << false;
  }
  void showsTreeAndCopiesTheTextUnchanged() {
    QFETCH(QString, text);
    QFETCH(bool, tree);
    RawJsonDialogContent content(text);
    content.resize(900, 650);
    content.show();
    QCOMPARE(content.findChild<QLabel*>("rawJsonTitle")->text(), QStringLiteral("Raw JSON"));
    // A polling wait rather than a plain compare, because a large reply decodes on the pool only
    // after show(); the wait allows up to 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(content.viewer()->showsTree(), tree, 30000);
    // Only text that does not decode is checked in the plain-text editor, where it must appear
    // unchanged.
    if (!tree) QTRY_COMPARE_WITH_TIMEOUT(content.findChild<QPlainTextEdit*>("jsonRawText")->toPlainText(), text, 30000);

    QSignalSpy copied(&content, &RawJsonDialogContent::copied);
    // Clearing the clipboard first means a value left by an earlier row cannot satisfy the
    // comparison below.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(content.findChild<QPushButton*>("rawJsonCopy"), Qt::LeftButton);
    // One click must emit copied exactly once.
    QCOMPARE(copied.size(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
  }

  void searchTypedBeforeTheTreeRunsWhenItComes() {
    RawJsonDialogContent content(largeReply());
    content.resize(900, 650);
    content.show();
    // The tree is not there yet, which proves the search below is typed before decoding finishes.
    QVERIFY(!content.viewer()->showsTree());
    QTest::keyClicks(content.findChild<QLineEdit*>("jsonSearchField"), "acme 29999");
    QTRY_VERIFY_WITH_TIMEOUT(content.viewer()->showsTree(), 20000);
    // "acme 29999" matches the last record's Name even though the case differs, so the search must
    // be held and then run once the tree arrives.
    QTRY_COMPARE_WITH_TIMEOUT(content.viewer()->currentMatchPath(), QStringLiteral("root.records[29999].Name"), 20000);
    // Only that Name matches; the Id values hold no "acme".
    QCOMPARE(content.viewer()->matchPaths().size(), qsizetype(1));
  }

  void matchCountsAreNeverCut() {
    // Twelve matches in the dialog: "1/12" and "12 matches" each take the
    // width their text needs.
    QString text = QStringLiteral("{\"records\": [");
    // Twelve records named "Acme 0" to "Acme 11" give twelve matches for "acme".
    for (int i = 0; i < 12; ++i) text += QStringLiteral("%1{\"Name\": \"Acme %2\"}").arg(i ? "," : "").arg(i);
    text += QStringLiteral("]}");
    RawJsonDialogContent content(text);
    content.resize(900, 650);
    content.show();
    QVERIFY(QTest::qWaitForWindowExposed(&content));
    QTest::keyClicks(content.findChild<QLineEdit*>("jsonSearchField"), "acme");
    auto* count = content.findChild<QLabel*>("jsonMatchCount");
    auto* counter = content.findChild<QLabel*>("jsonMatchCounter");
    QTRY_COMPARE_WITH_TIMEOUT(count->text(), QStringLiteral("12 matches"), 30000);
    QCOMPARE(counter->text(), QStringLiteral("1/12"));
    // Lets the labels' layout catch up with their new text before their widths are measured.
    QCoreApplication::processEvents();
    for (QLabel* label : {count, counter})
      QVERIFY2(label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(label->text()),
               qPrintable(QStringLiteral("%1 is %2 wide").arg(label->text()).arg(label->contentsRect().width())));
  }

  void closeIconAndButtonAskToClose() {
    // The content is never shown; both close controls must still ask to close.
    RawJsonDialogContent content(kReply);
    QSignalSpy close(&content, &RawJsonDialogContent::closeRequested);
    auto* icon = content.findChild<QToolButton*>("rawJsonCloseIcon");
    QCOMPARE(icon->toolTip(), QStringLiteral("Close"));
    QTest::mouseClick(icon, Qt::LeftButton);
    QTest::mouseClick(content.findChild<QPushButton*>("rawJsonClose"), Qt::LeftButton);
    // The icon and the button each emit closeRequested once, so two clicks give two signals.
    QCOMPARE(close.size(), 2);
  }

  void decodeForViewer_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("decoded");
    QTest::newRow("object") << "{\"a\":1}" << true;
    // A bare top-level string still decodes; a top-level null, a cut-off object and trailing text
    // do not.
    QTest::newRow("top-level text") << "\"x\"" << true;
    QTest::newRow("null is no tree") << "null" << false;
    QTest::newRow("truncated") << "{\"a\":" << false;
    QTest::newRow("trailing garbage") << "{} x" << false;
  }
  void decodeForViewer() {
    QFETCH(QString, text);
    QFETCH(bool, decoded);
    QCOMPARE(tavrel::decodeForViewer(text) != nullptr, decoded);
  }

  void dialogShowsOverTheWindowAndConfirmsCopy() {
    QWidget window;
    window.resize(1200, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The frame is looked up at once below, so the dialog must be placed before the task is
    // awaited.
    QCoro::Task<> task = showRawJsonDialog(&window, kReply);
    DialogFrame* frame = DialogFrame::topDialog(&window);
    QVERIFY(frame);
    QCOMPARE(frame->objectName(), QStringLiteral("rawJsonDialogFrame"));
    auto* content = frame->findChild<RawJsonDialogContent*>();
    QVERIFY(content);
    QTRY_VERIFY_WITH_TIMEOUT(content->isVisible(), 30000);
    // At most 900 by 650, and as large as that when the window allows.
    QCOMPARE(content->window()->size(), window.size());
    // 1200 by 900 leaves room, so the content takes the full 900 by 650.
    QCOMPARE(content->size(), QSize(900, 650));

    QTest::mouseClick(content->findChild<QPushButton*>("rawJsonCopy"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), kReply);
    SnackBarHost* snack = SnackBarHost::of(&window, false);
    QVERIFY(snack);
    QCOMPARE(snack->currentText(), QStringLiteral("Copied raw JSON"));
    // Copy shows the snack bar but leaves the dialog open; only Close ends the task.
    QVERIFY(DialogFrame::topDialog(&window));  // still open

    QTest::mouseClick(content->findChild<QPushButton*>("rawJsonClose"), Qt::LeftButton);
    // The task finishes only after Close was clicked; awaiting it sooner would wait forever.
    test::await(std::move(task));
    QTRY_VERIFY_WITH_TIMEOUT(!DialogFrame::topDialog(&window), 30000);
  }

  void smallWindowShrinksTheDialog() {
    QWidget window;
    window.resize(600, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoro::Task<> task = showRawJsonDialog(&window, kReply);
    auto* content = DialogFrame::topDialog(&window)->findChild<RawJsonDialogContent*>();
    // A 600 by 500 window is smaller than 900 by 650, so the content must fit inside the window
    // instead.
    QVERIFY(content->width() <= 600 && content->height() <= 500);
    QTest::mouseClick(content->findChild<QToolButton*>("rawJsonCloseIcon"), Qt::LeftButton);
    test::await(std::move(task));
  }

  void blankTextShowsNothing_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    // Whitespace only counts as blank, just as an empty string does.
    QTest::newRow("blank") << QStringLiteral(" \n\t ");
  }
  void blankTextShowsNothing() {
    QFETCH(QString, text);
    QWidget window;
    window.show();
    // For blank text the task completes without ever opening a frame.
    test::await(showRawJsonDialog(&window, text));
    QVERIFY(!DialogFrame::topDialog(&window));
  }

  void screenshot() {
    RawJsonDialogContent content(kReply);
    content.setAutoFillBackground(true);
    content.resize(900, 650);
    content.show();
    QVERIFY(QTest::qWaitForWindowExposed(&content));
    content.viewer()->expandAll();
    // Animations are settled and queued events drained so the grab shows the fully expanded tree
    // at rest.
    QVERIFY(test::settleAnimations(&content));
    test::drainQueued();
    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR") + "/screenshots";
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(content.grab().save(dir + "/raw_json_dialog.png"));
  }
};

TAVREL_TEST_MAIN(RawJsonDialogTests)
#include "raw_json_dialog_tests.moc"
