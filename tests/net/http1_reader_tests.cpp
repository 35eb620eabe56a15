#include "net/http1_reader.h"
#include "support/test_main.h"

#include <QTest>
#include <limits>

using namespace tavrel;

namespace {

using State = Http1Reader::State;

// What a reader made of an answer, and how many of its bytes it took.
struct Reading {
  State state = State::head;
  int status = 0;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  qint64 length = -1;
  bool keepsAlive = false;
  qsizetype used = 0;

  bool operator==(const Reading&) const = default;
};

QByteArray describe(const Reading& r) {
  QByteArray out = "state " + QByteArray::number(int(r.state)) + ", status " + QByteArray::number(r.status) +
                   ", length " + QByteArray::number(r.length) + ", keeps alive " + QByteArray::number(r.keepsAlive) +
                   ", used " + QByteArray::number(r.used) + ", body " + r.body.left(40).toPercentEncoding() + ", headers";
  for (const auto& [key, value] : r.headers) out += ' ' + key + '=' + value.left(40).toPercentEncoding();
  return out;
}

// Feeds `answer` in pieces that end at each of `cuts`, as a connection
// would: what the reader left is offered again with the next piece. Until
// the answer ends every byte it is given is taken, so that no byte is
// looked at twice however the answer trickles in.
Reading readInPieces(QByteArrayView answer, bool headRequest, bool closes, const QList<qsizetype>& cuts) {
  Http1Reader reader(headRequest);
  Reading out;
  qsizetype from = 0;
  for (qsizetype cut : cuts) {
    if (reader.ended()) break;
    const QByteArrayView piece = answer.sliced(from, cut - from);
    const qsizetype used = reader.read(piece, out.body, std::numeric_limits<qsizetype>::max());
    if (!reader.ended() && used != piece.size()) {
      QTest::qFail(qPrintable(QStringLiteral("bytes %1 to %2 left before the answer ended").arg(from + used).arg(cut)),
                   __FILE__, __LINE__);
      return out;
    }
    from += used;
  }
  if (closes && !reader.ended()) reader.closed();
  out.state = reader.state();
  out.status = reader.status();
  out.headers = reader.headers();
  out.length = reader.contentLength();
  out.keepsAlive = reader.keepsAlive();
  out.used = from;
  return out;
}

QList<qsizetype> wholeAt(qsizetype size) { return {size}; }

}  // namespace

