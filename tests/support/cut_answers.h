#pragma once
// Answers that end before they are whole, as a failing network or a hostile
// server gives them. Each must fail its request, whatever its status, even
// where the part that came looks like a whole answer.
#include "support/fake_org.h"

#include <QByteArray>
#include <QList>

namespace tavrel::test {

// `bytes` as a zlib stream, which a client reads under Content-Encoding gzip
// (zlib's inflate takes both headers there).
inline QByteArray zlibStream(const QByteArray& bytes) { return qCompress(bytes, 9).mid(4); }

// `whole` compressed, with 32 MiB of spaces after its body: past 10 MiB at a
// ratio of a thousand, where Qt stops inflating (its decompression-bomb check).
inline FakeResponse inflatingPastTheCheck(const FakeResponse& whole) {
  FakeResponse out = whole;
  out.body = zlibStream(whole.body + QByteArray(32 << 20, ' '));
  out.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
  return out;
}

struct CutAnswer {
  const char* name;
  FakeResponse response;
};

// `whole` reset at 30 % of its body, closed one byte short of its length, and
// sent compressed past the inflate check.
inline QList<CutAnswer> cutAnswers(const FakeResponse& whole) {
  return {
      {"reset at 30 %", whole.cut(FakeResponse::Ending::reset, whole.body.size() * 3 / 10)},
      {"closed short of its length", whole.cut(FakeResponse::Ending::closed, whole.body.size() - 1)},
      {"gzip past the inflate check", inflatingPastTheCheck(whole)},
  };
}

}  // namespace tavrel::test
