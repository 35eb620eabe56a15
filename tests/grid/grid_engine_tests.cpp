/*
 * Checks the cell formatting functions and the GridEngine, which builds a sorted and filtered view
 * of result rows, sizes columns, opens rows that hold subquery children and builds cell menus.
 * Fixtures are JSON written with single quotes, turned into rows by makeRow and passed to
 * setResults with the columns, a total count and a version number. Each data-driven slot pairs a
 * _data method, which adds one QTest row per case, with a test method that fetches those columns
 * by name. Widths are checked against fakeMeasure, whose fixed cost per character makes every
 * expected number computable by hand.
 */
#include "grid/cell_format.h"
#include "grid/grid_engine.h"
#include "results/record_links.h"
#include "support/test_main.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>

using namespace tavrel;

namespace {

// JSON written with single quotes, so fixtures need neither escapes nor raw
// strings (which confuse moc).
Json J(const char* text) {
  // Every apostrophe becomes a double quote, so a fixture can never hold a literal apostrophe
  // inside a string value.
  std::string s(text);
  std::replace(s.begin(), s.end(), '\'', '"');
  return Json::parse(s);
}
// Builds a row from a single-quoted fixture in one call.
Row R(const char* text) { return makeRow(J(text)); }

// The value predicates read cells; these read a JSON value as a row's cell.
std::optional<bool> booleanCellValue(const Json& v) { return tavrel::booleanCellValue(Cell::ofJson(v)); }
bool looksLikeSalesforceId(const Json& v) { return tavrel::looksLikeSalesforceId(Cell::ofJson(v)); }
QString cellTextPlain(const Json& v) { return tavrel::cellTextPlain(Cell::ofJson(v)); }
// The child table a row holds for a subquery result.
const SubqueryTable& tableOf(const Row& row, const char* key) { return row->find(key).table(); }

// Headers cost 10 units per character and all other texts 7. A header "Name" measures 40 and a
// 30-character cell 210, and every width expected below is built from these two rates.
double fakeMeasure(const QString& text, GridTextRole role) {
  return double(text.size()) * (role == GridTextRole::header ? 10.0 : 7.0);
}

// Collects the text form of each row's Id cell in view order, so sort and filter results can be
// compared as a plain list.
QStringList idsOf(const Rows& rows) {
  QStringList ids;
  for (const Row& r : rows) ids << textForm(r->find("Id"));
  return ids;
}

// Joins menu entries into one line, writing each divider as "-" and every other entry as its
// identifier, e.g. "copy - delete".
QString menuText(const std::vector<CellMenuEntry>& entries) {
  QStringList parts;
  for (const auto& e : entries) parts << (e.action == CellMenuAction::divider ? QStringLiteral("-") : e.identifier);
  return parts.join(u' ');
}

}  // namespace

