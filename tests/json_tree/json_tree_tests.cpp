// The walks over the value: lines, previews, matches and the paths opened
// for them, without widgets.
#include "fixtures.h"
#include "core/case_blind.h"
#include "json_tree/json_document_index.h"
#include "json_tree/json_open_paths.h"
#include "support/json_walks.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::json_viewer;
using namespace tavrel::test;

namespace {

// Collects the lines' paths in their shown order, so one comparison checks both which lines appear
// and where each one stands.
QStringList paths(const std::vector<JsonFlatNode>& lines) {
  QStringList out;
  for (const auto& l : lines) out << l.path;
  return out;
}

// A line's text: the label, then ": " and the preview when there is one.
QString lineText(const JsonFlatNode& node) {
  if (node.preview.isEmpty()) return node.keyLabel;
  return node.keyLabel + QLatin1String(": ") + node.preview;
}

// A QSet has no defined order, so the paths are sorted before they are compared with a literal
// list.
QStringList sorted(const QSet<QString>& set) {
  QStringList out(set.begin(), set.end());
  out.sort();
  return out;
}

// Node by node: paths, previews, depths, kinds, extents and path owners.
void compareNodes(const JsonDocumentIndex& read, const JsonDocumentIndex& decoded) {
  // The sizes are compared first: if they differ, QCOMPARE returns from this helper before line(i)
  // reads past the shorter index. The caller must then check QTest::currentTestFailed, because
  // that return does not leave the test slot.
  QCOMPARE(read.size(), decoded.size());
  for (int i = 0; i < decoded.size(); ++i) {
    // Both indexes are read with the same flag, so any difference comes from how each index was
    // built.
    const JsonFlatNode a = read.line(i, false);
    const JsonFlatNode b = decoded.line(i, false);
    QCOMPARE(a.path, b.path);
    QCOMPARE(a.preview, b.preview);
    QCOMPARE(a.depth, b.depth);
    QCOMPARE(a.kind, b.kind);
    // The extent and the owner of the path text are compared by node number, so the two indexes
    // must list their nodes in the same order.
    QCOMPARE(read.node(i).end, decoded.node(i).end);
    QCOMPARE(read.pathOwner(i), decoded.pathOwner(i));
  }
}

}  // namespace

