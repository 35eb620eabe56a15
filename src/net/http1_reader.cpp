#include "net/http1_reader.h"

#include <algorithm>

namespace tavrel {

namespace {

// Past these, a head or a chunk line that has not ended is no HTTP a server
// sends, and waiting for its end would hold any amount of memory.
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

// The line at the front of `in` without its end (CRLF, or a bare LF), and
// the bytes it took with its end; -1 while its end has not come.
qsizetype lineAtFront(QByteArrayView in, QByteArrayView& line) {
  const qsizetype lf = in.indexOf('\n');
  if (lf < 0) return -1;
  line = in.first(lf);
  if (line.endsWith('\r')) line.chop(1);
  return lf + 1;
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

qsizetype Http1Reader::read(QByteArrayView in, QByteArray& body, qsizetype room) {
  qsizetype at = 0;
  while (!ended()) {
    const QByteArrayView rest = in.sliced(at);
    if (_state == State::head) {
      const qsizetype used = _readHead(rest);
      if (used == 0) break;
      at += used;
      continue;
    }
    if (_framing == Framing::chunked) {
      const qsizetype used = _readChunked(rest, body, room);
      if (used == 0) break;
      at += used;
      continue;
    }
    qsizetype take = std::min(rest.size(), std::max<qsizetype>(room - body.size(), 0));
    if (_framing == Framing::length) take = qsizetype(std::min<qint64>(take, _remaining));
    if (take == 0) break;
    body.append(rest.first(take));
    at += take;
    if (_framing == Framing::length && (_remaining -= take) == 0) _state = State::done;
  }
  return at;
}

void Http1Reader::closed() {
  if (_state == State::body && _framing == Framing::untilClose)
    _state = State::done;
  else if (!ended())
    _state = State::cut;
}

qsizetype Http1Reader::_readHead(QByteArrayView in) {
  // The head ends at its first empty line.
  qsizetype at = 0;
  for (;;) {
    QByteArrayView line;
    const qsizetype used = lineAtFront(in.sliced(at), line);
    if (used < 0) {
      if (in.size() > kMostHeadBytes) _state = State::notHttp;
      return 0;
    }
    at += used;
    if (line.isEmpty()) break;
    if (at > kMostHeadBytes) {
      _state = State::notHttp;
      return 0;
    }
  }
  if (!_takeHead(in.first(at))) {
    _state = State::notHttp;
    return 0;
  }
  // An interim answer (100 Continue, 103 Early Hints) is followed by the real one.
  if (_status >= 100 && _status < 200 && _status != 101) {
    _status = 0;
    _headers.clear();
    return at;
  }
  _frame();
  return at;
}

bool Http1Reader::_takeHead(QByteArrayView head) {
  QByteArrayView line;
  qsizetype at = lineAtFront(head, line);
  // "HTTP/1.x 200 reason"
  if (line.size() < 12 || !line.startsWith("HTTP/1.") || (line[7] != '0' && line[7] != '1') || line[8] != ' ')
    return false;
  for (int i = 9; i < 12; ++i)
    if (line[i] < '0' || line[i] > '9') return false;
  if (line.size() > 12 && line[12] != ' ') return false;
  _http10 = line[7] == '0';
  _status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  if (_status < 100) return false;
  _headers.clear();
  for (qsizetype used; (used = lineAtFront(head.sliced(at), line)) > 0 && !line.isEmpty(); at += used) {
    if (isSpaceOrTab(line.front())) {
      // An old folded line continues the header before it.
      if (_headers.isEmpty()) return false;
      _headers.back().second += ' ' + trimmedBlanks(line).toByteArray();
      continue;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return false;
    const QByteArrayView name = line.first(colon);
    if (!std::all_of(name.begin(), name.end(), isTokenChar)) return false;
    _headers.append({name.toByteArray(), trimmedBlanks(line.sliced(colon + 1)).toByteArray()});
  }
  return true;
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
  const QList<QByteArray> lengths = listOf(_headers, "Content-Length");
  if (!lengths.isEmpty()) {
    const QByteArray& first = lengths.front();
    const bool digits = first.size() <= 18 && std::all_of(first.begin(), first.end(), [](char c) {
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
    QByteArrayView line;
    switch (_chunk) {
      case Chunk::size: {
        const qsizetype used = lineAtFront(rest, line);
        if (used < 0) {
          if (rest.size() > kMostChunkLineBytes) _state = State::cut;
          return at;
        }
        const qint64 size = chunkSizeOf(line);
        if (size < 0) {
          _state = State::cut;
          return at;
        }
        at += used;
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
        if ((_remaining -= take) == 0) _chunk = Chunk::dataEnd;
        break;
      }
      case Chunk::dataEnd: {
        // The line break after a chunk's data, and nothing else.
        const qsizetype used = lineAtFront(rest.first(std::min<qsizetype>(rest.size(), 2)), line);
        if (used < 0) {
          if (rest.size() >= 2 || rest.front() != '\r') _state = State::cut;
          return at;
        }
        if (!line.isEmpty()) {
          _state = State::cut;
          return at;
        }
        at += used;
        _chunk = Chunk::size;
        break;
      }
      case Chunk::trailers: {
        const qsizetype used = lineAtFront(rest, line);
        if (used < 0) {
          if (_trailerBytes + rest.size() > kMostHeadBytes) _state = State::cut;
          return at;
        }
        at += used;
        _trailerBytes += used;
        if (line.isEmpty())
          _state = State::done;
        else if (line.indexOf(':') <= 0 || _trailerBytes > kMostHeadBytes)
          _state = State::cut;
        break;
      }
    }
  }
  return at;
}

}  // namespace tavrel
