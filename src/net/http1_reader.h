#pragma once
// An HTTP/1.1 answer read from the bytes of its connection, strictly: the
// status line, the headers, and the body by the framing they give (a
// length, chunks, or the connection's close). Framing that does not parse
// breaks the answer; it is never taken for its end, since a chunk size that
// is no number read as the last chunk ends a cut answer as if it were whole.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

namespace tavrel {

// The value of the first header called `name`, in any case; null when none is.
QByteArray headerNamed(const QList<QPair<QByteArray, QByteArray>>& headers, QByteArrayView name);
// Whether `name` is an HTTP token: what a header's name and a method are made of.
bool isHttpToken(QByteArrayView name);

class Http1Reader {
 public:
  enum class State {
    head,     // the status line and headers are not all there yet
    body,     // the body is on its way
    done,     // the whole answer is read
    cut,      // the connection ended before the answer did, or its framing does not parse
    notHttp,  // the status line or a header does not parse
    codingNotAsked,  // a transfer coding other than chunked
  };
  enum class Framing { none, length, chunked, untilClose };

  // A HEAD request's answer has headers alone, whatever they say.
  explicit Http1Reader(bool headRequest = false) : _headRequest(headRequest) {}

  // Reads what it can from the front of `in`, body bytes appended to `body`
  // while it holds fewer than `room`; returns how many bytes of `in` it used.
  // A part of the head or of a chunk's line is kept, so that every byte is
  // looked at once however the answer is split: only body bytes without
  // room are left. The bytes it left belong to a later call, or after the
  // answer's end, to no answer of this one.
  qsizetype read(QByteArrayView in, QByteArray& body, qsizetype room);
  // The connection ended: a body that runs until the close is whole now;
  // an answer in any other state short of its end is cut.
  void closed();

  State state() const { return _state; }
  bool ended() const { return _state != State::head && _state != State::body; }
  int status() const { return _status; }
  const QList<QPair<QByteArray, QByteArray>>& headers() const { return _headers; }
  QByteArray header(QByteArrayView name) const { return headerNamed(_headers, name); }
  Framing framing() const { return _framing; }
  // The length the answer gave, or -1.
  qint64 contentLength() const { return _framing == Framing::length ? _length : -1; }
  // Whether the connection may carry another request once this answer is done.
  bool keepsAlive() const { return _keepAlive; }

 private:
  enum class Chunk { size, data, dataEnd, trailers };
  bool _takeLine(QByteArrayView in, qsizetype most, qsizetype& used);
  qsizetype _readHead(QByteArrayView in);
  bool _takeHeadLine(QByteArrayView line);
  bool _takeStatusLine(QByteArrayView line);
  void _frame();
  qsizetype _readChunked(QByteArrayView in, QByteArray& body, qsizetype room);

  bool _headRequest;
  State _state = State::head;
  int _status = 0;
  bool _http10 = false;
  QList<QPair<QByteArray, QByteArray>> _headers;
  Framing _framing = Framing::none;
  bool _keepAlive = false;
  qint64 _length = 0;     // the body's length, for Framing::length
  qint64 _remaining = 0;  // of the body's length, or of the current chunk
  Chunk _chunk = Chunk::size;
  bool _chunkEndCr = false;  // the CR of the line break after a chunk's data came
  QByteArray _line;          // the line being read: of the head, a chunk's size or a trailer
  qsizetype _headBytes = 0;  // of every head of this answer, interim ones included
  qsizetype _trailerBytes = 0;
};

}  // namespace tavrel