// Runs without widgets. Every check goes through the walks and the document index, by path text or
// node number.
class JsonTreeTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Each row pairs raw JSON bytes with the preview expected for the root node. Scalars show their
  // own text. Containers show only their count of direct members, so "[1,[2],3]" gives "[3]"
  // because the nested [2] counts once. Only a line feed is escaped, as backslash n.
  void preview_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("null") << QByteArray("null") << "null";
    QTest::newRow("text") << QByteArray("\"a b\"") << "\"a b\"";
    QTest::newRow("line feed shown as backslash n") << QByteArray("\"a\\nb\"") << "\"a\\nb\"";
    QTest::newRow("quotes and tabs not escaped") << QByteArray("\"say \\\"hi\\\"\\t\"") << "\"say \"hi\"\t\"";
    QTest::newRow("integer") << QByteArray("42") << "42";
    QTest::newRow("negative") << QByteArray("-7") << "-7";
    QTest::newRow("real") << QByteArray("3.5") << "3.5";
    QTest::newRow("whole real") << QByteArray("100.0") << "100.0";
    QTest::newRow("true") << QByteArray("true") << "true";
    QTest::newRow("false") << QByteArray("false") << "false";
    // The count is not recursive: the empty object under "b" adds nothing, so the two keys give
    // "{2}".
    QTest::newRow("object") << QByteArray("{\"a\":1,\"b\":{}}") << "{2}";
    QTest::newRow("empty object") << QByteArray("{}") << "{0}";
    QTest::newRow("array") << QByteArray("[1,[2],3]") << "[3]";
    // The bytes are UTF-8, and the preview is compared as decoded text, not byte by byte.
    QTest::newRow("utf-8") << QByteArray("\"\xc3\xa9t\xc3\xa9\"") << QStringLiteral("\"\u00e9t\u00e9\"");
  }
  void preview() {
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    // Node 0 is the root, so the whole input is previewed as one value.
    QCOMPARE(JsonDocumentIndex(parseJson(json)).preview(0).toString(), expected);
  }

  // With only "root" in the open set, root's children are listed but none of their children. The
  // children come in case-blind key order: done, records, totalSize.
  void flattenShowsExpandedPartInPreOrderWithCaseInsensitiveKeys() {
    const Json data = fixtures::smallResponse();
    QSet<QString> expanded{"root"};
    // An empty query marks no line as matching, which the loop at the end of this test checks.
    auto lines = flattenJson(expanded, "", data, true, true);
    QCOMPARE(paths(lines), (QStringList{"root", "root.done", "root.records", "root.totalSize"}));
    QCOMPARE(lines[0].keyLabel, QStringLiteral("root"));
    // The root has three keys, so its preview is "{3}".
    QCOMPARE(lines[0].preview, QStringLiteral("{3}"));
    QCOMPARE(int(lines[0].kind), int(JsonNodeKind::object));
    QCOMPARE(int(lines[2].kind), int(JsonNodeKind::array));
    QCOMPARE(lines[2].depth, 1);
    QCOMPARE(lineText(lines[2]), QStringLiteral("records: [2]"));

    // records[1] stays closed, so its line is shown but nothing under it.
    expanded << "root.records" << "root.records[0]";
    lines = flattenJson(expanded, "", data, true, true);
    // b, A, a2 are listed A, a2, b; "attributes" sorts among them.
    QCOMPARE(paths(lines), (QStringList{"root", "root.done", "root.records", "root.records[0]", "root.records[0].A",
                                        "root.records[0].a2", "root.records[0].attributes", "root.records[0].b",
                                        "root.records[0].Name", "root.records[1]", "root.totalSize"}));
    // An array element is labelled by its bracketed index. Depth counts from root at 0, so records
    // is 1 and [0] is 2.
    QCOMPARE(lines[3].keyLabel, QStringLiteral("[0]"));
    QCOMPARE(lines[3].depth, 2);
    QCOMPARE(lines[4].preview, QStringLiteral("{0}"));
    // The stored line break shows as the two characters backslash and n.
    QCOMPARE(lines[8].preview, QStringLiteral("\"Acme\\nCorp\""));
    QCOMPARE(lines[8].depth, 3);
    for (const auto& l : lines) QVERIFY(!l.matches);
  }

  // A scalar or an empty object at the top is still labelled "root". Only the scalar is a leaf;
  // the empty object keeps the object kind.
  void topLevelScalarAndEmptyObjectAreOneLine() {
    auto lines = flattenJson({"root"}, "", Json(7), true, true);
    QCOMPARE(lines.size(), size_t(1));
    QCOMPARE(lineText(lines[0]), QStringLiteral("root: 7"));
    QCOMPARE(int(lines[0].kind), int(JsonNodeKind::leaf));
    lines = flattenJson({"root"}, "", Json::object(), true, true);
    QCOMPARE(lines.size(), size_t(1));
    QCOMPARE(lineText(lines[0]), QStringLiteral("root: {0}"));
    QCOMPARE(int(lines[0].kind), int(JsonNodeKind::object));
  }

  // Expected paths are listed in document order. The same list must also come from the lines'
  // match flags.
  void matches_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("keys");
    QTest::addColumn<bool>("values");
    QTest::addColumn<QStringList>("expected");
    const QString r0 = "root.records[0]";
    // The query matches both "Name" keys case-blind. Values are off, so "Jo" under Owner.Name is
    // not searched.
    QTest::newRow("key, case-insensitive, document order")
        << "NAME" << true << false << QStringList{r0 + ".Name", "root.records[1].Owner.Name"};
    // "jo" is in the value "Jo" but in no key ("Owner" lacks it), so only Owner.Name matches.
    QTest::newRow("value only") << "jo" << false << true << QStringList{"root.records[1].Owner.Name"};
    QTest::newRow("both: key or value") << "a2" << true << true << QStringList{r0 + ".a2"};
    // Array index labels are searched as keys. "[1]" finds element 1 of a2 and records[1], while
    // a2's own preview "[2]" does not contain it.
    QTest::newRow("index labels are keys") << "[1]" << true << false
                                           << QStringList{r0 + ".a2[1]", "root.records[1]"};
    // The empty object A previews as "{0}", and that preview is searched like a value.
    QTest::newRow("container previews are values") << "{0}" << false << true << QStringList{r0 + ".A"};
    QTest::newRow("line break written as backslash n") << "\\n" << false << true << QStringList{r0 + ".Name"};
    QTest::newRow("root label is a key") << "roo" << true << false << QStringList{"root"};
    // "  001b " becomes "001b" and matches the Id value "001B" case-blind, but not the url, which
    // holds "001A".
    QTest::newRow("query is trimmed") << "  001b " << true << true << QStringList{"root.records[1].Id"};
    QTest::newRow("blank query matches nothing") << "   " << true << true << QStringList{};
    // Numbers are matched by their shown text, so 2.5 is found at a2[1].
    QTest::newRow("numbers by their text") << "2.5" << false << true << QStringList{r0 + ".a2[1]"};
  }
  void matches() {
    QFETCH(QString, query);
    QFETCH(bool, keys);
    QFETCH(bool, values);
    QFETCH(QStringList, expected);
    const Json data = fixtures::smallResponse();
    // The lines are laid out with every container open and the query trimmed beforehand. Their
    // match flags, read in pre-order, must give the same list as matchPaths in document order.
    QCOMPARE(matchPaths(query, data, keys, values), expected);
    // The lines agree with the match list wherever they are shown.
    const auto lines = flattenJson(allExpandablePaths(data), query.trimmed(), data, keys, values);
    QStringList shown;
    for (const auto& l : lines)
      if (l.matches) shown << l.path;
    QCOMPARE(shown, expected);
  }

  // "İ" matches itself in the key "İd" and in the value "İİ", but not the plain "i". "ß" is not
  // folded to "ss": "ROSS" finds nothing in "Großes", while "groß" does.
  void searchFindsLettersWhoseCaseChangesLength() {
    const Json data = parseJson("{\"İd\": \"x\", \"Straße\": \"Großes\", \"k\": \"İİ\", \"plain\": \"i\"}");
    QCOMPARE(matchPaths(QStringLiteral("İ"), data, true, true),
             (QStringList{"root.İd", "root.k"}));
    QCOMPARE(matchPaths(QStringLiteral("ß"), data, true, false), QStringList{"root.Straße"});
    QCOMPARE(matchPaths(QStringLiteral("ROSS"), data, false, true), QStringList{});
    QCOMPARE(matchPaths(QStringLiteral("groß"), data, false, true), QStringList{"root.Straße"});
  }

  // In path-text order, "[1" is followed by "0]" in records[10] but by "]" in records[1]. Since
  // '0' (0x30) is below ']' (0x5D), records 10 and 11 come before record 1.
  void pathOrderSortsByCodeUnits() {
    // Record 10 sorts before record 1 ("0" < "]"); "Id" before "attributes".
    const Json data = fixtures::namedRecords(12);
    QStringList expectedOrder;
    for (int i : {0, 10, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9}) expectedOrder << QStringLiteral("root.records[%1].Name").arg(i);
    QCOMPARE(matchPaths("name", data, true, false, JsonMatchOrder::pathText), expectedOrder);
    // Document order is by index, so records[1] comes second there.
    const QStringList doc = matchPaths("name", data, true, false, JsonMatchOrder::document);
    QCOMPARE(doc.size(), 12);
    QCOMPARE(doc[1], QStringLiteral("root.records[1].Name"));

    // Both keys contain "i". By code unit, 'I' (0x49) sorts before 'a' (0x61), so path-text order
    // puts Id first. Document order is case-blind and puts attributes first.
    const Json one = Json{{"attributes", {{"type", "Account"}}}, {"Id", "1"}};
    QCOMPARE(matchPaths("i", one, true, false, JsonMatchOrder::pathText).first(), QStringLiteral("root.Id"));
    QCOMPARE(matchPaths("i", one, true, false, JsonMatchOrder::document).first(),
             QStringLiteral("root.attributes"));
  }

  // Only the containers above the match are opened. Owner.Name is a leaf and is itself left out of
  // the set.
  void ancestorsOfAllMatches() {
    const Json data = fixtures::smallResponse();
    QCOMPARE(sorted(expandedAncestorsForQuery("jo", data, true, true)),
             (QStringList{"root", "root.records", "root.records[1]", "root.records[1].Owner"}));
    // A matching container whose descendants do not match is not opened.
    QCOMPARE(sorted(expandedAncestorsForQuery("{0}", data, false, true)),
             (QStringList{"root", "root.records", "root.records[0]"}));
    // A blank query opens nothing, not even root.
    QVERIFY(expandedAncestorsForQuery(" ", data, true, true).isEmpty());
    // Every container is listed, including the empty object A and the array a2, but no leaf.
    QCOMPARE(sorted(allExpandablePaths(data)),
             (QStringList{"root", "root.records", "root.records[0]", "root.records[0].A", "root.records[0].a2",
                          "root.records[0].attributes", "root.records[1]", "root.records[1].Owner",
                          "root.records[1].attributes"}));
  }

  // The path is split at each '.' and '[' with no look at the document. A key such as "a.b"
  // therefore yields a prefix "root.a" as well. The path itself is included.
  void ancestorsOfOnePath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nested") << "root.records[0].Name"
                            << QStringList{"root", "root.records", "root.records[0]", "root.records[0].Name"};
    QTest::newRow("root") << "root" << QStringList{"root"};
    QTest::newRow("key with a dot") << "root.a.b"
                                    << QStringList{"root", "root.a", "root.a.b"};
  }
  void ancestorsOfOnePath() {
    QFETCH(QString, path);
    QFETCH(QStringList, expected);
    // The detail helper returns a set, so it is sorted before the comparison.
    QCOMPARE(sorted(json_viewer::detail::ancestorPathsForPath(path)), expected);
  }

  void keyWithDotStillReachesItsMatch() {
    // {"a.b": {"c": 1}}: the prefix root.a names no node, but the real
    // ancestors are opened and the match line is shown.
    const Json data = Json{{"a.b", {{"c", 1}}}};
    // The path "root.a.b.c" yields root, root.a, root.a.b and root.a.b.c. The phantom "root.a"
    // opens no line.
    QSet<QString> expanded{"root"};
    expanded.unite(json_viewer::detail::ancestorPathsForPath("root.a.b.c"));
    QVERIFY(expanded.contains("root.a"));
    const auto lines = flattenJson(expanded, "c", data, true, false);
    // The key "a.b" has the path text "root.a.b". Opening that text is what shows its child c.
    QCOMPARE(paths(lines), (QStringList{"root", "root.a.b", "root.a.b.c"}));
    QVERIFY(lines[2].matches);
  }

  void openPathsAreOnePerPathText() {
    // "a.b" and a.b spell one path: opening either line opens both, and the
    // set reads the same over another document and back.
    const Json data = Json{{"a.b", {{"x", 1}}}, {"a", {{"b", {{"y", 2}}}}}};
    // The index is shared, so it can be set again on the open paths after another document has
    // been set.
    auto index = std::make_shared<const JsonDocumentIndex>(data);
    // "root.gone" names no node here, yet it is kept, as the later comparison of paths() shows.
    JsonOpenPaths open(QSet<QString>{"root", "root.a", "root.gone"});
    open.setIndex(index);
    std::vector<int> twins;
    // Both the key "a.b" and b inside a spell "root.a.b", so two node numbers share one path text.
    for (int i = 0; i < index->size(); ++i)
      if (index->path(i) == "root.a.b") twins.push_back(i);
    QCOMPARE(twins.size(), size_t(2));
    // Toggling one twin opens the shared path text, so the other twin opens as well.
    open.toggle(twins[1]);
    QVERIFY(open.isOpen(twins[0]) && open.isOpen(twins[1]));
    NodeList lines;
    open.visibleLines(lines);
    // With root, a and root.a.b open, all six nodes are visible: root, a, a.b inside a, y, the key
    // "a.b" and x.
    QCOMPARE(int(lines.size()), index->size());
    const QSet<QString> expected{"root", "root.a", "root.a.b", "root.gone"};
    QCOMPARE(open.paths(), expected);
    // A document without these paths does not remove them from the set.
    open.setIndex(std::make_shared<const JsonDocumentIndex>(Json{{"a", 1}}));
    QCOMPARE(open.paths(), expected);
    open.setIndex(index);
    QVERIFY(open.isOpen(twins[0]) && open.isOpen(twins[1]));
    // Closing either twin closes the path text, and with it the other twin.
    open.toggle(twins[0]);
    QVERIFY(!open.isOpen(twins[1]));
  }

  void visibleLinesOfALargeDocument() {
    // Enough nodes for the lines to be found in several parallel slices;
    // records open here and there, some with an open child under a closed record.
    constexpr int kRecords = 40000;
    Json records = Json::array();
    for (int i = 0; i < kRecords; ++i) records.push_back(Json{{"Id", i}, {"Owner", {{"Name", "n"}}}});
    const Json data = Json{{"records", records}};
    QSet<QString> expanded{"root", "root.records"};
    // Root and records give 2 lines, plus one line for each record, whether it is open or closed.
    int expected = 2 + kRecords;
    for (int i = 0; i < kRecords; ++i) {
      const QString record = QStringLiteral("root.records[%1]").arg(i);
      // An open Owner adds a line only when its record is open too. For i = 11 the Owner is open
      // but record 11 is closed, so it adds nothing.
      if (i % 11 == 0) expanded.insert(record + ".Owner");
      if (i % 7 != 0) continue;
      expanded.insert(record);
      // An open record shows Id and Owner (2 lines), plus Owner.Name when i is also a multiple of
      // 11. So i = 0 adds 3, and i = 7 adds 2.
      expected += 2 + (i % 11 == 0 ? 1 : 0);
    }
    const auto lines = flattenJson(expanded, "", data, true, true);
    QCOMPARE(int(lines.size()), expected);
    // Pre-order: each line is the next one after its predecessor, so a
    // closed record's line is followed by the next record's.
    QCOMPARE(lines[2].path, QStringLiteral("root.records[0]"));
    QCOMPARE(lines[3].path, QStringLiteral("root.records[0].Id"));
    QCOMPARE(lines[5].path, QStringLiteral("root.records[0].Owner.Name"));
    QCOMPARE(lines[6].path, QStringLiteral("root.records[1]"));
    // 39999 = 7 × 5714 + 1, so the last record is closed and its own line ends the list.
    QCOMPARE(lines.back().path, QStringLiteral("root.records[39999]"));
    // In pre-order, a line can be at most one level deeper than the line before it.
    for (size_t i = 1; i < lines.size(); ++i) QVERIFY(lines[i].depth <= lines[i - 1].depth + 1);
  }

  void indexFromTextEqualsTheDecodedValues_data() {
    QTest::addColumn<QByteArray>("json");
    QByteArray wide = "{";
    // i % 30 repeats k0 to k9 for i from 30 to 39, and "K1" differs from "k1" only by case.
    for (int i = 0; i < 40; ++i) wide += "\"k" + QByteArray::number(i % 30) + "\":" + QByteArray::number(i) + ",";
    wide += "\"K1\":\"upper\"}";
    // The row has numbers past a double's exact range (2^64 − 1 and a negative past 2^53), an
    // exponent form, an empty object and array, and an escaped UTF-16 pair.
    QTest::newRow("response") << QByteArray(
        "{\"totalSize\":2,\"done\":true,\"records\":[{\"attributes\":{\"type\":\"Account\"},"
        "\"Name\":\"Acme\\nLine\",\"name\":\"low\",\"Id\":\"001\",\"Owner\":null},"
        "{\"Amount\":-12.50,\"Big\":18446744073709551615,\"Neg\":-9007199254740993,\"Real\":1E2,"
        "\"Empty\":{},\"None\":[],\"Flag\":false,\"\u00e9t\u00e9\":\"\u0130\u00df \\ud83d\\ude00\"}]}");
    QTest::newRow("repeated keys keep their first place and last value")
        << QByteArray("{\"b\":1,\"a\":{\"x\":1},\"b\":[2,3],\"a\":\"last\"}");
    QTest::newRow("repeated keys in a wide object") << wide;
    QTest::newRow("top-level array") << QByteArray("[1,[2,[3,{}]],\"x\"]");
    QTest::newRow("top-level text") << QByteArray("\"just text\"");
    QTest::newRow("dotted keys") << QByteArray("{\"a.b\":{\"c\":1},\"a\":{\"b\":{\"d\":2}}}");
  }
  void indexFromTextEqualsTheDecodedValues() {
    QFETCH(QByteArray, json);
    // The same bytes are taken two ways: parsed into a value and indexed, or indexed straight from
    // the text.
    const JsonDocumentIndex decoded(parseJson(json));
    const auto read = JsonDocumentIndex::fromText(QString::fromUtf8(json));
    // fromText gives an empty result when it refuses the text. The later rows rely on this.
    QVERIFY(read);
    compareNodes(*read, decoded);
    // A failure inside compareNodes returns only from the helper, so the slot stops here.
    if (QTest::currentTestFailed()) return;
    // Hits are compared for a lowered query, the form index.hits takes in the other tests too.
    const QString q = lowerKeepingPositions(QStringLiteral("a"));
    QCOMPARE(read->hits(q), decoded.hits(q));
  }

  // The lines open under a few sets of paths, read straight from the text,
  // are those of the decoded value: none of a closed container, the counts
  // of its members (a repeated key once) as its preview.
  void openPartFromTextEqualsTheOpenPartOfTheValue_data() { indexFromTextEqualsTheDecodedValues_data(); }
  // The open part is read from the text under each open set. It is checked against an index of the
  // decoded value under the same set.
  void openPartFromTextEqualsTheOpenPartOfTheValue() {
    QFETCH(QByteArray, json);
    const Json value = parseJson(json);
    const QSet<QString> all = allExpandablePaths(value);
    QSet<QString> top{QStringLiteral("root")};
    // One '.' or '[' marks a direct child of root, such as "root.records". "root.records[0]" has
    // two and is left out.
    for (const QString& p : all)
      if (p.count(QLatin1Char('.')) + p.count(QLatin1Char('[')) == 1) top.insert(p);
    // Indented, as the dialogs get it.
    const QString text = QString::fromStdString(dumpJson(value, 2));
    // The empty set is tried too, so even root is closed there.
    for (const QSet<QString>& open : {QSet<QString>{QStringLiteral("root")}, top, all, QSet<QString>{}}) {
      const JsonDocumentIndex decoded(value, open);
      const auto read = JsonDocumentIndex::openPartFromText(text, open);
      QVERIFY(read);
      compareNodes(*read, decoded);
      if (QTest::currentTestFailed()) return;
    }
    // Repeated keys of a closed object count once; so do two spellings of one key.
    const auto closed = JsonDocumentIndex::openPartFromText(
        QStringLiteral(R"({"o": {"a": 1, "b": 2, "a": 3, "\u0062": 4}, "l": [1, [2, 3], {"x": []}]})"), {"root"});
    QVERIFY(closed);
    QCOMPARE(closed->line(2, false).preview, QStringLiteral("{2}"));
    QCOMPARE(closed->line(1, false).preview, QStringLiteral("[3]"));
    // Each text is refused by the open-part reader too: a bare null, a truncated object, trailing
    // text, an unclosed string and a mismatched bracket.
    for (const char* bad : {"null", "{\"a\":", "{} x", "[\"open]", "[1,2}}"})
      QVERIFY2(!JsonDocumentIndex::openPartFromText(QString::fromLatin1(bad), {"root"}), bad);
  }

  void indexFromTextRefusesWhatDoesNotDecode_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("truncated") << QByteArray("{\"a\":");
    QTest::newRow("trailing garbage") << QByteArray("{} x");
    // The explicit length keeps the bytes after the NUL, so the text goes on past it.
    QTest::newRow("NUL and a second value") << QByteArray("{}\0{\"x\":", 8);
    QTest::newRow("NUL at the end") << QByteArray("[1]\0", 4);
    // 1e400 is beyond a double's range.
    QTest::newRow("number past a double") << QByteArray("[1e400]");
    // 201 nested arrays are refused, while 200 still read, as the next check shows.
    QTest::newRow("too deep") << QByteArray(201, '[') + QByteArray(201, ']');
  }
  void indexFromTextRefusesWhatDoesNotDecode() {
    QFETCH(QByteArray, json);
    QVERIFY(!JsonDocumentIndex::fromText(QString::fromUtf8(json)));
    // As deep as decoding allows still reads.
    QVERIFY(JsonDocumentIndex::fromText(QString(200, QLatin1Char('[')) + QString(200, QLatin1Char(']'))));
  }

  // Some queries cross from the label into the ": " and the preview. Those can only hit the joined
  // line text, not the label or preview alone.
  void indexHitsAgreeWithTheLinesTexts_data() {
    QTest::addColumn<QString>("query");
    QTest::newRow("key and value") << "name";
    QTest::newRow("over label and preview") << "e: \"acme";
    QTest::newRow("label end and colon") << "name:";
    QTest::newRow("colon and space only") << ": ";
    QTest::newRow("colon opens the preview") << ": {";
    QTest::newRow("index label") << "[1";
    QTest::newRow("written line feed") << "\\n";
    QTest::newRow("quote") << "\"";
    QTest::newRow("no hit") << "zz";
  }
  void indexHitsAgreeWithTheLinesTexts() {
    // Every node's hits, found in the index's buffers, against its line's
    // own texts: the label, the preview and what the line emphasises.
    QFETCH(QString, query);
    const Json data = fixtures::smallResponse();
    const JsonDocumentIndex index(data);
    // The query is lowered once, and each of the line's texts is lowered the same way before
    // contains() is called.
    const QString q = lowerKeepingPositions(query);
    // The result holds one byte per node, with separate bits for the label, the preview and the
    // whole line.
    const std::vector<std::uint8_t> hits = index.hits(q);
    QCOMPARE(hits.size(), size_t(index.size()));
    for (int i = 0; i < index.size(); ++i) {
      const JsonFlatNode line = index.line(i, false);
      const QString what = line.path + " for " + query;
      QVERIFY2(bool(hits[size_t(i)] & labelHit) == lowerKeepingPositions(line.keyLabel).contains(q), qPrintable(what));
      QVERIFY2(bool(hits[size_t(i)] & previewHit) == lowerKeepingPositions(line.preview).contains(q), qPrintable(what));
      // The line bit must agree with highlightRanges over the joined text "label: preview". That
      // is the only place a query spanning both parts can be found.
      QVERIFY2(bool(hits[size_t(i)] & lineHit) == !json_viewer::highlightRanges(lineText(line), query).empty(),
               qPrintable(what));
    }
  }

  // Each range is written as "start+length" in UTF-16 units of the original text, and ranges are
  // separated by spaces.
  void highlightRanges_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");
    // "N" is at 0, and the lower-case "name" starts at 7, after ': "'.
    QTest::newRow("case-insensitive") << "Name: \"name\"" << "NAME" << "0+4 7+4";
    // After a hit, the search resumes at its end, so "aaaa" gives 0 and 2 but not 1.
    QTest::newRow("no overlap") << "aaaa" << "aa" << "0+2 2+2";
    QTest::newRow("spans label and preview") << "Id: \"1\"" << "d: \"" << "1+4";
    QTest::newRow("empty query") << "abc" << "" << "";
    // Letters whose lower-case form is longer ("İ") or whose upper case is ("ß").
    QTest::newRow("dotted capital I finds itself") << "k: \"İİ\"" << "İ" << "4+1 5+1";
    // The two earlier "İ" do not shift later positions: ß stays at 5.
    QTest::newRow("after a dotted capital I") << "İİ: \"ßx\"" << "ß" << "5+1";
    // The capital sharp s at 4 and the small one at 11 both match "ß".
    QTest::newRow("capital sharp s") << "STRAẞE straße" << "ß" << "4+1 11+1";
    // The supplementary-plane letter and its lower-case form each take two UTF-16 units, with x at
    // 2 between them.
    QTest::newRow("outside the BMP") << "\U00010400x\U00010428" << "\U00010428" << "0+2 3+2";
  }
  void highlightRanges() {
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    QStringList got;
    // Each range is a start and a length, written in the row's own format.
    for (const auto& [s, l] : json_viewer::highlightRanges(text, query)) got << QStringLiteral("%1+%2").arg(s).arg(l);
    QCOMPARE(got.join(' '), expected);
  }
};

TAVREL_TEST_GUILESS_MAIN(JsonTreeTests)
#include "json_tree_tests.moc"