class Http1ReaderTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Every answer reads the same whole, split at any one byte, and fed a
  // byte at a time: the same status, headers, body, end and bytes taken.
  // The strange heads are no HTTP, or a cut answer where the framing breaks.
  void anAnswerReadsTheSameHoweverItIsSplit_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("headRequest");
    QTest::addColumn<bool>("closes");  // the connection ends after the answer's bytes
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qsizetype>("used");  // -1: every byte; -2: where it broke, the same however split
    const QByteArray next = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext";
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const auto row = [](const char* name, const QByteArray& answer, State state, const QByteArray& body,
                        qsizetype used = -1, bool closes = false, bool headRequest = false) {
      QTest::newRow(name) << answer << headRequest << closes << int(state) << body << used;
    };
    const QByteArray length = ok + "Content-Length: 5\r\n\r\nhello";
    row("a length, the next answer after it", length + next, State::done, "hello", length.size());
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n5;name=v\r\nhello\r\n6\r\n world\r\n0\r\nX-T: 1\r\n\r\n";
    row("chunks, an extension and a trailer", chunked + next, State::done, "hello world", chunked.size());
    row("chunks with bare line feeds", "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n5\nhello\n0\n\n", State::done,
        "hello");
    row("until the close", ok + "Connection: close\r\n\r\nall of it", State::done, "all of it", -1, true);
    row("interim answers first",
        "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" + length, State::done,
        "hello");
    row("a folded header, HTTP/1.0 kept alive",
        "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nX-Folded: one\r\n two\r\nContent-Length: 2\r\n\r\nok",
        State::done, "ok");
    const QByteArray noContent = "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n";
    row("204, bytes after it", noContent + "hello", State::done, "", noContent.size());
    row("a HEAD request's answer", length, State::done, "", length.size() - 5, false, true);
    row("no reason phrase, the same length twice", "HTTP/1.1 200\r\nContent-Length: 2, 2\r\n\r\nok", State::done,
        "ok");
    row("a length of 0", ok + "Content-Length: 0\r\n\r\n", State::done, "");
    QByteArray large = ok;
    for (int i = 0; large.size() < 250'000; ++i) large += "X-Header-" + QByteArray::number(i) + ": " + QByteArray(80, 'v') + "\r\n";
    row("a head of 250 KB", large + "Content-Length: 2\r\n\r\nok", State::done, "ok");

    row("half a head", ok + "Content-Le", State::head, "");
    row("a head closed before its end", ok + "Content-Length: 5\r\n", State::cut, "", -1, true);
    row("closed short of the length", ok + "Content-Length: 5\r\n\r\nhel", State::cut, "hel", -1, true);
    row("chunks closed before the last", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", State::cut, "hello",
        -1, true);
    row("chunk data longer than its size", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nhello\r\n0\r\n\r\n",
        State::cut, "hel", -2);
    row("a chunk size that does not parse", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n", State::cut, "", -2);
    row("a chunk line that never ends", ok + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray(5000, '1'), State::cut,
        "", ok.size() + 30 + 4096);
    row("a coding not asked for", ok + "Transfer-Encoding: gzip\r\n\r\nxx", State::codingNotAsked, "", -2);

    const State notHttp = State::notHttp;
    // A bare CR hid the header after it from this reader, which other
    // readers take as a line's end: the body ran to the close, and a cut
    // answer read as a whole 200.
    row("a bare CR after the status line", "HTTP/1.1 200 OK\rContent-Length: 10\r\n\r\nabc", notHttp, "", -2, true);
    row("a bare CR hiding the length", ok + "X-A: 1\rContent-Length: 10\r\n\r\nabc", notHttp, "", -2, true);
    row("a bare CR hiding the chunks", ok + "X-A: 1\rTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", notHttp, "", -2,
        true);
    row("an empty length", ok + "Content-Length:\r\n\r\nabc", notHttp, "", -2, true);
    row("a length of blanks", ok + "Content-Length:  \t\r\n\r\nabc", notHttp, "", -2, true);
    row("a length with an empty element", ok + "Content-Length: 3,\r\n\r\nabc", notHttp, "", -2, true);
    row("a NUL in a header's value", ok + "X-A: a" + '\0' + "b\r\nContent-Length: 2\r\n\r\nok", notHttp, "", -2);
    row("a NUL in the reason phrase", QByteArray("HTTP/1.1 200 O") + '\0' + "K\r\nContent-Length: 2\r\n\r\nok", notHttp,
        "", -2);
    const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
    row("interim answers without end", interim.repeated(12'000), notHttp, "", 256 * 1024);
    row("a head that never ends", ok + "X-A: " + QByteArray(300'000, 'v'), notHttp, "", 256 * 1024);
    row("two lengths that differ", ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello", notHttp, "", -2);
    row("a switch of protocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n", notHttp, "");
    row("no HTTP/1 status line", "HTTP/2 200 OK\r\n\r\n", notHttp, "", -2);
  }
  void anAnswerReadsTheSameHoweverItIsSplit() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, headRequest);
    QFETCH(bool, closes);
    QFETCH(int, state);
    QFETCH(QByteArray, body);
    QFETCH(qsizetype, used);
    const Reading whole = readInPieces(answer, headRequest, closes, wholeAt(answer.size()));
    QCOMPARE(int(whole.state), state);
    QCOMPARE(whole.body, body);
    if (used != -2) QCOMPARE(whole.used, used == -1 ? answer.size() : used);
    if (whole.state == State::done) QVERIFY(whole.status >= 200);

    QList<qsizetype> bytes;
    for (qsizetype at = 1; at <= answer.size(); ++at) bytes.append(at);
    const Reading trickled = readInPieces(answer, headRequest, closes, bytes);
    QVERIFY2(trickled == whole, describe(trickled) + " against " + describe(whole));
    // Every split of a small answer; a large one at a stride of prime steps.
    const qsizetype step = answer.size() <= 4096 ? 1 : 997;
    for (qsizetype at = 1; at < answer.size(); at += step) {
      const Reading split = readInPieces(answer, headRequest, closes, {at, answer.size()});
      QVERIFY2(split == whole, "split at " + QByteArray::number(at) + ": " + describe(split) + " against " + describe(whole));
    }
  }

  // Body bytes beyond the room are left for a later call, and taken then.
  void aBodyWaitsForRoom() {
    const QByteArray answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
    Http1Reader reader;
    QByteArray body;
    qsizetype at = reader.read(answer, body, 3);
    QCOMPARE(body, QByteArray("hel"));
    QCOMPARE(reader.state(), State::body);
    at += reader.read(QByteArrayView(answer).sliced(at), body, 8);
    QCOMPARE(body, QByteArray("hello wo"));
    at += reader.read(QByteArrayView(answer).sliced(at), body, 100);
    QCOMPARE(body, QByteArray("hello world"));
    QCOMPARE(reader.state(), State::done);
    QCOMPARE(at, answer.size());
  }
};

TAVREL_TEST_GUILESS_MAIN(Http1ReaderTests)
#include "http1_reader_tests.moc"
