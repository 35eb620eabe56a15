#include "net/gzip_inflater.h"
#include "support/compressible_answers.h"
#include "support/cut_answers.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

namespace {

using Status = GzipInflater::Status;

struct Inflated {
  QByteArray bytes;
  Status status = Status::ok;
  bool ended = false;

  bool operator==(const Inflated&) const = default;
};

// Feeds `compressed` in pieces that end at each of `cuts`, inflating each
// piece `room` bytes at a time until it is used up; no call makes more than
// its room.
Inflated inflateInPieces(const QByteArray& compressed, const QList<qsizetype>& cuts, qsizetype room) {
  GzipInflater inflater;
  Inflated out;
  qsizetype from = 0;
  for (qsizetype cut : cuts) {
    inflater.feed(compressed.mid(from, cut - from));
    from = cut;
    while (inflater.hasInput() && out.status == Status::ok) {
      const qsizetype before = out.bytes.size();
      out.status = inflater.inflate(out.bytes, room);
      if (out.bytes.size() - before > room) {
        QTest::qFail("an inflate made more than its room", __FILE__, __LINE__);
        return out;
      }
    }
  }
  out.ended = inflater.ended();
  return out;
}

}  // namespace

class GzipInflaterTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A stream inflates the same whole, split at any one byte, and fed a byte
  // at a time into a small room; it ends only where a whole member ends.
  void aStreamInflatesTheSameHoweverItIsSplit_data() {
    QTest::addColumn<QByteArray>("compressed");
    QTest::addColumn<QByteArray>("inflated");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<bool>("ended");
    const QByteArray text = QByteArray("hello, gzip world\n").repeated(40);
    const QByteArray gz = gzipped(text);
    QByteArray badCrc = gz;
    badCrc[badCrc.size() - 8] = char(badCrc[badCrc.size() - 8] ^ 1);
    QByteArray badLength = gz;
    badLength[badLength.size() - 1] = char(badLength[badLength.size() - 1] ^ 1);
    QTest::newRow("one member") << gz << text << false << true;
    QTest::newRow("two members") << gz + gzipped("again") << text + "again" << false << true;
    QTest::newRow("a member of nothing") << gzipped("") << QByteArray() << false << true;
    QTest::newRow("cut before its trailer") << gz.first(gz.size() - 4) << text << false << false;
    QTest::newRow("nothing") << QByteArray() << QByteArray() << false << false;
    QTest::newRow("a failed CRC") << badCrc << text << true << false;
    QTest::newRow("a wrong length") << badLength << text << true << false;
    QTest::newRow("bytes after a member") << gz + "trailing junk" << text << true << false;
    QTest::newRow("a zlib stream") << qCompress(text).mid(4) << QByteArray() << true << false;
  }
  void aStreamInflatesTheSameHoweverItIsSplit() {
    QFETCH(QByteArray, compressed);
    QFETCH(QByteArray, inflated);
    QFETCH(bool, damaged);
    QFETCH(bool, ended);
    const Inflated whole = inflateInPieces(compressed, {compressed.size()}, 1 << 20);
    QCOMPARE(whole.bytes.size(), inflated.size());
    QVERIFY(whole.bytes == inflated);
    QCOMPARE(whole.status == Status::damaged, damaged);
    QCOMPARE(whole.ended, ended);

    QList<qsizetype> bytes;
    for (qsizetype at = 1; at <= compressed.size(); ++at) bytes.append(at);
    QVERIFY(inflateInPieces(compressed, bytes, 7) == whole);
    for (qsizetype at = 1; at < compressed.size(); ++at)
      QVERIFY2(inflateInPieces(compressed, {at, compressed.size()}, 4096) == whole,
               qPrintable(QStringLiteral("split at %1").arg(at)));
  }

  // However far a stream inflates, it is taken whole a bounded piece at a
  // time: how much may be held is for its reader to say, not its ratio.
  void aBombInflatesWholeInBoundedPieces() {
    constexpr qsizetype kRoom = 1 << 20;
    const QByteArray bomb = gzippedZeros(256);
    GzipInflater inflater;
    inflater.feed(bomb);
    QByteArray piece;
    qint64 total = 0;
    while (inflater.hasInput()) {
      piece.resize(0);
      QVERIFY(inflater.inflate(piece, kRoom) == Status::ok);
      QVERIFY(piece.size() <= kRoom);
      QCOMPARE(piece.count('\0'), piece.size());
      total += piece.size();
    }
    QCOMPARE(total, 256LL << 20);
    QVERIFY(total > 250 * bomb.size());
    QVERIFY(inflater.ended());
  }
};

TAVREL_TEST_GUILESS_MAIN(GzipInflaterTests)
#include "gzip_inflater_tests.moc"
