#pragma once
// A gzip body inflated as it arrives, a bounded piece at a time, and checked
// as a whole: it is whole only once its last member has ended with its
// CRC-32 and length matching, and nothing but whole members came before.
// Each call inflates at most the room it is given, so that a few compressed
// bytes never become megabytes in one go; how much a body may inflate to in
// all is its reader's to bound, never its ratio: a file of rows that share
// one text compresses far past any ratio a rule would allow.
#include <QByteArray>

#include <memory>

namespace tavrel {

class GzipInflater {
 public:
  enum class Status {
    ok,
    damaged,  // not a gzip stream, a failed check, or bytes after a member that start no other
  };

  GzipInflater();
  ~GzipInflater();
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  // The next compressed bytes, once the ones before are used up.
  void feed(QByteArray compressed);
  bool hasInput() const { return _used < _input.size(); }
  // Appends at most `room` inflated bytes to `out`. Once a status other
  // than ok has come, it stays.
  Status inflate(QByteArray& out, qsizetype room);
  // Whether what was fed ends where a member ends, nothing of it left to
  // inflate. Nothing fed is no gzip body: every one holds a member.
  bool ended() const;

 private:
  struct Stream;
  std::unique_ptr<Stream> _stream;
  QByteArray _input;
  qsizetype _used = 0;
  bool _memberEnded = false;
  Status _status = Status::ok;
};

}  // namespace tavrel
