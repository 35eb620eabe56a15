/*
 * Pins the behaviour of the shared JSON, form-encoding, error-text and URL helpers. The
 * number-text rows fix how integers and reals are printed. The writer tests compare the compact
 * and pretty writers against the library's own dump. The parser tests compare parseJson and
 * parseJsonOrDiscarded against Json::parse, on valid input and on input each must reject. The
 * remaining tests cover the form and query encoding round trip, how each error type is rendered,
 * building URLs on an org instance, and recognising loopback hosts.
 */
#include "core/errors.h"
#include "core/form_encoding.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "core/url_helpers.h"
#include "support/test_main.h"

#include <QTest>

#include <cstdint>
#include <limits>

using namespace tavrel;

class CoreTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Integers print as written. Whole reals keep a ".0" suffix (100.0, 0.0, and even 1e20 spelled
  // out in full). Exponent form starts at 1e21, written "1e+21", and applies to very small values
  // such as 1e-7, while 0.000001 stays plain.
  void numberText_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("int") << QByteArray("42") << "42";
    QTest::newRow("negative int") << QByteArray("-7") << "-7";
    QTest::newRow("whole real") << QByteArray("100.0") << "100.0";
    QTest::newRow("real") << QByteArray("2.5") << "2.5";
    QTest::newRow("shortest") << QByteArray("0.1") << "0.1";
    QTest::newRow("large") << QByteArray("1e21") << "1e+21";
    QTest::newRow("just below large") << QByteArray("1e20") << "100000000000000000000.0";
    QTest::newRow("small") << QByteArray("1e-7") << "1e-7";
    QTest::newRow("small mantissa") << QByteArray("1.5e-7") << "1.5e-7";
    QTest::newRow("micro") << QByteArray("0.000001") << "0.000001";
    QTest::newRow("1e16 real") << QByteArray("1e16") << "10000000000000000.0";
    QTest::newRow("zero real") << QByteArray("0.0") << "0.0";
  }
  void numberText() {
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QCOMPARE(qs(tavrel::numberText(parseJson(json))), expected);
  }

  // The object's keys come back as "b" before "a", so insertion order is kept rather than sorted.
  // A real written as 1e-7 and an escaped quote both reproduce byte for byte.
  void compactTextUsesNumberForm() {
    const QByteArray text = "{\"b\":1e-7,\"a\":[1,2.0,\"x\\\"y\"],\"n\":null,\"t\":true}";
    QCOMPARE(QByteArray::fromStdString(compactJsonText(parseJson(text))), text);
    QCOMPARE(qs(prettyJsonText(Json::parse(R"({"a":[1],"e":{}})"))),
             QStringLiteral("{\n  \"a\": [\n    1\n  ],\n  \"e\": {}\n}"));
  }

  // Plain texts and integers take a short way out; every kind of text and
  // integer must still read as the library writes it, and a value written
  // nested is the plain form with every later line indented one level more.
  void writerMatchesTheLibraryDump() {
    Json value = Json::object();
    value["plain"] = "abc";
    value["quote"] = "a\"b";
    value["slash"] = "a\\b";
    value["ctl"] = "a\x01\t\n";
    value["del"] = "a\x7f";
    value["utf8"] = "\xc3\xa9\xe2\x80\xa8";
    value["big"] = std::numeric_limits<std::uint64_t>::max();
    value["neg"] = std::numeric_limits<std::int64_t>::min();
    value["k\"ey"] = Json::array({true, false, nullptr});
    value["e"] = Json::object();
    QCOMPARE(qs(compactJsonText(value)), qs(value.dump(-1, ' ', false, Json::error_handler_t::replace)));
    QCOMPARE(qs(prettyJsonText(value)), qs(value.dump(2, ' ', false, Json::error_handler_t::replace)));
    std::string nested;
    // Indent width 2 at nesting level 1: the first line carries no indent, and every later line
    // gains two spaces. That is why the expected text replaces each newline with a newline plus
    // two spaces.
    appendPrettyJsonText(nested, value, 2, 1);
    QCOMPARE(qs(nested), qs(prettyJsonText(value)).replace(QLatin1Char('\n'), QStringLiteral("\n  ")));
  }

  // Our parser builds objects at their final size; the document must be the
  // one the library's own parser builds, key order and repeated keys included.
  void parseMatchesTheLibraryParser_data() {
    QTest::addColumn<QByteArray>("text");
    // One page mixes escaped Unicode, an exponent real, the largest unsigned 64-bit value, null,
    // empty objects and arrays, and nested arrays, so every value kind passes through both
    // parsers.
    QTest::newRow("records page") << QByteArray(
        "{\"totalSize\":2,\"done\":false,\"nextRecordsUrl\":\"/q/01g-2000\",\"records\":[{\"attributes\":"
        "{\"type\":\"Account\",\"url\":\"/a/1\"},\"Name\":\"A\\u00e9\",\"Amount\":1.5e3,\"N\":-3,\"Big\":"
        "18446744073709551615,\"Owner\":{\"Name\":null},\"Contacts\":{\"records\":[]},\"E\":{},\"L\":[[],[1,[2]]]},"
        "{\"z\":true,\"a\":false}]}");
    QTest::newRow("repeated key") << QByteArray("{\"b\":1,\"a\":2,\"b\":{\"x\":[3]}}");
    QTest::newRow("scalar") << QByteArray(" \"x\" ");
    QTest::newRow("nested arrays") << QByteArray("[[[[{}]]],[],{\"k\":[{\"k\":[]}]}]");
  }
  void parseMatchesTheLibraryParser() {
    QFETCH(QByteArray, text);
    const Json expected = Json::parse(text.constBegin(), text.constEnd());
    const Json parsed = parseJson(text);
    QCOMPARE(qs(parsed.dump()), qs(expected.dump()));
    // The non-throwing parser must build the same document as the throwing one when the input is
    // valid.
    QCOMPARE(qs(parseJsonOrDiscarded(text).dump()), qs(expected.dump()));
  }

  // The last copy of a repeated key replaces the earlier one whole, members
  // of the earlier copy included.
  void repeatedKeyKeepsItsLastValueWhole() {
    // The repeated key keeps the position of its first occurrence ("a" still comes before "b") but
    // takes only the last value; {"x":1} is not merged into {"y":2}.
    QCOMPARE(qs(parseJson(R"({"a":{"x":1},"b":0,"a":{"y":2}})").dump()), QStringLiteral(R"({"a":{"y":2},"b":0})"));
    QCOMPARE(qs(parseJson(R"({"a":[1,2],"a":[3]})").dump()), QStringLiteral(R"({"a":[3]})"));
  }

  void parseErrors_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut") << QByteArray("{\"a\":[1,");
    QTest::newRow("trailing") << QByteArray("{} x");
    // The explicit length keeps the NUL and the bytes after it inside the array; without it, the
    // text would end at the NUL and parse as valid [1].
    QTest::newRow("NUL then text") << QByteArray("[1]\0garbage", 11);
    QTest::newRow("number then NUL") << QByteArray("123\0", 4);
    QTest::newRow("bad token") << QByteArray("<html>");
    // 1e400 overflows a double, so it is rejected instead of becoming infinity.
    QTest::newRow("number out of range") << QByteArray("{\"a\":1e400}");
  }
  // Every row must fail both ways: parseJsonOrDiscarded returns a discarded value, and parseJson
  // throws parse_error.
  void parseErrors() {
    QFETCH(QByteArray, text);
    QVERIFY(parseJsonOrDiscarded(text).is_discarded());
    QVERIFY_THROWS_EXCEPTION(Json::parse_error, parseJson(text));
  }

  void dumpNeverThrowsOnBadUtf8() {
    Json v = std::string("ok\xff");
    // An invalid byte (0xff) and a cut-off two-byte sequence (a lone 0xc3) each become U+FFFD
    // instead of making the dump throw.
    QCOMPARE(qs(dumpJson(v)), QStringLiteral("\"ok\uFFFD\""));
    QCOMPARE(qs(compactJsonText(Json::object({{"k", std::string("\xc3")}}))), QStringLiteral("{\"k\":\"\uFFFD\"}"));
  }

  void formEncode_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("expected");
    // A space becomes "+", so a literal "+" must become %2B. Non-ASCII text is percent-encoded
    // from its UTF-8 bytes in uppercase hex, and only letters, digits and -._~ pass through.
    QTest::newRow("space") << "api refresh_token" << QByteArray("api+refresh_token");
    QTest::newRow("plus") << "a+b" << QByteArray("a%2Bb");
    QTest::newRow("utf8") << QStringLiteral("é") << QByteArray("%C3%A9");
    QTest::newRow("unreserved") << "AZaz09-._~" << QByteArray("AZaz09-._~");
    QTest::newRow("reserved") << "a=b&c/d?e'f" << QByteArray("a%3Db%26c%2Fd%3Fe%27f");
    QTest::newRow("url") << "http://localhost:17171/oauthredirect"
                         << QByteArray("http%3A%2F%2Flocalhost%3A17171%2Foauthredirect");
  }
  void formEncode() {
    QFETCH(QString, value);
    QFETCH(QByteArray, expected);
    QCOMPARE(tavrel::formEncode(value), expected);
    // Decoding the expected bytes must give back the original text, so each row also checks the
    // inverse.
    QCOMPARE(formDecode(expected), value);
  }

  void formFieldsAndDecodeQuery() {
    const QByteArray encoded = formEncodeFields({{"grant_type", "authorization_code"}, {"q", "a b+c"}});
    QCOMPARE(encoded, QByteArray("grant_type=authorization_code&q=a+b%2Bc"));
    // The third part has no "=", yet it still yields an entry named "flag". In the second value,
    // each "+" decodes to a space.
    const auto decoded = formDecodeQuery("error=access_denied&error_description=end+user+denied&flag");
    QCOMPARE(decoded.size(), 3);
    QCOMPARE(decoded[1].second, QStringLiteral("end user denied"));
    QCOMPARE(decoded[2].first, QStringLiteral("flag"));
  }

  void errorRendering() {
    // A StateError gains the "Bad state: " prefix, while a PlatformError shows its message alone.
    // The exception_ptr overload renders the same way.
    QCOMPARE(errorText(StateError("Not logged in.")), QStringLiteral("Bad state: Not logged in."));
    QCOMPARE(errorText(PlatformError("Connection refused")), QStringLiteral("Connection refused"));
    QCOMPARE(errorText(std::make_exception_ptr(StateError("x"))), QStringLiteral("Bad state: x"));
  }

  void urlsStayOnTheInstance() {
    const QString instance = QStringLiteral("https://acme.my.example.com/some/path?x=1");
    // Only the scheme and host of the instance URL are kept; its path and query are dropped, and
    // the query passed in is appended as given.
    QCOMPARE(urlOnInstance(instance, "/services/data/v60.0/query", "q=a+b").toString(QUrl::FullyEncoded),
             QStringLiteral("https://acme.my.example.com/services/data/v60.0/query?q=a+b"));
    QCOMPARE(urlOnInstanceFromOrgPath(instance, QStringLiteral("/services/data/v60.0/query/01g-2000"))
                 .toString(QUrl::FullyEncoded),
             QStringLiteral("https://acme.my.example.com/services/data/v60.0/query/01g-2000"));
    // A protocol-relative path and an absolute URL would leave the instance host, so both throw
    // StateError.
    QVERIFY_THROWS_EXCEPTION(StateError, urlOnInstanceFromOrgPath(instance, QStringLiteral("//evil.example/x")));
    QVERIFY_THROWS_EXCEPTION(StateError, urlOnInstanceFromOrgPath(instance, QStringLiteral("https://evil.example/x")));
    // Inside a path segment a slash becomes %2F and a space becomes %20, not "+" as in form
    // encoding.
    QCOMPARE(encodePathSegment(QStringLiteral("a/b c")), QByteArray("a%2Fb%20c"));
    QCOMPARE(dataPathPrefix(QStringLiteral("60.0")), QByteArray("/services/data/v60.0"));
    // A blank API version throws instead of producing "/services/data/v ".
    QVERIFY_THROWS_EXCEPTION(StateError, dataPathPrefix(QStringLiteral(" ")));
  }

  void loopbackHosts() {
    // Any 127.x.y.z address counts, and so does ::1 with or without brackets. A host that merely
    // starts with "localhost", and the empty string, do not.
    for (const char* h : {"localhost", "127.0.0.1", "127.1.2.3", "[::1]", "::1"}) QVERIFY2(isLoopbackHost(QString::fromUtf8(h)), h);
    for (const char* h : {"example.com", "10.0.0.1", "localhost.example.com", ""}) QVERIFY2(!isLoopbackHost(QString::fromUtf8(h)), h);
  }
};

TAVREL_TEST_GUILESS_MAIN(CoreTests)
#include "core_tests.moc"