// Each private slot is one Qt test. A slot named X_data supplies rows, and QTest runs X once for
// each of them.
class GridEngineTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // ---- cell texts ----

  void cellTexts_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("defaultCode");
    QTest::addColumn<QString>("expected");
    // The German format puts this non-breaking space between the amount and the currency sign.
    const QString nbsp = QString(QChar(0xA0));
    auto add = [](const char* name, QString column, QString type, QByteArray row, QString locale, QString code,
                  QString expected) {
      QTest::newRow(name) << column << type << row << locale << code << expected;
    };
    // Dates and times, shown in New York time.
    add("datetime untyped", "D", "", "{'D':'2024-03-05T14:07:00.000+0000'}", "", "", "2024-03-05 09:07");
    add("typed date with T", "D", "date", "{'D':'2024-03-05T14:07:00.000+0000'}", "", "", "2024-03-05 09:07");
    // A column typed string shows the raw text. A DateTime type adds 00:00 to a bare date, while
    // an untyped bare date stays a date.
    add("typed string", "D", "string", "{'D':'2024-03-05T14:07:00.000+0000'}", "", "", "2024-03-05T14:07:00.000+0000");
    add("date typed datetime", "D", "DateTime", "{'D':'2024-03-05'}", "", "", "2024-03-05 00:00");
    add("date untyped", "D", "", "{'D':'2024-03-05'}", "", "", "2024-03-05");
    // 02:30 UTC minus five hours lands on the previous day, at 21:30 on the 4th.
    add("Z crosses midnight", "D", "", "{'D':'2024-03-05T02:30:00Z'}", "", "", "2024-03-04 21:30");
    // An explicit -04:00 offset in July equals the zone's summer offset, so the clock time is
    // unchanged.
    add("offset with colon, summer", "D", "", "{'D':'2024-07-01T12:00:00-04:00'}", "", "", "2024-07-01 12:00");
    // Without an offset the text is trimmed and taken as local time, and the fixture has no
    // seconds.
    add("local time", "D", "", "{'D':' 2024-07-01T08:05 '}", "", "", "2024-07-01 08:05");
    // Around the changes of the clocks, before standard time and in years
    // the zone's file lists no longer.
    add("last minute before spring forward", "D", "", "{'D':'2024-03-10T06:59:00Z'}", "", "", "2024-03-10 01:59");
    add("first minute after spring forward", "D", "", "{'D':'2024-03-10T07:00:00Z'}", "", "", "2024-03-10 03:00");
    // A local 02:30 does not exist on that night, so the text is shown as given instead of being
    // converted.
    add("skipped local time", "D", "", "{'D':'2024-03-10T02:30'}", "", "", "2024-03-10T02:30");
    // Two UTC instants an hour apart both show 01:30, the first in summer time and the second in
    // standard time. A local 01:30 without an offset is still formatted.
    add("fall back, first 01:30", "D", "", "{'D':'2024-11-03T05:30:00Z'}", "", "", "2024-11-03 01:30");
    add("fall back, second 01:30", "D", "", "{'D':'2024-11-03T06:30:00Z'}", "", "", "2024-11-03 01:30");
    add("repeated local time", "D", "", "{'D':'2024-11-03T01:30'}", "", "", "2024-11-03 01:30");
    // Before standard time the zone's local mean time applies, which shifts noon UTC to 07:03.
    add("local mean time", "D", "", "{'D':'1850-01-01T12:00:00Z'}", "", "", "1850-01-01 07:03");
    // Years past the listed transitions follow the zone's recurring rule, with a summer offset of
    // four hours in 2050 and in 2150.
    add("summer by the zone's rule", "D", "", "{'D':'2050-07-01T12:00:00Z'}", "", "", "2050-07-01 08:00");
    add("spring forward by the zone's rule", "D", "", "{'D':'2050-03-13T07:00:00Z'}", "", "", "2050-03-13 03:00");
    add("far future", "D", "", "{'D':'2150-07-01T12:00:00Z'}", "", "", "2150-07-01 08:00");
    // Text that starts like a date but does not parse, including month 13, is shown unchanged.
    add("text after date", "D", "", "{'D':'2024-03-05Tnope'}", "", "", "2024-03-05Tnope");
    add("impossible date", "D", "", "{'D':'2024-13-45'}", "", "", "2024-13-45");
    // Money.
    add("row code, en_US", "Amount", "", "{'Amount':1234.5,'CurrencyIsoCode':'EUR'}", "en_US", "", "\u20AC1,234.50 (EUR)");
    add("row code, de_DE_EURO", "Amount", "", "{'Amount':1234.5,'CurrencyIsoCode':'EUR'}", "de_DE_EURO", "",
        "1.234,50" + nbsp + "\u20AC (EUR)");
    // A non-blank row code that is not upper-case still overrides the default, but it is not used
    // as a currency, so only the grouped number remains.
    add("lower-case row code beats default", "Amount", "", "{'Amount':1234.5,'CurrencyIsoCode':'eur'}", "en_US", "EUR",
        "1,234.50");
    // A blank row code falls back to the default, which is trimmed before use.
    add("blank row code uses default", "Amount", "", "{'Amount':1234.5,'CurrencyIsoCode':' '}", "en_US", " EUR ",
        "\u20AC1,234.50 (EUR)");
    // A malformed default gives a plain grouped number with two decimals and no sign.
    add("malformed default", "Amount", "", "{'Amount':1234.5}", "en_US", "euro", "1,234.50");
    // No code of its own and no default (a multi-currency org, or the Search
    // tab, which has no currency settings): a plain number, never the
    // locale's currency.
    add("no code, multi-currency org", "Amount", "", "{'Amount':18010000}", "en_US", "", "18,010,000.00");
    add("no code, German org", "Amount", "", "{'Amount':-1234.5}", "de_DE_EURO", "", "-1.234,50");
    add("no code, no settings", "Amount", "currency", "{'Amount':3500000}", "", "", "3,500,000.00");
    // When the row has no code but there is a default, the default applies, so the same number
    // shows in pounds with the code.
    add("no code, single-currency org", "Amount", "", "{'Amount':18010000}", "en_US", "GBP", "\u00A318,010,000.00 (GBP)");
    // The Currency column type makes any column money. A double type on a money-named column turns
    // money formatting off and shows the raw number.
    add("typed currency", "Foo", "Currency", "{'Foo':2}", "en_US", "USD", "$2.00 (USD)");
    add("money name typed double", "Amount", "double", "{'Amount':1234.5}", "en_US", "USD", "1234.5");
    // UnitPrice, AnnualRevenue (even after a dotted prefix) and Subtotal count as money names.
    // Discount does not, so it shows a plain "5".
    add("UnitPrice", "UnitPrice", "", "{'UnitPrice':5}", "en_US", "USD", "$5.00 (USD)");
    add("AnnualRevenue", "Account.AnnualRevenue", "", "{'Account.AnnualRevenue':5}", "en_US", "USD", "$5.00 (USD)");
    add("Subtotal", "Subtotal", "", "{'Subtotal':5}", "en_US", "USD", "$5.00 (USD)");
    add("Discount", "Discount", "", "{'Discount':5}", "en_US", "USD", "5");
    // Numeric text is trimmed and parsed, so ' -1234.5 ' becomes a negative amount with the minus
    // before the sign. Text that is not a number stays as it is.
    add("text amount", "Amount", "", "{'Amount':' -1234.5 '}", "en_US", "USD", "-$1,234.50 (USD)");
    add("text not a number", "Total", "", "{'Total':'Hello'}", "en_US", "USD", "Hello");
    // The CurrencyIsoCode column itself is plain text, even when it is typed currency.
    add("CurrencyIsoCode column", "CurrencyIsoCode", "currency", "{'CurrencyIsoCode':'EUR'}", "en_US", "", "EUR");
    // Yen has no decimals, so 1234.4 rounds to 1,234.
    add("yen has no decimals", "Amount", "", "{'Amount':1234.4,'CurrencyIsoCode':'JPY'}", "en_US", "", "\u00A51,234 (JPY)");
    // An unknown locale key still groups with commas and appends the code, but shows no currency
    // sign.
    add("unknown locale", "Amount", "", "{'Amount':-1234.5,'CurrencyIsoCode':'EUR'}", "xx_YY", "", "-1,234.50 (EUR)");
    add("unknown locale, no code", "Amount", "", "{'Amount':1234}", "xx_YY", "", "1,234.00");
    // Plain texts.
    add("boolean", "B", "", "{'B':true}", "", "", "true");
    // Whole reals keep their ".0", and tiny reals use exponent form.
    add("whole real", "N", "", "{'N':1500.0}", "", "", "1500.0");
    add("integer", "N", "", "{'N':42}", "", "", "42");
    add("tiny real", "N", "", "{'N':1e-7}", "", "", "1e-7");
    // Maps are shown as compact JSON text.
    add("map", "M", "", "{'M':{'a':1,'b':[1,2.0]}}", "", "", "{\"a\":1,\"b\":[1,2.0]}");
    // A subquery result shows its record count. When done is false it shows records held over
    // totalSize, here 2 / 5. Without a done field the value is no subquery and prints as JSON.
    add("subquery", "S", "", "{'S':{'totalSize':3,'done':true,'records':[{},{},{}]}}", "", "", "3 records");
    add("subquery partial", "S", "", "{'S':{'totalSize':5,'done':false,'records':[{},{}]}}", "", "", "2 / 5 records");
    add("no done: JSON", "S", "", "{'S':{'totalSize':1,'records':[]}}", "", "", "{\"totalSize\":1,\"records\":[]}");
    add("absent", "X", "", "{'X':null}", "", "", "");
  }
  void cellTexts() {
    QFETCH(QString, column);
    QFETCH(QString, type);
    QFETCH(QByteArray, row);
    QFETCH(QString, locale);
    QFETCH(QString, defaultCode);
    QFETCH(QString, expected);
    CellFormatOptions options;
    // An empty type, locale or code in a data row means that option is left unset.
    if (!type.isEmpty()) options.columnTypes.insert(column, type);
    if (!locale.isEmpty()) options.currencyLocaleKey = locale;
    if (!defaultCode.isEmpty()) options.defaultCurrencyIsoCode = defaultCode;
    const CellFormatter f(options);
    const Row record = makeRow(J(row.constData()));
    // cellText receives the column name and the whole row as well as the cell, because a money
    // column reads CurrencyIsoCode from the same row.
    QCOMPARE(f.cellText(column, *record, cellValue(*record, ss(column))), expected);
  }

  void longTextsAreCut() {
    const QString ell = QStringLiteral("\u2026");
    const QString a600(600, u'a');
    // A 600-character single line is cut to 500 characters plus an ellipsis.
    QCOMPARE(cellTextPlain(Json(ss(a600))), a600.left(500) + ell);
    const QString lines = a600 + u'\n' + a600;
    // Text with a line break gets a larger limit. 1201 characters are kept, and only past 5000 is
    // the text cut.
    QCOMPARE(cellTextPlain(Json(ss(lines))), lines);
    const QString long6000 = QString(6000, u'b') + u'\n';
    QCOMPARE(cellTextPlain(Json(ss(long6000))), long6000.left(5000) + ell);
    Json list = Json::array();
    for (int i = 0; i < 200; ++i) list.push_back(i);
    // Two hundred numbers make a JSON list longer than 500 characters, so the text is 500
    // characters plus the ellipsis, 501 in all.
    const QString listText = cellTextPlain(list);
    QCOMPARE(listText.size(), 501);
    QVERIFY(listText.endsWith(ell));
    // A cut never leaves half of a surrogate pair behind.
    const QString emoji = QString(499, u'x') + QString::fromUtf8("\xF0\x9F\x98\x80") + QString(10, u'y');
    QCOMPARE(cellTextPlain(Json(ss(emoji))), QString(499, u'x') + ell);
  }

  // Commas group the integer part in threes after any minus sign, and the fraction is kept. A
  // second dot ends the number, so "1234.5.6" becomes "1,234.5".
  void numberWithCommas_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("neg big") << "-123456.00" << "-123,456.00";
    QTest::newRow("three digits") << "999.00" << "999.00";
    QTest::newRow("four digits") << "1000.00" << "1,000.00";
    QTest::newRow("neg three") << "-123" << "-123";
    QTest::newRow("neg four") << "-1234" << "-1,234";
    QTest::newRow("seven") << "1234567" << "1,234,567";
    QTest::newRow("second dot") << "1234.5.6" << "1,234.5";
  }
  void numberWithCommas() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(formatNumberWithCommas(in), out);
  }

  void valuePredicates() {
    // A subquery result needs a numeric totalSize, a done field and a records array. A string
    // total or a map of records does not count.
    QVERIFY(isSubqueryResult(J("{'totalSize':1,'done':true,'records':[{}]}")));
    QVERIFY(!isSubqueryResult(J("{'totalSize':1,'records':[{}]}")));
    QVERIFY(!isSubqueryResult(J("{'totalSize':'1','done':true,'records':[{}]}")));
    QVERIFY(!isSubqueryResult(J("{'totalSize':1,'done':true,'records':{}}")));

    // Booleans come from JSON booleans or from true/false text in any case, with surrounding
    // spaces trimmed. Other words and numbers give no value.
    QCOMPARE(booleanCellValue(Json(" True ")), std::optional<bool>(true));
    QCOMPARE(booleanCellValue(Json("FALSE")), std::optional<bool>(false));
    QCOMPARE(booleanCellValue(Json(false)), std::optional<bool>(false));
    QVERIFY(!booleanCellValue(Json("yes")));
    QVERIFY(!booleanCellValue(Json(1)));

    // An Id is 15 or 18 letters and digits after trimming. Sixteen characters, a hyphen or a JSON
    // number are rejected.
    QVERIFY(looksLikeSalesforceId(Json(" 001000000000001AAA ")));
    QVERIFY(looksLikeSalesforceId(Json("001000000000001")));
    QVERIFY(!looksLikeSalesforceId(Json("0010000000000011")));
    QVERIFY(!looksLikeSalesforceId(Json("001000000000-01")));
    QVERIFY(!looksLikeSalesforceId(Json(1234567890123456.0)));

    // readNumber trims spaces and accepts a sign, an exponent and a leading dot. It rejects empty
    // text, NaN, infinities, hex, a bare exponent, comma decimals and dates.
    QCOMPARE(readNumber(" 10 "), std::optional<double>(10));
    QCOMPARE(readNumber("+1e3"), std::optional<double>(1000));
    QCOMPARE(readNumber("-.5"), std::optional<double>(-0.5));
    for (const char* bad : {"", "abc", "NaN", "inf", "Infinity", "0x10", "1e", "1,5", "2024-03-05"})
      QVERIFY2(!readNumber(QString::fromLatin1(bad)), bad);
  }

  void permissionSlots_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expectedSlots");  // present slots upper-case, empty ones as "_"
    QTest::addColumn<double>("width");   // 0: no permission list
    // Read and Edit alone give two slots and a 42-wide icon strip, and any other known permission
    // gives six slots and 138. Words match in any case with extra spaces ignored. Text with an
    // unknown word, or All alone, gives no slots and no width.
    QTest::newRow("read edit") << "Read Edit" << "READ EDIT" << 42.0;
    QTest::newRow("read") << "read" << "READ _" << 42.0;
    QTest::newRow("read create") << "Read Create" << "READ CREATE _ _ _ _" << 138.0;
    QTest::newRow("view all") << " View   All " << "_ _ _ _ VIEW_ALL _" << 138.0;
    QTest::newRow("modify all and edit") << "EDIT modify all" << "_ _ EDIT _ _ MODIFY_ALL" << 138.0;
    QTest::newRow("read write") << "Read Write" << "" << 0.0;
    QTest::newRow("all alone") << "All" << "" << 0.0;
    QTest::newRow("blank") << "  " << "" << 0.0;
  }
  void permissionSlots() {
    QFETCH(QString, text);
    QFETCH(QString, expectedSlots);
    QFETCH(double, width);
    QStringList got;
    // Each slot shows as its token with spaces replaced by underscores, or "_" when it is absent,
    // to match expectedSlots.
    for (const auto& s : tavrel::permissionSlots(text)) got << (s.present ? QString(s.token).replace(u' ', u'_') : "_");
    QCOMPARE(got.join(u' '), expectedSlots);
    QCOMPARE(permissionIconsWidthCandidate(text).value_or(0.0), width);
  }

  // ---- cells in the engine ----

  void cellKinds_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("inlineIdLinks");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("numeric");
    QTest::newRow("absent") << QByteArray("null") << false << int(CellKind::absent) << false;
    QTest::newRow("boolean") << QByteArray("true") << false << int(CellKind::boolean) << false;
    QTest::newRow("boolean text") << QByteArray("' True '") << false << int(CellKind::boolean) << false;
    QTest::newRow("yes") << QByteArray("'yes'") << false << int(CellKind::text) << false;
    QTest::newRow("permissions") << QByteArray("'Read Edit'") << false << int(CellKind::permissions) << false;
    // An Id-shaped value is a link only when inline Id links are on, and a 16-character value
    // never is. A JSON number is numeric, numeric text is not, and an unopened subquery is text.
    QTest::newRow("id with links") << QByteArray("'001000000000001AAA'") << true << int(CellKind::idLink) << false;
    QTest::newRow("id without links") << QByteArray("'001000000000001AAA'") << false << int(CellKind::text) << false;
    QTest::newRow("16 chars") << QByteArray("'0010000000000011'") << true << int(CellKind::text) << false;
    QTest::newRow("number") << QByteArray("12") << false << int(CellKind::text) << true;
    QTest::newRow("number text") << QByteArray("'12'") << false << int(CellKind::text) << false;
    QTest::newRow("closed subquery") << QByteArray("{'totalSize':0,'done':true,'records':[]}") << false
                                     << int(CellKind::text) << false;
  }
  void cellKinds() {
    QFETCH(QByteArray, value);
    QFETCH(bool, inlineIdLinks);
    QFETCH(int, kind);
    QFETCH(bool, numeric);
    Json row = Json::object();
    row["V"] = J(value.constData());
    GridEngine e;
    e.setInlineIdLinks(inlineIdLinks);
    e.setResults({"V"}, {makeRow(row)}, 0, 1);
    QCOMPARE(int(e.cellKind(e.rows()[0], 0)), kind);
    QCOMPARE(e.isNumericCell(e.rows()[0], 0), numeric);
    // An absent cell displays as a dash instead of its empty text. Every other kind displays its
    // cell text.
    QCOMPARE(e.displayText(e.rows()[0], 0), kind == int(CellKind::absent) ? QStringLiteral("\u2014") : e.cellText(e.rows()[0], 0));
  }

  // A Percent type makes numeric text align as a number. The same text in an untyped column does
  // not.
  void typedNumericColumnAlignsRight() {
    GridEngine e;
    CellFormatOptions o;
    o.columnTypes.insert("N", "Percent");
    e.setFormatOptions(o);
    e.setResults({"N", "M"}, {R("{'N':'12','M':'12'}")}, 0, 1);
    QVERIFY(e.isNumericCell(e.rows()[0], 0));
    QVERIFY(!e.isNumericCell(e.rows()[0], 1));
  }

  // ---- sorting ----

  void sortCycle() {
    GridEngine e;
    const Rows rows = {R("{'Id':'a','V':9}"), R("{'Id':'b','V':'10'}"), R("{'Id':'c'}"), R("{'Id':'d','V':'abc'}")};
    e.setResults({"Id", "V"}, rows, 0, 1);
    // Taps on one header cycle through ascending, descending and unsorted. Ascending puts numbers
    // first, numeric text '10' after 9, then other text, then the absent value. Descending is the
    // exact reverse.
    e.tapHeader("V");
    QCOMPARE(int(e.sortStateFor("V")), int(SortState::asc));
    QCOMPARE(idsOf(e.viewRows()), QStringList({"a", "b", "d", "c"}));
    e.tapHeader("V");
    QCOMPARE(int(e.sortStateFor("V")), int(SortState::desc));
    QCOMPARE(idsOf(e.viewRows()), QStringList({"c", "d", "b", "a"}));
    e.tapHeader("V");
    QCOMPARE(int(e.sortStateFor("V")), int(SortState::none));
    // Unsorted clears the sort column, resets the direction to ascending and restores the result
    // order.
    QVERIFY(!e.sortColumn());
    QVERIFY(e.sortAscending());
    QCOMPARE(idsOf(e.viewRows()), QStringList({"a", "b", "c", "d"}));
    // Another column starts ascending again.
    e.tapHeader("V");
    e.tapHeader("V");
    // After V goes ascending and then descending, tapping Id starts Id at ascending and drops V's
    // sort.
    e.tapHeader("Id");
    QCOMPARE(int(e.sortStateFor("Id")), int(SortState::asc));
    QCOMPARE(int(e.sortStateFor("V")), int(SortState::none));
  }

  void sortMixedValuesAndDates() {
    GridEngine e;
    const Rows rows = {R("{'Id':'1','V':'Banana','D':'2024-03-05T10:00:00.000+0000'}"),
                       R("{'Id':'2','V':'apple','D':'2023-12-31T23:59:00.000+0000'}"),
                       R("{'Id':'3','V':-2.5,'D':'2024-03-05T09:00:00.000+0000'}"),
                       R("{'Id':'4','V':true,'D':'2024-01-01T00:00:00.000+0000'}"),
                       R("{'Id':'5','V':' 7 ','D':null}")};
    e.setResults({"Id", "V", "D"}, rows, 0, 1);
    e.tapHeader("V");
    // Numbers first (-2.5, ' 7 '), then texts lower-cased (apple, banana, true).
    QCOMPARE(idsOf(e.viewRows()), QStringList({"3", "5", "2", "1", "4"}));
    // Dates sort by instant, with the null date last: Dec 31 2023, Jan 1, then 09:00 before 10:00
    // on Mar 5.
    e.tapHeader("D");
    QCOMPARE(idsOf(e.viewRows()), QStringList({"2", "4", "3", "1", "5"}));
  }

  void sortKeysAreAStrictWeakOrdering() {
    // A fixed seed draws the same 10000 keys on every run. The keys cover integers, reals, special
    // doubles, numeric and odd text, booleans, maps, arrays and absent values.
    std::mt19937 rng(20240305);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const char* texts[] = {"abc", "ABC", "10", " 3.5 ", "1e3", "-0", "NaN", "inf", "", "zeta", "9a", "#x", "2a", "true"};
    std::vector<CellSortKey> keys;
    for (int i = 0; i < 10000; ++i) {
      Json v;
      switch (pick(9)) {
        case 0: v = pick(2001) - 1000; break;
        case 1: v = (pick(20001) - 10000) / 7.0; break;
        case 2: v = std::vector<double>{NAN, INFINITY, -INFINITY, 1e300}[size_t(pick(4))]; break;
        case 3: v = texts[pick(int(std::size(texts)))]; break;
        case 4: v = std::to_string(pick(100)) + (pick(2) ? "" : "x"); break;
        case 5: v = bool(pick(2)); break;
        case 6: v = Json::object({{"a", pick(3)}}); break;
        case 7: v = Json::array({pick(3)}); break;
        default: break;  // null: absent
      }
      keys.push_back(CellSortKey::of(Cell::ofJson(v)));
    }
    for (int i = 0; i < 200000; ++i) {
      const auto& a = keys[size_t(pick(10000))];
      const auto& b = keys[size_t(pick(10000))];
      const auto& c = keys[size_t(pick(10000))];
      // Random triples check irreflexivity, asymmetry and transitivity, which std::sort and
      // std::stable_sort need from operator<.
      QVERIFY(!(a < a));
      if (a < b) QVERIFY(!(b < a));
      if (a < b && b < c) QVERIFY(a < c);
      // Incomparability is transitive.
      const bool ab = !(a < b) && !(b < a), bc = !(b < c) && !(c < b), ac = !(a < c) && !(c < a);
      if (ab && bc) QVERIFY(ac);
    }
    // The strict weak ordering makes a sorted sequence consistent everywhere.
    std::stable_sort(keys.begin(), keys.end());
    // For any two positions in the sorted keys, the later key must never be below the earlier one.
    for (int i = 0; i < 200000; ++i) {
      size_t x = size_t(pick(10000)), y = size_t(pick(10000));
      if (x > y) std::swap(x, y);
      QVERIFY(!(keys[y] < keys[x]));
    }
  }

  // ---- filters ----

  void filters() {
    GridEngine e;
    CellFormatOptions o;
    o.currencyLocaleKey = "en_US";
    o.defaultCurrencyIsoCode = "USD";
    e.setFormatOptions(o);
    const Rows rows = {R("{'Id':'1','Name':'ACME Corp','Amount':1234.5,'City':'Oslo'}"),
                       R("{'Id':'2','Name':'Big Acme','Amount':99,'City':'Bergen'}"),
                       R("{'Id':'3','Amount':1234.0,'City':'Oslo'}"),
                       R("{'Id':'4','Name':'Other','Amount':1234.5,'City':'Oslo'}")};
    // The third argument is the total size, which the count line shows after the slash.
    e.setResults({"Id", "Name", "Amount", "City"}, rows, 1200, 1);
    QCOMPARE(e.countLine(), QStringLiteral("Rows: 4 / 1200"));

    // Filters are trimmed before they are stored and match as case-insensitive substrings, so "
    // acme  " finds ACME Corp and Big Acme. A second filter narrows the view further.
    e.setFilter("Name", "  acme  ");
    QCOMPARE(e.filterFor("Name"), QStringLiteral("acme"));
    QVERIFY(e.hasFilter("Name"));
    QCOMPARE(idsOf(e.viewRows()), QStringList({"1", "2"}));
    e.setFilter("City", "OSLO");
    QCOMPARE(idsOf(e.viewRows()), QStringList({"1"}));
    QCOMPARE(e.countLine(), QStringLiteral("Rows: 1 / 1200"));
    // A blank filter removes the filter for that column.
    e.setFilter("Name", "   ");
    QVERIFY(!e.hasFilter("Name"));
    // The formatted currency text is what a filter sees.
    e.setFilter("Amount", "1,234");
    // "1,234" matches both $1,234.50 and $1,234.00. The full formatted text, lower-cased, matches
    // only 1234.5.
    QCOMPARE(idsOf(e.viewRows()), QStringList({"1", "3", "4"}));
    e.setFilter("Amount", "$1,234.50 (usd)");
    QCOMPARE(idsOf(e.viewRows()), QStringList({"1", "4"}));
    // Filters are listed in insertion order. Name was removed, so City comes before Amount.
    QCOMPARE(e.filters().size(), size_t(2));
    QCOMPARE(e.filters()[0].first, QStringLiteral("City"));

    // A filter on a column that went away is ignored until it returns.
    e.setResults({"Id", "Name"}, rows, 4, 2);
    // With Amount and City gone, all four rows show. When those columns return, their filters
    // apply again.
    QCOMPARE(e.viewRows().size(), size_t(4));
    e.setResults({"Id", "Name", "Amount", "City"}, rows, 4, 3);
    QCOMPARE(idsOf(e.viewRows()), QStringList({"1", "4"}));
  }

  // Letters whose lower-case form is longer ("İ" gains a combining dot) still
  // find themselves; such a letter compares as itself.
  void filterFindsLettersWhoseCaseChangesLength() {
    GridEngine e;
    e.setResults({"Id", "Name"},
                 {R("{'Id':'1','Name':'İstanbul'}"), R("{'Id':'2','Name':'istanbul'}"), R("{'Id':'3','Name':'Straße'}"),
                  R("{'Id':'4','Name':'STRASSE'}"), R("{'Id':'5','Name':'GROẞ'}")},
                 0, 1);
    // "İ" matches only itself and not the plain i of row 2, while "STANBUL" matches both. "ß"
    // finds Straße and the capital form in GROẞ but not STRASSE, so no letter is expanded into
    // two.
    e.setFilter("Name", "İ");
    QCOMPARE(idsOf(e.viewRows()), QStringList({"1"}));
    e.setFilter("Name", "İSTANBUL");
    QCOMPARE(idsOf(e.viewRows()), QStringList({"1"}));
    e.setFilter("Name", "STANBUL");
    QCOMPARE(idsOf(e.viewRows()), QStringList({"1", "2"}));
    e.setFilter("Name", "ß");
    QCOMPARE(idsOf(e.viewRows()), QStringList({"3", "5"}));
  }

  void filterFindsNothing() {
    GridEngine e;
    e.setResults({"Name"}, {R("{'Name':'a'}")}, 0, 1);
    e.setFilter("Name", "zzz");
    QVERIFY(e.viewRows().empty());
    // With a total of 0, the count line shows only the visible count. The "#" column offers no
    // filter.
    QCOMPARE(e.countLine(), QStringLiteral("Rows: 0"));
    QVERIFY(!e.offersFilter("#"));
    QVERIFY(e.offersFilter("Name"));
  }

  void subqueryColumnsDropSortAndFilters() {
    GridEngine e;
    const Rows plain = {R("{'Id':'1','Kids':'x'}"), R("{'Id':'2','Kids':'y'}")};
    e.setResults({"Id", "Kids"}, plain, 0, 1);
    e.tapHeader("Kids");
    e.setFilter("Kids", "x");
    e.setFilter("Id", "1");
    // While Kids holds plain text, its sort and filter are ordinary, so nothing needs cleaning.
    QVERIFY(!e.needsCleanUp());
    const Rows withSub = {R("{'Id':'1','Kids':{'totalSize':0,'done':true,'records':[]}}"), R("{'Id':'2','Kids':null}")};
    // Once Kids holds a subquery result, its sort and filter stay stored but the view ignores
    // them. needsCleanUp reports them until cleanUp drops them, which leaves only the Id filter.
    e.setResults({"Id", "Kids"}, withSub, 0, 2);
    QVERIFY(e.isSubqueryColumn("Kids"));
    QVERIFY(!e.offersFilter("Kids"));
    // Meanwhile the view ignores them; the Id filter still applies.
    QCOMPARE(idsOf(e.viewRows()), QStringList({"1"}));
    QVERIFY(e.needsCleanUp());
    e.cleanUp();
    QVERIFY(!e.needsCleanUp());
    QCOMPARE(int(e.sortStateFor("Kids")), int(SortState::none));
    QCOMPARE(e.filters().size(), size_t(1));
    // A subquery column's header does not sort.
    e.tapHeader("Kids");
    QVERIFY(!e.sortColumn());
  }

  // ---- the cached view ----

  void viewIsCachedAndReferencesRows() {
    GridEngine e;
    Rows rows = {R("{'Id':'2'}"), R("{'Id':'1'}")};
    e.setResults({"Id"}, rows, 0, 1);
    // The view holds the same shared rows that were passed in. It is kept while setResults
    // receives the same columns, rows, total and version.
    const Row* first = e.viewRows().data();
    QCOMPARE(e.viewRows()[0].get(), rows[0].get());
    // Same inputs again (as on every rebuild): the same cached view.
    e.setResults({"Id"}, rows, 0, 1);
    QCOMPARE(e.viewRows().data(), first);
    e.tapHeader("Id");
    QCOMPARE(idsOf(e.viewRows()), QStringList({"1", "2"}));
    QCOMPARE(e.viewRows()[0].get(), rows[1].get());
    // Different rows with the same version and count still give a new view.
    const Rows other = {R("{'Id':'4'}"), R("{'Id':'3'}")};
    e.setResults({"Id"}, other, 0, 1);
    QCOMPARE(idsOf(e.viewRows()), QStringList({"3", "4"}));
    // New formatting options give new cell texts, so the view is computed again.
    GridEngine money;
    const Rows amounts = {R("{'Price':5}")};
    CellFormatOptions options;
    options.currencyLocaleKey = "en_US";
    options.defaultCurrencyIsoCode = "USD";
    money.setFormatOptions(options);
    money.setResults({"Price"}, amounts, 0, 1);
    // A "(EUR)" filter finds nothing while the default code is USD. Switching the default to EUR
    // reformats the cell, and the row reappears.
    money.setFilter("Price", "(EUR)");
    QCOMPARE(money.viewRows().size(), size_t(0));
    options.defaultCurrencyIsoCode = "EUR";
    money.setFormatOptions(options);
    QCOMPARE(money.viewRows().size(), size_t(1));
  }

  void aViewFromThePoolIsAppliedOnlyWhileCurrent() {
    GridEngine e;
    e.setResults({"Id", "Name"}, {R("{'Id':'b','Name':'Bo'}"), R("{'Id':'c'}"), R("{'Id':'a','Name':'Al'}")}, 0, 1);
    // With setBackgroundFrom(1) and three rows, the sort after a tap is handed to a job. Until a
    // job is applied, viewRows keeps the view already shown.
    e.setBackgroundFrom(1);
    QCOMPARE(idsOf(e.viewRows()), QStringList({"b", "c", "a"}));
    e.tapHeader("Id");
    // Left to the pool: until then the view is the one on screen.
    QVERIFY(e.viewInBackground());
    QCOMPARE(idsOf(e.viewRows()), QStringList({"b", "c", "a"}));
    // Each viewJob captures the sort state at the time it is taken. After the second tap asks for
    // descending, the ascending job no longer matches.
    const auto ascending = e.viewJob();
    e.tapHeader("Id");
    const auto descending = e.viewJob();
    // applyView refuses a job that no longer matches the engine's state and leaves the rows and
    // the shown sort state untouched. The current job is accepted and clears viewInBackground.
    QVERIFY(!e.applyView(*ascending, *ascending->run()));
    QCOMPARE(idsOf(e.viewRows()), QStringList({"b", "c", "a"}));
    QCOMPARE(int(e.shownSortStateFor("Id")), int(SortState::none));
    QVERIFY(e.applyView(*descending, *descending->run()));
    QVERIFY(!e.viewInBackground());
    QCOMPARE(idsOf(e.viewRows()), QStringList({"c", "b", "a"}));
    QCOMPARE(int(e.shownSortStateFor("Id")), int(SortState::desc));

    // A fit on the pool gives the widths of one on this thread.
    const auto fitted = e.fitJob()->run([] { return MeasureText(fakeMeasure); });
    QVERIFY(fitted);
    e.autoFitAllColumns(fakeMeasure);
    QCOMPARE(*fitted, e.columnWidths());
  }

  // ---- widths ----

  void widthsAndDragging() {
    GridEngine e;
    e.setResults({"#", "Name"}, {R("{'#':1,'Name':'a'}")}, 0, 1);
    // New columns start at 160, and "#" at 64, which makes a content width of 224. Drags add up,
    // 160 + 25 + 5.5 = 190.5. Widths are then clamped to at least 90 (52 for "#") and at most
    // 4000.
    QCOMPARE(e.widthFor("Name"), 160.0);
    QCOMPARE(e.widthFor("#"), 64.0);
    QCOMPARE(e.contentWidth(), 224.0);
    e.dragColumn("Name", 25);
    e.dragColumn("Name", 5.5);
    QCOMPARE(e.widthFor("Name"), 190.5);
    e.dragColumn("Name", -500);
    QCOMPARE(e.widthFor("Name"), 90.0);
    e.dragColumn("#", -500);
    QCOMPARE(e.widthFor("#"), 52.0);
    e.dragColumn("Name", 9000);
    QCOMPARE(e.widthFor("Name"), 4000.0);
    // Widths survive new results and columns that go and come back.
    e.setResults({"#"}, {R("{'#':1}")}, 0, 2);
    e.setResults({"#", "Name"}, {R("{'#':1}")}, 0, 3);
    QCOMPARE(e.widthFor("Name"), 4000.0);
  }

  void idealWidths() {
    GridEngine e;
    const Rows rows = {R("{'Name':'ab','Perm':'Read Edit','Other':'Read Create','X':'abcdefghijklmnopqrstuvwxyz0123'}"),
                       R("{'Name':null}")};
    const QStringList cols = {"Name", "Perm", "Other", "X", "#"};
    e.setResults(cols, rows, 0, 1);
    // Short cells: the header part (label + 24 + 50); "#" without the 50.
    QCOMPARE(e.idealWidthForColumnData("Perm", cols, rows, fakeMeasure), 40 + 24 + 50.0);
    QCOMPARE(e.idealWidthForColumnData("#", cols, rows, fakeMeasure), 10 + 24.0);
    // Permission cells count as their icons: 138 + 16 beats the header (5*10+74).
    QCOMPARE(e.idealWidthForColumnData("Other", cols, rows, fakeMeasure), 138 + 16.0);
    // A long text; the first column counts 32 wider.
    QCOMPARE(e.idealWidthForColumnData("X", cols, rows, fakeMeasure), 30 * 7 + 16.0);
    QCOMPARE(e.idealWidthForColumnData("X", {"X"}, rows, fakeMeasure), 30 * 7 + 16 + 32.0);
    // An absent cell is measured as the dash.
    QCOMPARE(e.idealWidthForColumnData("Name", {"Name"}, rows, [](const QString& t, GridTextRole r) {
      // Only the dash costs 500, so Name is 500 + 16 + 32 as the first column. Its header costs
      // just 4 + 24 + 50 = 78 here.
      return r == GridTextRole::cell && t == QStringLiteral("\u2014") ? 500.0 : 1.0;
    }), 500 + 16 + 32.0);
  }

  void fittingMeasuresTheFirst2000ViewRows() {
    GridEngine e;
    Rows rows;
    for (int i = 0; i < 5000; ++i) {
      // Only row 2500 has a 100-character T. In result order it lies past the first 2000 rows, so
      // the first fit sees only "x" cells and the header's 10 + 24 + 50 = 84, which is raised to
      // the 90 minimum.
      Json r = {{"N", i}, {"T", i == 2500 ? std::string(100, 'w') : std::string("x")}};
      rows.push_back(makeRow(std::move(r)));
    }
    e.setResults({"N", "T"}, rows, 0, 1);
    e.autoSizeColumn("T", fakeMeasure);
    QCOMPARE(e.widthFor("T"), 90.0);  // header part 84, clamped to the minimum
    // Sorting ascending puts that row at the top of the view, so the second fit measures 100 × 7 +
    // 16 = 716.
    e.tapHeader("T");  // ascending: "www..." comes first
    e.autoSizeColumn("T", fakeMeasure);
    QCOMPARE(e.widthFor("T"), 700 + 16.0);
  }

  void autoFitOnNewResults() {
    GridEngine e;
    e.setAutoFitOnNewResults(true);
    QVERIFY(!e.claimAutoFit());  // no rows: nothing fitted, no version recorded
    e.setResults({"Name", "Long"}, {R("{'Name':'a','Long':'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'}")}, 0, 1);
    // claimAutoFit returns true once for a new results version and false afterwards, so the caller
    // fits only once per version.
    QVERIFY(e.claimAutoFit());
    QVERIFY(!e.claimAutoFit());
    // Dragging a name that is not a column still stores a width, 160 + 10. autoFitAllColumns
    // changes only real columns.
    e.dragColumn("Keep", 10);
    e.autoFitAllColumns(fakeMeasure);
    // For Name, the header's 40 + 74 = 114 beats its first-column cell at 7 + 16 + 32 = 55. Long
    // measures 40 × 7 + 16 = 296.
    QCOMPARE(e.widthFor("Name"), 40 + 24 + 50.0);
    QCOMPARE(e.widthFor("Long"), 40 * 7 + 16.0);
    QCOMPARE(e.widthFor("Keep"), 170.0);  // not a column: left alone
    e.dragColumn("Name", 300);
    e.setResults({"Name", "Long"}, {R("{'Name':'b'}")}, 0, 1);
    QVERIFY(!e.claimAutoFit());  // same version keeps dragged widths
    e.setResults({"Name", "Long"}, {R("{'Name':'b'}")}, 0, 2);
    QVERIFY(e.claimAutoFit());
    // With auto-fit never turned on, claimAutoFit stays false.
    GridEngine off;
    off.setResults({"A"}, {R("{'A':1}")}, 0, 1);
    QVERIFY(!off.claimAutoFit());
  }

  void openSubqueryWidensItsColumn() {
    GridEngine e;
    const Row parent = R("{'Id':'001000000000001AAA','Kids':{'totalSize':1,'done':true,'records':"
                         "[{'attributes':{'type':'Contact'},'FirstName':'aaaaaaaaaaaaaaaaaaaa','Last':'b'}]}}");
    e.setResults({"Id", "Kids"}, {parent}, 0, 1);
    // While the row is closed, Kids is sized by its header, 40 + 74 = 114.
    e.autoSizeColumn("Kids", fakeMeasure);
    QCOMPARE(e.widthFor("Kids"), 40 + 24 + 50.0);
    // Opening the row makes the fit size Kids from the child grid's columns instead of the summary
    // text.
    e.toggleExpanded(parent);
    e.autoSizeColumn("Kids", fakeMeasure);
    // FirstName: first child column, 20*7+16+32 = 188 vs header 90+74 = 164; Last: header 114.
    QCOMPARE(e.widthFor("Kids"), 188 + 114.0);
  }

  // ---- subquery rows ----

  void childRowsAndColumns() {
    // The records list mixes a full record, the number 7 and a record with a null field. Only maps
    // become child rows, so there are two.
    const Json result = J("{'totalSize':5,'done':false,'records':[{'attributes':{'type':'Contact','url':'/c/1'},"
                          "'Name':'Ann','Owner':{'attributes':{'type':'User'},'Name':'Bo'},'Kids':{'totalSize':0,"
                          "'done':true,'records':[]},'Empty':{}},7,{'Name':'Cy','Mail':null}]}");
    const Row parent = makeRow({{"Children", result}});
    const ChildGrid child = childGridFor(tableOf(parent, "Children"));
    QCOMPARE(child.rows.size(), size_t(2));
    QCOMPARE(child.totalSize, qint64(5));
    // Columns are the union of child keys in first-seen order. Nested maps are flattened to dotted
    // names such as Owner.Name, empty maps are left out, and the null Mail still yields a column.
    QCOMPARE(child.columns, QStringList({"Name", "Owner.Name", "Kids", "Mail"}));
    QStringList keys;
    for (size_t i = 0; i < child.rows[0]->size(); ++i) keys << qs(std::string(child.rows[0]->key(i)));
    // The attributes map becomes the leading __sfType and __sfUrl keys, present only on records
    // that had attributes. A nested subquery stays a subquery cell.
    QCOMPARE(keys, QStringList({"__sfType", "__sfUrl", "Name", "Owner.Name", "Kids"}));
    QVERIFY(child.rows[0]->find("__sfType").toJson() == Json("Contact"));
    QVERIFY(child.rows[0]->find("Kids").isSubquery());
    QVERIFY(!child.rows[1]->contains("__sfType"));
    // The count is of the whole list, the child grid only of its maps.
    QCOMPARE(subquerySummary(tableOf(parent, "Children")), QStringLiteral("3 / 5 records"));

    // Maps that only look like a subquery result are no child table.
    QVERIFY(R("{'S':{'totalSize':2,'done':true,'records':'x'}}")->find("S").isJson());
    QVERIFY(R("{'S':{'totalSize':'2','done':true,'records':[{'A':1}]}}")->find("S").isJson());

    GridEngine childEngine;
    // A child grid feeds a GridEngine just like top-level results, with its totalSize as the
    // total.
    childEngine.setResults(child.columns, child.rows, child.totalSize, 1);
    QCOMPARE(childEngine.countLine(), QStringLiteral("Rows: 2 / 5"));
  }

  void openRows() {
    GridEngine e;
    const char* text = "{'Id':'001000000000001AAA','A':{'totalSize':1,'done':true,'records':[{}]},"
                       "'B':{'totalSize':0,'done':true,'records':[]},'C':'x'}";
    const Row withId = R(text);
    const Row noId = R("{'Id':'  ','A':{'totalSize':0,'done':true,'records':[]}}");
    const Row plain = R("{'Id':'x'}");
    // A subquery cell among the columns adds a leading column of 40 to the 3 × 160 columns.
    e.setResults({"A", "B", "C"}, {withId, noId, plain}, 0, 1);
    QVERIFY(e.hasLeadingColumn());
    QCOMPARE(e.contentWidth(), 40 + 3 * 160.0);
    // Until the row is opened, its subquery cell is plain text. Once it is open, both subquery
    // columns show children and C stays text. A row with no subquery cell never opens, and a row
    // with a blank Id still opens, keyed by its object.
    QCOMPARE(int(e.cellKind(withId, 0)), int(CellKind::text));
    e.toggleExpanded(withId);
    e.toggleExpanded(noId);
    e.toggleExpanded(plain);
    QVERIFY(e.isOpen(withId));
    QVERIFY(!e.isOpen(plain));  // no subquery result: never open
    QCOMPARE(int(e.cellKind(withId, 0)), int(CellKind::subqueryChildren));
    QCOMPARE(int(e.cellKind(withId, 1)), int(CellKind::subqueryChildren));
    QCOMPARE(int(e.cellKind(withId, 2)), int(CellKind::text));
    QVERIFY(e.isOpen(noId));
    QVERIFY(GridEngine::rowKey(noId).object == noId.get());

    // New results: the row with an Id stays open by its Id; the one without
    // is tied to its object.
    const Row sameIdNewObject = R(text);
    // After new results, the row with a non-blank Id stays open by that Id even though its object
    // changed. noId stays open because the same object came back.
    e.setResults({"A", "B", "C"}, {sameIdNewObject, noId}, 0, 2);
    QVERIFY(e.isOpen(sameIdNewObject));
    QVERIFY(e.isOpen(noId));
    // When noId drops out of one result and returns in the next, it comes back closed.
    e.setResults({"A", "B", "C"}, {sameIdNewObject}, 0, 3);
    e.setResults({"A", "B", "C"}, {sameIdNewObject, noId}, 0, 4);
    QVERIFY(!e.isOpen(noId));
    // Toggling the new object closes its Id key, so the old object with the same Id reads as
    // closed too.
    e.toggleExpanded(sameIdNewObject);
    QVERIFY(!e.isOpen(withId));
    e.setResults({"C"}, {plain}, 0, 5);
    // Without subquery columns the leading column goes away.
    QVERIFY(!e.hasLeadingColumn());
  }

  // ---- the cell menu ----

  void menus_data() {
    QTest::addColumn<QString>("cellText");
    QTest::addColumn<QString>("idText");
    QTest::addColumn<int>("actions");  // bits: open, openId, fields, delete, view
    QTest::addColumn<QString>("entries");
    // Id cells get openId and other cells get open. Copy appears only for non-blank text. Dividers
    // split the groups: copy, then open or openId with view and fields, then delete. The openId
    // bit alone offers nothing on a cell without an Id.
    QTest::newRow("all actions, Id cell") << "001000000000001AAA" << "001000000000001AAA" << 31
                                          << "copy - openId view fields - delete";
    QTest::newRow("all actions, other cell") << "Acme" << "" << 31 << "copy - open view fields - delete";
    QTest::newRow("no actions") << "Acme" << "" << 0 << "copy";
    QTest::newRow("blank, delete only") << "  " << "" << 8 << "delete";
    QTest::newRow("blank, no actions") << "" << "" << 0 << "";
    QTest::newRow("non-Id, by Id only") << "Acme" << "" << 2 << "copy";
    QTest::newRow("copy and delete") << "Acme" << "" << 8 << "copy - delete";
    QTest::newRow("no copy, open and delete") << "" << "" << 9 << "open - delete";
  }
  void menus() {
    QFETCH(QString, cellText);
    QFETCH(QString, idText);
    QFETCH(int, actions);
    QFETCH(QString, entries);
    GridActions a;
    // Each bit of the actions column turns on one action, in the order the column's comment lists.
    a.openRecord = actions & 1;
    a.openRecordId = actions & 2;
    a.openObjectFields = actions & 4;
    a.deleteRecord = actions & 8;
    a.viewRecordFromMenu = actions & 16;
    QCOMPARE(menuText(GridEngine::cellMenuEntries(cellText, idText, a)), entries);
  }

  void cellMenuOfACell() {
    GridEngine e;
    GridActions a;
    a.openRecordId = true;
    e.setActions(a);
    const Row row = R("{'Id':' 001000000000001AAA ','Flag':true,'Gone':null}");
    e.setResults({"Id", "Flag", "Gone"}, {row}, 0, 1);
    // The Id text is trimmed. entries[2] is the openId entry, after copy and the divider.
    CellMenu m = e.cellMenuFor(row, 0);
    QCOMPARE(m.idText, QStringLiteral("001000000000001AAA"));
    QCOMPARE(menuText(m.entries), QStringLiteral("copy - openId"));
    QCOMPARE(m.entries[2].label, QStringLiteral("Open in Salesforce"));
    // A boolean cell copies its text but holds no Id, so openId adds no entry. An absent cell gets
    // no menu at all.
    m = e.cellMenuFor(row, 1);
    QCOMPARE(m.copyText, QStringLiteral("true"));
    QCOMPARE(menuText(m.entries), QStringLiteral("copy"));
    QVERIFY(e.cellMenuFor(row, 2).entries.empty());
  }
};

TAVREL_TEST_GUILESS_MAIN(GridEngineTests)
#include "grid_engine_tests.moc"
