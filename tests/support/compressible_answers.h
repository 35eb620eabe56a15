#pragma once
// Answers that compress far past what a ratio rule would allow, as the org
// sends them, and a gzip stream of zeros of any size made without holding
// it. Shared by the client's tests and the import's.
#include <QByteArray>
#include <QtEndian>

#include <zlib.h>

namespace tavrel::test {

// A Bulk failed-results file whose rows all failed for the same reason, the
// fields the org echoes back the same or empty but for each row's own id.
inline QByteArray failedResultsOfOneError(int rows) {
  QByteArray out = "\"sf__Id\",\"sf__Error\",External_Id__c,Type,Industry,BillingCountry,Description,Phone,Website\n";
  for (int i = 0; i < rows; ++i)
    out += "\"\",\"FIELD_CUSTOM_VALIDATION_EXCEPTION:Enter a billing postal code of five digits before the account is "
           "saved.:BillingPostalCode --\",E-" +
           QByteArray::number(i) + ",Prospect,Technology,United States,Imported from the spring campaign list,,\n";
  return out;
}

// A query page of `records` records of a wide object, most of its fields null.
inline QByteArray pageOfEmptyFields(int records, int fields) {
  QByteArray out = "{\"totalSize\":" + QByteArray::number(records) + ",\"done\":true,\"records\":[";
  for (int r = 0; r < records; ++r) {
    if (r > 0) out += ',';
    out += "{\"attributes\":{\"type\":\"Wide__c\",\"url\":\"/services/data/v60.0/sobjects/Wide__c/a00" +
           QByteArray::number(r).rightJustified(12, '0') + "AAA\"},\"Id\":\"a00" +
           QByteArray::number(r).rightJustified(12, '0') + "AAA\"";
    for (int f = 0; f < fields; ++f) out += ",\"Field_" + QByteArray::number(f) + "__c\":null";
    out += '}';
  }
  return out + "]}";
}

// A gzip stream of `mebibytes` MiB of zeros. After a full flush deflate
// starts afresh, so every further MiB of zeros compresses to the same bytes:
// those are repeated, and the trailer is written from the CRC of the whole.
inline QByteArray gzippedZeros(int mebibytes) {
  constexpr uInt kMiB = 1u << 20;
  const QByteArray zeros(kMiB, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  const auto deflated = [&z](const QByteArray& in, int flush) {
    QByteArray out(qsizetype(deflateBound(&z, uLong(in.size()))) + 64, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, flush);
    out.resize(out.size() - qsizetype(z.avail_out));
    return out;
  };
  QByteArray out = deflated(zeros, Z_FULL_FLUSH);
  const QByteArray again = deflated(zeros, Z_FULL_FLUSH);
  QByteArray last = deflated(QByteArray(), Z_FINISH);
  deflateEnd(&z);
  last.chop(8);  // the trailer of the two MiB deflated so far
  const uLong crcOfOne = crc32(0, reinterpret_cast<const Bytef*>(zeros.constData()), kMiB);
  uLong crc = crcOfOne;
  out.reserve(out.size() + again.size() * (mebibytes - 1) + last.size() + 8);
  for (int i = 1; i < mebibytes; ++i) {
    out += again;
    crc = crc32_combine(crc, crcOfOne, kMiB);
  }
  out += last;
  char trailer[8];
  qToLittleEndian(quint32(crc), trailer);
  qToLittleEndian(quint32(quint64(mebibytes) * kMiB), trailer + 4);
  return out + QByteArray(trailer, 8);
}

}  // namespace tavrel::test
