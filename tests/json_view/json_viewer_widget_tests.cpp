// The viewer as a user drives it: search field, counter, previous/next with
// wrap-around, the Keys/Values switches, taps on lines, the raw-text form
// and the far-match scroll. A large document logs its first-show time.
#include "json_tree/fixtures.h"
#include "json_view/json_line_list.h"
#include "json_view/json_tree_viewer.h"
#include "widgets/theme.h"
#include "support/await.h"
#include "support/json_walks.h"
#include "support/pool_threads.h"
#include "support/test_main.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QCoro/QCoroFuture>

using namespace tavrel;

namespace {

// The viewer takes its document as a shared pointer to a const value.
std::shared_ptr<const Json> share(Json j) { return std::make_shared<const Json>(std::move(j)); }

// The counter label reads "current/total", and "0/0" when there is no search.
QString counter(const JsonTreeViewer& v) { return v.findChild<QLabel*>("jsonMatchCounter")->text(); }
QToolButton* button(const JsonTreeViewer& v, const char* name) { return v.findChild<QToolButton*>(name); }

// Gives the line's place among the visible lines, or −1 when the path is not shown.
int lineIndex(const JsonTreeViewer& v, const QString& path) {
  const auto& lines = v.visibleLines();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].path == path) return static_cast<int>(i);
  return -1;
}

// Turns a future into a task that finishes only when the future gets its result. In the test
// below, that waits on a promise the test fills.
QCoro::Task<std::shared_ptr<const json_viewer::JsonDocumentIndex>> indexOnceGiven(
    QFuture<std::shared_ptr<const json_viewer::JsonDocumentIndex>> given) {
  co_return co_await given;
}

}  // namespace

class JsonViewerWidgetTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The theme is applied once, before any viewer is made.
  void initTestCase() { theme::apply(*qApp); }

  void blankSearchIsNoSearch() {
    JsonTreeViewer v(share(fixtures::smallResponse()), "{}");
    v.resize(600, 400);
    v.show();
    // Whitespace only is treated as no query.
    v.setSearchText("   ");
    QCOMPARE(counter(v), QStringLiteral("0/0"));
    QVERIFY(!button(v, "jsonPreviousMatch")->isEnabled());
    QVERIFY(!button(v, "jsonNextMatch")->isEnabled());
    QVERIFY(v.findChild<QLabel*>("jsonMatchCount")->isHidden());
    for (const auto& l : v.visibleLines()) QVERIFY(!l.matches);
    // Only root is open at the start.
    QCOMPARE(v.visibleLines().size(), size_t(4));
  }

  void typingOpensAncestorsAndStepsWithWrapAround() {
    JsonTreeViewer v(share(fixtures::smallResponse()), "{}");
    v.resize(600, 400);
    v.show();
    QTest::keyClicks(v.findChild<QLineEdit*>("jsonSearchField"), "name");
    // The search waits for a pause in typing, not for each key.
    QVERIFY(v.matchPaths().isEmpty());
    // Keys and values: both Name keys match (document order).
    QTRY_COMPARE_WITH_TIMEOUT(v.currentMatchPath(), QStringLiteral("root.records[0].Name"), 30000);
    QCOMPARE(counter(v), QStringLiteral("1/2"));
    QCOMPARE(v.findChild<QLabel*>("jsonMatchCount")->text(), QStringLiteral("2 matches"));
    QVERIFY(v.findChild<QLabel*>("jsonMatchCount")->isVisibleTo(&v));
    // Owner was opened because its Name matches.
    QVERIFY(v.expandedPaths().contains("root.records[1].Owner"));
    QVERIFY(lineIndex(v, "root.records[1].Owner.Name") >= 0);

    QTest::mouseClick(button(v, "jsonNextMatch"), Qt::LeftButton);
    QCOMPARE(counter(v), QStringLiteral("2/2"));
    // A step past the last match wraps back to the first.
    QTest::mouseClick(button(v, "jsonNextMatch"), Qt::LeftButton);
    QCOMPARE(counter(v), QStringLiteral("1/2"));
    // A step back from the first match wraps to the last.
    QTest::mouseClick(button(v, "jsonPreviousMatch"), Qt::LeftButton);
    QCOMPARE(counter(v), QStringLiteral("2/2"));
    QCOMPARE(v.currentMatchPath(), QStringLiteral("root.records[1].Owner.Name"));

    // Clearing the search collapses nothing.
    const auto opened = v.expandedPaths();
    v.setSearchText("");
    QCOMPARE(v.expandedPaths(), opened);
    QCOMPARE(counter(v), QStringLiteral("0/0"));
    QVERIFY(v.findChild<QLabel*>("jsonMatchCount")->isHidden());
  }

  void switchesKeepOneOnAndResetTheMatch() {
    JsonTreeViewer v(share(fixtures::smallResponse()), "{}");
    v.resize(600, 400);
    v.show();
    // "a" matches many keys and values, so there are enough matches to step twice.
    v.setSearchText("a");
    QTRY_VERIFY_WITH_TIMEOUT(!v.currentMatchPath().isEmpty(), 30000);
    v.nextMatch();
    v.nextMatch();
    // The index is zero-based: after two steps from 0 it is 2.
    QCOMPARE(v.matchIndex(), 2);

    auto* keys = v.findChild<QPushButton*>("jsonKeysChip");
    auto* values = v.findChild<QPushButton*>("jsonValuesChip");
    // Changing a switch starts the search again, and the match index returns to 0.
    QTest::mouseClick(keys, Qt::LeftButton);
    QVERIFY(!v.searchKeys());
    QVERIFY(v.searchValues());
    QCOMPARE(v.matchIndex(), 0);
    QVERIFY(!keys->isChecked());
    const QStringList valueMatches = v.matchPaths();
    QVERIFY(!valueMatches.contains("root.records[0].a2"));  // a key-only hit

    // Turning the only switch off turns the other one on.
    QTest::mouseClick(values, Qt::LeftButton);
    QVERIFY(v.searchKeys());
    QVERIFY(!v.searchValues());
    QVERIFY(keys->isChecked());
    QVERIFY(!values->isChecked());
    QTest::mouseClick(keys, Qt::LeftButton);
    QVERIFY(!v.searchKeys());
    QVERIFY(v.searchValues());
    // Switching back to values alone gives the same list as before.
    QCOMPARE(v.matchPaths(), valueMatches);
  }

  void goingToAContainerMatchExpandsIt() {
    JsonTreeViewer v(share(fixtures::smallResponse()), "{}");
    v.resize(600, 400);
    v.show();
    // This call gives the current match at once, with no typing pause. Opening the Owner line is
    // awaited next.
    v.setSearchText("owner");
    QCOMPARE(v.currentMatchPath(), QStringLiteral("root.records[1].Owner"));
    QTRY_VERIFY_WITH_TIMEOUT(v.expandedPaths().contains("root.records[1].Owner"), 30000);
    QVERIFY(lineIndex(v, "root.records[1].Owner.Name") >= 0);
  }

  void tapsToggleContainersOnly_data() {
    QTest::addColumn<bool>("viaMouse");
    QTest::newRow("mouse") << true;
    QTest::newRow("call") << false;
  }
  void tapsToggleContainersOnly() {
    QFETCH(bool, viaMouse);
    JsonTreeViewer v(share(fixtures::smallResponse()), "{}");
    v.resize(600, 400);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    auto* list = v.findChild<JsonLineList*>();
    const auto tap = [&](int index) {
      if (!viaMouse) return v.toggleLine(index);
      // The click lands 40 px in, at the vertical middle of the line in viewport coordinates: its
      // top minus the scroll offset plus half its height.
      const QPoint at(40, static_cast<int>(list->lineTop(index)) - list->scrollOffset() + list->lineHeight(index) / 2);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    };
    const int records = lineIndex(v, "root.records");
    tap(records);
    QVERIFY(v.expandedPaths().contains("root.records"));
    // Root, done, records, [0], [1] and totalSize make 6 lines.
    QCOMPARE(v.visibleLines().size(), size_t(6));
    tap(lineIndex(v, "root.done"));  // a leaf: nothing happens
    QCOMPARE(v.visibleLines().size(), size_t(6));
    tap(records);
    QVERIFY(!v.expandedPaths().contains("root.records"));
    QCOMPARE(v.visibleLines().size(), size_t(4));
    tap(0);
    QCOMPARE(v.visibleLines().size(), size_t(1));
  }

  void expandAndCollapseKeepTheMatchIndex() {
    JsonTreeViewer v(share(fixtures::smallResponse()), "{}");
    v.setSearchText("name");
    v.nextMatch();
    v.expandAll();
    // 20 is every node of the small response: 4 at the top level, 10 under records[0] and 6 under
    // records[1].
    QCOMPARE(v.visibleLines().size(), size_t(20));
    QCOMPARE(v.matchIndex(), 1);
    v.collapseAll();
    QCOMPARE(v.expandedPaths(), QSet<QString>{"root"});
    QCOMPARE(v.visibleLines().size(), size_t(4));
    QCOMPARE(v.matchIndex(), 1);
  }

  void pathOrderSwitchStepsBySortedPaths() {
    JsonTreeViewer v(share(fixtures::namedRecords(12)), "{}", JsonMatchOrder::pathText);
    v.resize(600, 400);
    v.show();
    // With values off, only the Name keys match "name".
    v.setSearchValuesSwitch(false);
    v.setSearchText("name");
    QTRY_COMPARE_WITH_TIMEOUT(v.currentMatchPath(), QStringLiteral("root.records[0].Name"), 30000);
    QStringList visited{v.currentMatchPath()};
    // Twelve steps from the first match visit the other eleven and wrap back to records[0].
    for (int i = 0; i < 12; ++i) {
      v.nextMatch();
      visited << v.currentMatchPath();
    }
    QStringList expected;
    for (int i : {0, 10, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}) expected << QStringLiteral("root.records[%1].Name").arg(i);
    QCOMPARE(visited, expected);
    // Shading and the shown lines are those of the document order.
    QCOMPARE(lineIndex(v, "root.records[1].Name") < lineIndex(v, "root.records[10].Name"), true);
  }

  void rawTextWhenThereIsNoTree_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("does not decode") << QByteArray("{not json");
    QTest::newRow("null") << QByteArray("null");
  }
  void rawTextWhenThereIsNoTree() {
    QFETCH(QByteArray, text);
    const Json decoded = parseJsonOrDiscarded(text);
    // Text that fails to parse is handed over as a null document, together with its raw text.
    std::shared_ptr<const Json> data = decoded.is_discarded() ? nullptr : share(decoded);
    JsonTreeViewer v(data, QString::fromUtf8(text));
    v.resize(600, 400);
    v.show();
    QVERIFY(!v.showsTree());
    auto* raw = v.findChild<QPlainTextEdit*>("jsonRawText");
    QVERIFY(raw->isVisible());
    QCOMPARE(raw->toPlainText(), QString::fromUtf8(text));
    QVERIFY(raw->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(!v.findChild<QLineEdit*>("jsonSearchField")->isVisible());
  }

  void newDataKeepsTheViewerState() {
    JsonTreeViewer v(share(fixtures::smallResponse()), "{}");
    v.setSearchText("name");
    v.nextMatch();
    // The new document has a single record, so "name" finds only records[0].Name.
    v.setData(share(fixtures::namedRecords(1)), "{}");
    QCOMPARE(v.searchText(), QStringLiteral("name"));
    // The old document's open paths are kept, even a path the new document lacks.
    QVERIFY(v.expandedPaths().contains("root.records[1].Owner"));
    // One match left: the index out of range falls back to 0.
    QCOMPARE(v.matchIndex(), 0);
    QCOMPARE(counter(v), QStringLiteral("1/1"));
  }

  // However large the new document (a large one is searched on the thread
  // pool), the search text, the match index and the open paths stay.
  void newDataWhileSearchingKeepsTheMatchIndexAndOpenPaths_data() {
    // "Record 1" matches the names Record 1, Record 10 to 19, Record 100 to 199 and so on. With
    // 200 records that is 1 + 10 + 100 = 111, and with 5000 it is 1 + 10 + 100 + 1000 = 1111. The
    // starting 100 records give 11.
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("asIndex");
    QTest::addColumn<int>("matches");
    QTest::newRow("small document") << 200 << false << 111;
    QTest::newRow("large document") << 5000 << false << 1111;
    QTest::newRow("large document read from its text") << 5000 << true << 1111;
  }
  void newDataWhileSearchingKeepsTheMatchIndexAndOpenPaths() {
    QFETCH(int, records);
    QFETCH(bool, asIndex);
    QFETCH(int, matches);
    JsonTreeViewer v(share(fixtures::namedRecords(100)), "{}");
    v.resize(600, 400);
    v.show();
    QTest::keyClicks(v.findChild<QLineEdit*>("jsonSearchField"), "Record 1");
    // The test waits until the typed search has settled over the first document.
    QVERIFY(test::spinUntil([&] { return v.matchCount() == 11 && !v.isSearching(); }, 30000));
    v.nextMatch();
    v.nextMatch();
    v.toggleLine(lineIndex(v, "root.records[1]"));  // the user closes one
    const QSet<QString> open = v.expandedPaths();
    QVERIFY(!open.contains("root.records[1]"));
    const Json data = fixtures::namedRecords(records);
    if (asIndex)
      v.setIndex(json_viewer::JsonDocumentIndex::fromText(QString::fromStdString(dumpJson(data))), "{}");
    else
      v.setData(share(data), "{}");
    QVERIFY(test::spinUntil(
        [&] { return v.matchCount() == matches && !v.isSearching() && !v.isIndexing(); }, 30000));
    QCOMPARE(v.searchText(), QStringLiteral("Record 1"));
    // Index 2 is still inside the new match list, so it is kept.
    QCOMPARE(v.matchIndex(), 2);
    QCOMPARE(counter(v), QStringLiteral("3/%1").arg(matches));
    QCOMPARE(v.expandedPaths(), open);
    // records[1] stays closed, so its Name line is not shown even though it matches.
    QCOMPARE(lineIndex(v, "root.records[1].Name"), -1);
  }

  // A text being indexed shows its open lines before the whole index is in;
  // searching, "Expand" and a tap meanwhile wait for it without holding the
  // window, and then behave as over a document indexed at once.
  void firstLinesShowBeforeTheWholeIndex() {
    const Json data = fixtures::namedRecords(3);
    const QString text = QString::fromStdString(dumpJson(data, 2));
    JsonTreeViewer v;
    v.resize(600, 400);
    v.show();
    // The whole index comes only when the test lets it.
    QPromise<std::shared_ptr<const json_viewer::JsonDocumentIndex>> gate;
    // The promise stays unfinished, so the viewer has only the text to read the open lines from.
    gate.start();
    v.setIndexInBackground(indexOnceGiven(gate.future()), text);
    // The visible lines are compared by path and preview with a walk over the decoded value under
    // the same open set.
    const auto shown = [&](const QSet<QString>& open) {
      const std::vector<JsonFlatNode> want = test::flattenJson(open, QString(), data, true, true);
      const auto lines = v.visibleLines();
      if (!v.showsTree() || lines.size() != want.size()) return false;
      for (size_t i = 0; i < want.size(); ++i)
        if (lines[i].path != want[i].path || lines[i].preview != want[i].preview) return false;
      return true;
    };
    QVERIFY(test::spinUntil([&] { return shown({"root"}); }, 30000));
    QVERIFY(v.isIndexing());
    // A container opened now is read from the text.
    v.toggleLine(lineIndex(v, "root.records"));
    QVERIFY(test::spinUntil([&] { return shown({"root", "root.records"}); }, 30000));
    QSignalSpy applied(&v, &JsonTreeViewer::searchApplied);
    v.setSearchText("record 2");
    v.expandAll();
    // Until the index is in, the search and Expand are both held: there is no count and no
    // searchApplied signal yet.
    QCOMPARE(v.matchCount(), 0);
    QVERIFY(applied.isEmpty());
    QVERIFY(v.isIndexing());

    // Giving the index lets both held requests run.
    gate.addResult(json_viewer::JsonDocumentIndex::fromText(text));
    gate.finish();
    QVERIFY(applied.wait(30000));
    QVERIFY(!v.isIndexing());
    QCOMPARE(v.matchCount(), 1);
    QCOMPARE(v.currentMatchPath(), QStringLiteral("root.records[2].Name"));
    QCOMPARE(counter(v), QStringLiteral("1/1"));
    // The held Expand ran as well, so every container is open.
    QVERIFY(shown(test::allExpandablePaths(data)));
  }

  void typedSearchInALargeDocumentLands_data() { test::poolThreadCountRows(); }
  // Indexing and the search each slice the document's nodes: with only one
  // or two threads, neither waits for slices no thread is left to take.
  void typedSearchInALargeDocumentLands() {
    QFETCH(int, threads);
    // Each row sets how many pool threads the test may use.
    const test::PoolThreads pool(threads);
    JsonTreeViewer v(share(fixtures::namedRecords(30000)), "{}");
    v.resize(600, 400);
    v.show();
    QSignalSpy applied(&v, &JsonTreeViewer::searchApplied);
    QTest::keyClicks(v.findChild<QLineEdit*>("jsonSearchField"), "record 2999");
    QVERIFY(applied.wait(60000));
    QCOMPARE(v.matchCount(), 11);  // Record 2999 and Record 29990..29999
    QVERIFY(test::spinUntil(test::poolIdle, 60000));
    // Grabbing the window checks that painting works after the search.
    QVERIFY(!v.grab().isNull());
  }

  void expandOverALargeDocumentComesInOneStep_data() { test::poolThreadCountRows(); }
  // "Expand" over a large document is laid out on the pool: until it lands
  // the lines stay as they were, a tap meanwhile is done after it, and a
  // "Collapse" meanwhile drops it.
  void expandOverALargeDocumentComesInOneStep() {
    QFETCH(int, threads);
    const test::PoolThreads pool(threads);
    const Json data = fixtures::namedRecords(8000);
    JsonTreeViewer v(share(data), "{}");
    v.resize(600, 400);
    v.show();
    // Indexing must end first, otherwise "Expand" would wait for the index instead of being laid
    // out on the pool.
    QVERIFY(test::spinUntil([&] { return !v.isIndexing(); }, 60000));
    const size_t collapsed = v.visibleLines().size();
    {
      // While this object lives, the pool work does not finish, so the expansion stays pending
      // inside the block.
      test::PoolHold hold;
      v.expandAll();
      QVERIFY(v.isExpanding());
      // The tap is queued behind the pending expansion and closes records once that expansion
      // lands.
      v.toggleLine(lineIndex(v, "root.records"));  // closes it, once expanded
      test::drainQueued();
      QCOMPARE(v.visibleLines().size(), collapsed);
    }
    QVERIFY(test::spinUntil([&] { return !v.isExpanding(); }, 60000));
    QSet<QString> open = test::allExpandablePaths(data);
    open.remove("root.records");
    QCOMPARE(v.expandedPaths(), open);
    // With records closed by the queued tap, only the top lines show, as before the expansion.
    QCOMPARE(v.visibleLines().size(), collapsed);

    v.toggleLine(lineIndex(v, "root.records"));
    const size_t expanded = v.visibleLines().size();
    // Each of the 8000 records shows five lines (itself, attributes, type, Id, Name), so there are
    // more than 40000 lines.
    QVERIFY(expanded > 40000);
    v.collapseAll();
    {
      test::PoolHold hold;
      v.expandAll();
      // A Collapse while the expansion is pending drops it, so nothing opens when the pool is let
      // go.
      v.collapseAll();
    }
    test::drainQueuedAndPool();
    QVERIFY(!v.isExpanding());
    QCOMPARE(v.expandedPaths(), QSet<QString>{"root"});
    QCOMPARE(v.visibleLines().size(), collapsed);
  }

  void farMatchIsRevealedAFifthDown() {
    JsonTreeViewer v(share(fixtures::namedRecords(400)), "{}");
    v.resize(500, 400);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    // Among 400 records, "Record 300" matches only the name of records[300].
    v.setSearchText("Record 300");
    const QString target = QStringLiteral("root.records[300].Name");
    QTRY_COMPARE_WITH_TIMEOUT(v.currentMatchPath(), target, 30000);
    auto* list = v.findChild<JsonLineList*>();
    // The test waits for the scroll to reach the match and for its animation to end.
    QTRY_VERIFY_WITH_TIMEOUT(list->scrollOffset() > 0 && !list->isAnimating(), 30000);
    const int index = lineIndex(v, target);
    // The list is not pinned at its bottom, so the match could be placed where the viewer puts it.
    QVERIFY(list->scrollOffset() < list->maxScrollOffset());
    const int top = static_cast<int>(list->lineTop(index)) - list->scrollOffset();
    // The match line's top must be within 1 px of a fifth of the viewport height.
    QVERIFY2(std::abs(top - list->viewport()->height() / 5) <= 1, qPrintable(QString::number(top)));
  }

  void explicitStepWinsOverThePendingFirstJump() {
    JsonTreeViewer v(share(fixtures::namedRecords(5)), "{}");
    v.setSearchValuesSwitch(false);
    v.setSearchText("name");
    // The step comes before the first jump is applied. Starting from no current match, it goes
    // back to the last of the five.
    v.previousMatch();
    // Running the queued events lets the pending first jump run; it must not undo the step.
    test::drainQueued();
    QCOMPARE(v.currentMatchPath(), QStringLiteral("root.records[4].Name"));
  }

  void longLinesWrap() {
    // 600 x's and " end" are far wider than 400 px, so the line must wrap over several rows.
    Json data = Json{{"text", std::string(600, 'x') + " end"}, {"short", 1}};
    JsonTreeViewer v(share(data), "{}");
    v.resize(400, 300);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    auto* list = v.findChild<JsonLineList*>();
    const int shortHeight = list->lineHeight(lineIndex(v, "root.short"));
    QVERIFY(list->lineHeight(lineIndex(v, "root.text")) > 2 * shortHeight);
  }

  void largeDocumentFirstShow() {
    // 50,000 records, decoded as the dialog does it; the figures are logged.
    const QByteArray text = QByteArray::fromStdString(dumpJson(fixtures::largeResponse(50000), 2));
    QElapsedTimer timer;
    timer.start();
    auto data = share(parseJson(text));
    // restart() returns the elapsed time and starts timing the next phase.
    const qint64 decodeMs = timer.restart();
    JsonTreeViewer v(data, QString::fromUtf8(text));
    const qint64 buildMs = timer.restart();
    v.resize(900, 600);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QCoreApplication::processEvents();
    const qint64 showMs = timer.restart();
    qInfo("large document: %lld bytes, decode %lld ms, viewer built %lld ms, shown %lld ms",
          static_cast<long long>(text.size()), static_cast<long long>(decodeMs), static_cast<long long>(buildMs),
          static_cast<long long>(showMs));

    // Typed at once: the index is still being made on the thread pool, and
    // the search runs when it is ready.
    QTest::keyClicks(v.findChild<QLineEdit*>("jsonSearchField"), "person4999");
    QTRY_VERIFY_WITH_TIMEOUT(!v.currentMatchPath().isEmpty(), 30000);
    const qint64 searchMs = timer.restart();
    qInfo("large document: search with %lld matches %lld ms", static_cast<long long>(v.matchPaths().size()),
          static_cast<long long>(searchMs));
    QCOMPARE(v.matchPaths().size(), qsizetype(11));  // person4999 and person49990..49999

    // Laid out on the pool, the lines come in one step.
    v.expandAll();
    QTRY_VERIFY_WITH_TIMEOUT(!v.isExpanding(), 30000);
    const qint64 expandMs = timer.restart();
    qInfo("large document: expand all (%zu lines) %lld ms", v.visibleLines().size(),
          static_cast<long long>(expandMs));
    // Each record shows about fifteen lines with its attributes and its Account, so 50000 records
    // give well over 500000.
    QVERIFY(v.visibleLines().size() > 500000);
  }

  void searchTypedWhileAnotherRunsGivesTheNewerResultOnly() {
    JsonTreeViewer v(share(fixtures::largeResponse(50000)), "{}");
    v.resize(900, 600);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QSignalSpy applied(&v, &JsonTreeViewer::searchApplied);
    auto* field = v.findChild<QLineEdit*>("jsonSearchField");
    // "e" is in nearly every line: that search is still running when the
    // rest of the word comes.
    QTest::keyClicks(field, "e");
    // The test waits until the "e" search is seen running, or has already been applied, which the
    // next check refuses.
    test::spinUntil([&] { return v.isSearching() || !applied.isEmpty(); });
    QVERIFY2(v.isSearching(), "the first search was not seen running");
    QTest::keyClicks(field, "mail");
    // The search for "e" is replaced by the one for "email", so only one searchApplied signal
    // comes.
    QTRY_COMPARE_WITH_TIMEOUT(applied.size(), 1, 30000);
    QCOMPARE(v.searchText(), QStringLiteral("email"));
    QCOMPARE(v.matchCount(), 50000);  // the Email keys
    QCOMPARE(v.currentMatchPath(), QStringLiteral("root.records[0].Email"));
    QCOMPARE(counter(v), QStringLiteral("1/50000"));
    QCOMPARE(v.findChild<QLabel*>("jsonMatchCount")->text(), QStringLiteral("50000 matches"));
    QVERIFY(v.expandedPaths().contains("root.records[49999]"));
    // The jump opens only what holds a match, and Account has no Email below it.
    QVERIFY(!v.expandedPaths().contains("root.records[0].Account"));  // no Email below it
    // The first search and whatever the jump opened have ended by then.
    test::drainQueuedAndPool();
    QCOMPARE(applied.size(), 1);
  }

  void screenshot() {
    JsonTreeViewer v(share(fixtures::smallResponse()), "{}");
    v.setAutoFillBackground(true);
    v.resize(640, 480);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    v.setSearchText("name");
    QTRY_VERIFY_WITH_TIMEOUT(!v.currentMatchPath().isEmpty(), 30000);
    // "name" left attributes closed because no match is below it, so this tap opens it for the
    // picture.
    v.toggleLine(lineIndex(v, "root.records[0].attributes"));
    auto* list = v.findChild<JsonLineList*>();
    // The test waits for the list and the other animations to end, so the grab shows settled
    // lines.
    QVERIFY(test::spinUntil([&] { return !list->isAnimating(); }));
    QVERIFY(test::settleAnimations(&v));
    test::drainQueued();
    // The picture is saved in a "screenshots" folder under the directory named by
    // TAVREL_BUILD_DIR.
    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR") + "/screenshots";
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(v.grab().save(dir + "/json_tree_viewer.png"));
  }
};

TAVREL_TEST_MAIN(JsonViewerWidgetTests)
#include "json_viewer_widget_tests.moc"
