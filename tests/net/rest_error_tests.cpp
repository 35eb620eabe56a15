// The line a failed REST answer reads as, and the one redaction step every
// text taken from an answer goes through.
#include "net/rest_error.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;

class RestErrorTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Each row pairs an HTTP status and a raw body with the exact line the helper must give.
  void restErrorLine_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // A 401 carrying the session error code reads as the fixed session-expired text, not as the
    // message.
    QTest::newRow("session") << 401 << QByteArray(R"([{"errorCode":"INVALID_SESSION_ID","message":"x"}])")
                             << QString::fromUtf8(kSessionExpiredText);
    // The same code on a 403 does not count as an expired session, so the message is shown.
    QTest::newRow("session code on 403") << 403
                                         << QByteArray(R"([{"errorCode":"INVALID_SESSION_ID","message":"No"}])")
                                         << "Query failed (403): No";
    QTest::newRow("message") << 400 << QByteArray(R"([{"errorCode":"MALFORMED_QUERY","message":"bad"}])")
                             << "Query failed (400): bad";
    // A message of only spaces counts as none, so the whole body is shown instead.
    QTest::newRow("blank message") << 400 << QByteArray(R"([{"message":"  "}])")
                                   << R"(Query failed (400): [{"message":"  "}])";
    // A body that is not a JSON list is shown trimmed of its surrounding whitespace.
    QTest::newRow("not a list") << 500 << QByteArray("  Server down \n") << "Query failed (500): Server down";
    QTest::newRow("first not object") << 400 << QByteArray(R"(["x"])") << R"(Query failed (400): ["x"])";
    // With nothing to show, the line ends in a period right after the status.
    QTest::newRow("empty") << 500 << QByteArray("") << "Query failed (500).";
    QTest::newRow("spaces") << 502 << QByteArray("   ") << "Query failed (502).";
    // Bytes that do not read as text are treated like an empty body.
    QTest::newRow("bytes that are no text") << 500 << QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xed\xc1")
                                            << "Query failed (500).";
  }
  void restErrorLine() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    // The label given becomes the first word of the line; the last two response members stay
    // empty.
    QCOMPARE(tavrel::restErrorLine(QStringLiteral("Query"), HttpResponse{status, body, {}, {}}), expected);
  }

  // What the one redaction step hides besides the named members: an echoed
  // authorisation header, and the request's own token wherever it stands.
  void messageTextHidesEchoedCredentials_data() {
    // Each row gives a text taken from an answer and the text after hiding; "SENT.tok" and
    // "00D!a/b" are the tokens passed as sent.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("header") << "Invalid header Bearer 00D!x.y next" << "Invalid header Bearer [redacted] next";
    // The word matches in any case, the spaces after it are kept, and the hidden part ends at the
    // quote.
    QTest::newRow("any case, up to a quote") << "{\"h\":\"bearer  00D!x\"}" << "{\"h\":\"bearer  [redacted]\"}";
    QTest::newRow("escaped quote stays") << "\"Bearer 00D!x\" end\"" << "\"Bearer [redacted]\" end\"";
    // "Bearer" inside a longer word is left alone.
    QTest::newRow("part of a word") << "UnBearer x" << "UnBearer x";
    // Each occurrence of a sent token is replaced, even when two stand side by side.
    QTest::newRow("sent token anywhere") << "token=(SENT.tok) and SENT.tokSENT.tok"
                                         << "token=([redacted]) and [redacted][redacted]";
    // Cutting happens after hiding: 995 + 10 + 50 = 1055 characters, cut to the first 1000 (995
    // x's and "[reda") plus an ellipsis.
    QTest::newRow("cut after hiding") << QString(995, u'x') + "SENT.tok" + QString(50, u'y')
                                      << QString(995, u'x') + "[reda" + QChar(0x2026);
    // The other sent token, "00D!a/b", in the spellings an echo gives it.
    QTest::newRow("percent-encoded") << "GET /x?t=00D%21a%2Fb HTTP/1.1" << "GET /x?t=[redacted] HTTP/1.1";
    // Every character may be percent-encoded, and the hex digits may be in either case.
    QTest::newRow("percent-encoded whole, lower-case hex") << "t=%30%30%44%21%61%2f%62;" << "t=[redacted];";
    QTest::newRow("JSON-escaped") << R"({"t":"00D\u0021a\/b"})" << R"({"t":"[redacted]"})";
    QTest::newRow("JSON-escaped, upper-case hex") << R"(00D!a\u002Fb)" << "[redacted]";
    QTest::newRow("both, mixed") << R"(00D\u0021\u0061%2Fb)" << "[redacted]";
    // Encoded spellings that differ in one character from a sent token stay as they are.
    QTest::newRow("one character off") << "00D%21a%2Fc 00D\\u0021a/c" << "00D%21a%2Fc 00D\\u0021a/c";
  }
  void messageTextHidesEchoedCredentials() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(messageTextFromBody(text, {QStringLiteral("SENT.tok"), QStringLiteral("00D!a/b")}), expected);
  }
};

TAVREL_TEST_GUILESS_MAIN(RestErrorTests)
#include "rest_error_tests.moc"
