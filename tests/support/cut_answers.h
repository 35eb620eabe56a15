#pragma once
// Answers that end before they are whole, as a failing network or a hostile
// server gives them. Each must fail its request, whatever its status, even
// where the part that came looks like a whole answer.
#include "support/fake_org.h"

#include <QByteArray>
#include <QList>

#include <zlib.h>

namespace tavrel::test {

// `bytes` as one gzip member, as a server sends it under Content-Encoding gzip.
inline QByteArray gzipped(const QByteArray& bytes) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  QByteArray out(qsizetype(deflateBound(&z, uLong(bytes.size()))), Qt::Uninitialized);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
  z.avail_in = uInt(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(qsizetype(z.total_out));
  deflateEnd(&z);
  return out;
}

// `whole` with its body gzipped, the Content-Length the compressed one's.
inline FakeResponse gzipAnswer(const FakeResponse& whole) {
  FakeResponse out = whole;
  out.body = gzipped(whole.body);
  out.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
  return out;
}

struct CutAnswer {
  const char* name;
  FakeResponse response;
  // The request's failure after "<operation> failed: ".
  const char* failure = "the connection closed before the whole answer arrived.";
};

// `whole` reset at 30 % of its body, closed one byte short of its length;
// gzipped and closed or reset at 30 % of the compressed body, or sent whole
// with a stream that stops at 60 %.
inline QList<CutAnswer> cutAnswers(const FakeResponse& whole) {
  const FakeResponse gzip = gzipAnswer(whole);
  FakeResponse stopped = gzip;
  stopped.body = gzip.body.left(gzip.body.size() * 6 / 10);
  return {
      {"reset at 30 %", whole.cut(FakeResponse::Ending::reset, whole.body.size() * 3 / 10)},
      {"closed short of its length", whole.cut(FakeResponse::Ending::closed, whole.body.size() - 1)},
      {"gzip closed at 30 %", gzip.cut(FakeResponse::Ending::closed, gzip.body.size() * 3 / 10)},
      {"gzip reset at 30 %", gzip.cut(FakeResponse::Ending::reset, gzip.body.size() * 3 / 10)},
      {"gzip stream stopping at 60 %, sent whole", stopped},
  };
}

}  // namespace tavrel::test
