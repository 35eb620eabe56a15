#include "net/gzip_inflater.h"

#include <algorithm>
#include <limits>

#include <zlib.h>

namespace tavrel {

struct GzipInflater::Stream {
  z_stream z{};
  bool open = false;
};

GzipInflater::GzipInflater() : _stream(std::make_unique<Stream>()) {
  // 16 + the largest window: the gzip wrapper alone, with its checks; a bare
  // deflate or zlib stream is no gzip body.
  _stream->open = inflateInit2(&_stream->z, 16 + MAX_WBITS) == Z_OK;
  if (!_stream->open) _status = Status::damaged;
}

GzipInflater::~GzipInflater() {
  if (_stream->open) inflateEnd(&_stream->z);
}

void GzipInflater::feed(QByteArray compressed) {
  if (compressed.isEmpty()) return;
  if (hasInput()) {
    _input.append(compressed);
    return;
  }
  _input = std::move(compressed);
  _used = 0;
}

GzipInflater::Status GzipInflater::inflate(QByteArray& out, qsizetype room) {
  if (_status != Status::ok || room <= 0 || !hasInput()) return _status;
  z_stream& z = _stream->z;
  const qsizetype start = out.size();
  out.resize(start + room);
  qsizetype produced = 0;
  // One piece of zlib's at a time: its counts are 32 bits wide.
  constexpr qsizetype kMostAtOnce = std::numeric_limits<uInt>::max() / 2;
  while (produced < room && hasInput()) {
    if (_memberEnded) {
      // Another member follows (concatenated gzip files are one body); bytes
      // that start none fail its header check.
      inflateReset(&z);
      _memberEnded = false;
    }
    const qsizetype in = std::min(_input.size() - _used, kMostAtOnce);
    const qsizetype space = std::min(room - produced, kMostAtOnce);
    z.next_in = reinterpret_cast<Bytef*>(_input.data() + _used);
    z.avail_in = uInt(in);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + start + produced);
    z.avail_out = uInt(space);
    const int result = ::inflate(&z, Z_NO_FLUSH);
    const qsizetype used = in - qsizetype(z.avail_in);
    const qsizetype made = space - qsizetype(z.avail_out);
    _used += used;
    produced += made;
    if (result == Z_STREAM_END) {
      _memberEnded = true;
    } else if (result != Z_OK) {
      // Z_BUF_ERROR with room and input on both sides, a failed check, a
      // broken stream: none of them gets whole by waiting.
      _status = Status::damaged;
      break;
    }
  }
  out.resize(start + produced);
  if (!hasInput()) {
    _input = QByteArray();
    _used = 0;
  }
  return _status;
}

bool GzipInflater::ended() const { return _status == Status::ok && !hasInput() && _memberEnded; }

}  // namespace tavrel
