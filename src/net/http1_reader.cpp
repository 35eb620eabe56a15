#include "net/http1_reader.h"

#include <algorithm>
#include <utility>

namespace tavrel {

namespace {

// Past these, a head or a chunk line that has not ended is no HTTP a server
// sends, and waiting for its end would hold any amount of memory. The bound
// of a head counts every head of one answer, so that interim answers
// (100 Continue) do not go on for ever either.
constexpr qsizetype kMostHeadBytes = 256 * 1024;
constexpr qsizetype kMostChunkLineBytes = 4096;
// Fifteen hex digits stay within a signed 64-bit length.
constexpr int kMostChunkSizeDigits = 15;

bool isTokenChar(char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

QByteArrayView trimmedBlanks(QByteArrayView text) {
  while (!text.isEmpty() && isSpaceOrTab(text.front())) text = text.sliced(1);
  while (!text.isEmpty() && isSpaceOrTab(text.back())) text.chop(1);
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A chunk's size line: hex digits, then white space or an extension at most.
qint64 chunkSizeOf(QByteArrayView line) {
  qint64 size = 0;
  int digits = 0;
  qsizetype at = 0;
  for (; at < line.size() && hexValue(line[at]) >= 0; ++at) {
    if (++digits > kMostChunkSizeDigits) return -1;
    size = size * 16 + hexValue(line[at]);
  }
  if (digits == 0) return -1;
  const QByteArrayView rest = trimmedBlanks(line.sliced(at));
  if (!rest.isEmpty() && rest.front() != ';') return -1;
  return size;
}

// The comma-separated elements of every value of `name`, trimmed.
QList<QByteArray> listOf(const QList<QPair<QByteArray, QByteArray>>& headers, QByteArrayView name) {
  QList<QByteArray> out;
  for (const auto& [key, value] : headers) {
    if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) != 0) continue;
    for (const QByteArray& part : value.split(',')) {
      const QByteArray element = part.trimmed();
      if (!element.isEmpty()) out.append(element);
    }
  }
  return out;
}

bool hasToken(const QList<QByteArray>& elements, QByteArrayView token) {
  return std::any_of(elements.cbegin(), elements.cend(), [token](const QByteArray& element) {
    return QByteArrayView(element).compare(token, Qt::CaseInsensitive) == 0;
  });
}

}  // namespace

QByteArray headerNamed(const QList<QPair<QByteArray, QByteArray>>& headers, QByteArrayView name) {
  for (const auto& [key, value] : headers)
    if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

bool isHttpToken(QByteArrayView name) { return !name.isEmpty() && std::all_of(name.begin(), name.end(), isTokenChar); }

qsizetype Http1Reader::read(QByteArrayView in, QByteArray& body, qsizetype room) {
  qsizetype at = 0;
  while (!ended() && at < in.size()) {
    const QByteArrayView rest = in.sliced(at);
    qsizetype used = 0;
    if (_state == State::head) {
      used = _readHead(rest);
    } else if (_framing == Framing::chunked) {
      used = _readChunked(rest, body, room);
    } else {
      used = std::min(rest.size(), std::max<qsizetype>(room - body.size(), 0));
      if (_framing == Framing::length) used = qsizetype(std::min<qint64>(used, _remaining));
      body.append(rest.first(used));
      if (_framing == Framing::length && (_remaining -= used) == 0) _state = State::done;
    }
    if (used == 0) break;
    at += used;
  }
  return at;
}

void Http1Reader::closed() {
  if (_state == State::body && _framing == Framing::untilClose)
    _state = State::done;
  else if (!ended())
    _state = State::cut;
}

// Takes the bytes of the line at the front of `in` into _line, at most
// `most` of them, and says in `used` how many it took. Once the line's end
// (a LF) is taken, _line is the line without it (CRLF or a bare LF) and the
// line is whole.
bool Http1Reader::_takeLine(QByteArrayView in, qsizetype most, qsizetype& used) {
  const QByteArrayView open = in.first(std::min(in.size(), std::max<qsizetype>(most, 0)));
  const qsizetype lf = open.indexOf('\n');
  used = lf < 0 ? open.size() : lf + 1;
  _line.append(open.first(used));
  if (lf < 0) return false;
  _line.chop(_line.endsWith("\r\n") ? 2 : 1);
  return true;
}

qsizetype Http1Reader::_readHead(QByteArrayView in) {
  qsizetype at = 0;
  while (_state == State::head && at < in.size()) {
    const qsizetype most = kMostHeadBytes - _headBytes;
    qsizetype used = 0;
    const bool whole = _takeLine(in.sliced(at), most, used);
    at += used;
    _headBytes += used;
    if (!whole) {
      if (used == most) _state = State::notHttp;
      break;
    }
    const QByteArray line = std::exchange(_line, QByteArray());
    if (!_takeHeadLine(line)) _state = State::notHttp;
  }
  return at;
}

bool Http1Reader::_takeHeadLine(QByteArrayView line) {
  // A CR that ends no line would hide what follows it from a reader that
  // takes it for a line's end, and a NUL ends the text for many: neither is
  // HTTP.
  if (line.contains('\r') || line.contains('\0')) return false;
  if (_status == 0) return _takeStatusLine(line);
  if (line.isEmpty()) {
    // An interim answer (100 Continue, 103 Early Hints) is followed by the real one.
    if (_status >= 100 && _status < 200 && _status != 101) {
      _status = 0;
      _headers.clear();
      return true;
    }
    _frame();
    return true;
  }
  if (isSpaceOrTab(line.front())) {
    // An old folded line continues the header before it.
    if (_headers.isEmpty()) return false;
    _headers.back().second += ' ' + trimmedBlanks(line).toByteArray();
    return true;
  }
  const qsizetype colon = line.indexOf(':');
  if (colon <= 0 || !isHttpToken(line.first(colon))) return false;
  _headers.append({line.first(colon).toByteArray(), trimmedBlanks(line.sliced(colon + 1)).toByteArray()});
  return true;
}

// "HTTP/1.x 200 reason"
bool Http1Reader::_takeStatusLine(QByteArrayView line) {
  if (line.size() < 12 || !line.startsWith("HTTP/1.") || (line[7] != '0' && line[7] != '1') || line[8] != ' ')
    return false;
  for (int i = 9; i < 12; ++i)
    if (line[i] < '0' || line[i] > '9') return false;
  if (line.size() > 12 && line[12] != ' ') return false;
  _http10 = line[7] == '0';
  _status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  return _status >= 100;
}

void Http1Reader::_frame() {
  const QList<QByteArray> connection = listOf(_headers, "Connection");
  _keepAlive = _http10 ? hasToken(connection, "keep-alive") : !hasToken(connection, "close");
  if (_status == 101) {
    // Never asked for: what follows is no HTTP answer.
    _state = State::notHttp;
    return;
  }
  if (_headRequest || _status == 204 || _status == 304) {
    _framing = Framing::none;
    _state = State::done;
    return;
  }
  const QList<QByteArray> codings = listOf(_headers, "Transfer-Encoding");
  if (!codings.isEmpty()) {
    if (codings.size() != 1 || codings.front().compare("chunked", Qt::CaseInsensitive) != 0) {
      _state = State::codingNotAsked;
      return;
    }
    // A length beside the chunks says nothing, and the connection that
    // carried both is not trusted with another request.
    if (!header("Content-Length").isNull()) _keepAlive = false;
    _framing = Framing::chunked;
    _chunk = Chunk::size;
    _state = State::body;
    return;
  }
  // Every element of every length, an empty one included: a length that
  // says nothing is no length, and reading it as none would take a cut body
  // that runs to the close for a whole one.
  QList<QByteArray> lengths;
  for (const auto& [key, value] : _headers)
    if (QByteArrayView(key).compare("Content-Length", Qt::CaseInsensitive) == 0)
      for (const QByteArray& part : value.split(',')) lengths.append(part.trimmed());
  if (!lengths.isEmpty()) {
    const QByteArray& first = lengths.front();
    const bool digits = !first.isEmpty() && first.size() <= 18 && std::all_of(first.begin(), first.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
    if (!digits || std::any_of(lengths.cbegin(), lengths.cend(), [&](const QByteArray& l) { return l != first; })) {
      _state = State::notHttp;
      return;
    }
    _framing = Framing::length;
    _length = _remaining = first.toLongLong();
    _state = _length == 0 ? State::done : State::body;
    return;
  }
  _framing = Framing::untilClose;
  _keepAlive = false;
  _state = State::body;
}

qsizetype Http1Reader::_readChunked(QByteArrayView in, QByteArray& body, qsizetype room) {
  qsizetype at = 0;
  while (_state == State::body && at < in.size()) {
    const QByteArrayView rest = in.sliced(at);
    switch (_chunk) {
      case Chunk::size: {
        const qsizetype most = kMostChunkLineBytes - _line.size();
        qsizetype used = 0;
        const bool whole = _takeLine(rest, most, used);
        at += used;
        if (!whole) {
          if (used == most) _state = State::cut;
          return at;
        }
        const qint64 size = chunkSizeOf(std::exchange(_line, QByteArray()));
        if (size < 0) {
          _state = State::cut;
          return at;
        }
        _remaining = size;
        _chunk = size == 0 ? Chunk::trailers : Chunk::data;
        break;
      }
      case Chunk::data: {
        const qsizetype take = qsizetype(
            std::min<qint64>({qint64(rest.size()), _remaining, qint64(std::max<qsizetype>(room - body.size(), 0))}));
        if (take == 0) return at;
        body.append(rest.first(take));
        at += take;
        if ((_remaining -= take) == 0) {
          _chunk = Chunk::dataEnd;
          _chunkEndCr = false;
        }
        break;
      }
      case Chunk::dataEnd: {
        // The line break after a chunk's data (CRLF or a bare LF), and
        // nothing else; a byte that is neither is not taken.
        const char next = rest.front();
        if (next == '\n') {
          _chunk = Chunk::size;
        } else if (next != '\r' || std::exchange(_chunkEndCr, true)) {
          _state = State::cut;
          return at;
        }
        ++at;
        break;
      }
      case Chunk::trailers: {
        const qsizetype most = kMostHeadBytes - _trailerBytes;
        qsizetype used = 0;
        const bool whole = _takeLine(rest, most, used);
        at += used;
        _trailerBytes += used;
        if (!whole) {
          if (used == most) _state = State::cut;
          return at;
        }
        const QByteArray line = std::exchange(_line, QByteArray());
        if (line.isEmpty())
          _state = State::done;
        else if (line.indexOf(':') <= 0)
          _state = State::cut;
        break;
      }
    }
  }
  return at;
}

}  // namespace tavrel
