/*
 * Serves one body as a plain copy and a gzip copy, and reads uploads, over HTTP and over TLS on
 * two loopback ports. The constructor loads the certificate and key into one TLS context, opens
 * both listeners and starts a detached accepting thread for each, which starts a detached thread
 * for each connection running serveConnection. A connection reads request heads up to the blank
 * line and answers GET /plain, GET /gzip, PUT or POST /upload (with the body's size and CRC-32) or
 * a 404, until the peer closes or a write fails. Connection threads point into the Files held in
 * State, which they only read.
 */
#include "transfer_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

namespace {

// What one write hands the connection, and what one read takes at most.
constexpr size_t kServePieceBytes = 1 << 20;

struct Files {
  QByteArray plain;
  QByteArray gzip;
};

// One connection, plain or over TLS, read and written whole or not at all.
struct Stream {
  int fd = -1;
  SSL* ssl = nullptr;

  ~Stream() {
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    ::close(fd);
  }
  // Bytes read into `to`; 0 once the peer closed or failed.
  size_t read(char* to, size_t most) {
    // SSL_read_ex gives 1 only on success; a clean close and an error both come back as 0, so
    // callers cannot tell them apart.
    if (ssl) {
      size_t got = 0;
      return SSL_read_ex(ssl, to, most, &got) == 1 ? got : 0;
    }
    for (;;) {
      // recv returns 0 on the peer's close; only EINTR is retried.
      const ssize_t got = ::recv(fd, to, most, 0);
      if (got >= 0) return size_t(got);
      if (errno != EINTR) return 0;
    }
  }
  bool write(const char* from, size_t size) {
    while (size > 0) {
      // Pieces of at most 1 MiB; a short send advances `from` and loops, so a 2.5 MiB body goes as
      // at least three writes.
      const size_t piece = std::min(size, kServePieceBytes);
      size_t sent = 0;
      if (ssl) {
        if (SSL_write_ex(ssl, from, piece, &sent) != 1) return false;
      } else {
        // MSG_NOSIGNAL turns a closed peer into a failed send rather than a signal.
        const ssize_t n = ::send(fd, from, piece, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent = size_t(n);
      }
      from += sent;
      size -= sent;
    }
    return true;
  }
};

std::string headerOf(const std::string& head, const char* name) {
  const size_t length = std::strlen(name);
  // Starts after the first CRLF, so the request line is never taken for a header; it stops at the
  // head's final CRLF.
  for (size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size(); at = head.find("\r\n", at + 2)) {
    const size_t line = at + 2;
    // The name matches without regard to case and must be followed directly by a colon, so
    // "Content-Length-X:" is not taken. For "Content-Length:  42", the value is "42". A missing
    // header gives an empty string.
    if (head.size() - line > length && strncasecmp(head.c_str() + line, name, length) == 0 && head[line + length] == ':') {
      const size_t end = head.find("\r\n", line);
      std::string value = head.substr(line + length + 1, end == std::string::npos ? std::string::npos : end - line - length - 1);
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
  }
  return {};
}

bool answer(Stream& s, const char* status, const char* headers, const char* body, size_t size) {
  char head[512];
  // Content-Length is always the body's size, so the client knows where the answer ends on a kept
  // connection.
  const int n = std::snprintf(head, sizeof head, "HTTP/1.1 %s\r\n%sContent-Length: %zu\r\n\r\n", status, headers, size);
  return s.write(head, size_t(n)) && s.write(body, size);
}

// Every request of one connection, one after another, until it closes.
void serveConnection(int fd, SSL_CTX* tls, const Files* files) {
  Stream s;
  s.fd = fd;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (tls) {
    s.ssl = SSL_new(tls);
    SSL_set_fd(s.ssl, fd);
    // A failed handshake prints OpenSSL's errors and drops only this connection.
    if (SSL_accept(s.ssl) != 1) {
      ERR_print_errors_fp(stderr);
      return;
    }
  }
  std::vector<char> buffer(kServePieceBytes);
  std::string pending;
  for (;;) {
    size_t end;
    // Reads until the blank line; `pending` may then hold bytes past it, the next request or the
    // start of an upload body.
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      const size_t got = s.read(buffer.data(), buffer.size());
      if (got == 0) return;
      pending.append(buffer.data(), got);
    }
    // The head keeps its last header's CRLF so headerOf finds that line's end; the erase also
    // drops the blank line.
    const std::string head = pending.substr(0, end + 2);
    pending.erase(0, end + 4);
    const size_t firstSpace = head.find(' ');
    const std::string method = head.substr(0, firstSpace);
    const std::string path = head.substr(firstSpace + 1, head.find(' ', firstSpace + 1) - firstSpace - 1);
    bool ok = true;
    if (method == "GET" && path == "/plain") {
      ok = answer(s, "200 OK", "Content-Type: text/csv\r\n", files->plain.constData(), size_t(files->plain.size()));
    } else if (method == "GET" && path == "/gzip") {
      ok = answer(s, "200 OK", "Content-Type: text/csv\r\nContent-Encoding: gzip\r\n", files->gzip.constData(),
                  size_t(files->gzip.size()));
    } else if ((method == "PUT" || method == "POST") && path == "/upload") {
      // The "0" prefix makes a missing Content-Length read as 0 instead of making stoll throw;
      // "42" becomes "042", still 42.
      long long left = std::stoll("0" + headerOf(head, "Content-Length"));
      uLong crc = crc32(0, nullptr, 0);
      const long long total = left;
      // The body's first bytes may have come with the head.
      const size_t early = std::min<size_t>(pending.size(), size_t(left));
      crc = crc32(crc, reinterpret_cast<const Bytef*>(pending.data()), uInt(early));
      pending.erase(0, early);
      left -= (long long)early;
      while (left > 0) {
        // Asks for no more than is left, so bytes of a following request stay unread.
        const size_t got = s.read(buffer.data(), std::min<size_t>(buffer.size(), size_t(left)));
        if (got == 0) return;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), uInt(got));
        left -= (long long)got;
      }
      char said[64];
      // Size in decimal and CRC in hex, the form uploadIdentity builds for the comparison.
      const int n = std::snprintf(said, sizeof said, "%lld %lx", total, static_cast<unsigned long>(crc));
      ok = answer(s, "201 Created", "Content-Type: text/plain\r\n", said, size_t(n));
    } else {
      ok = answer(s, "404 Not Found", "Content-Type: text/plain\r\n", "no such file", 12);
    }
    if (!ok) return;
  }
}

// The port is left 0, so the kernel picks a free one; getsockname reads it back. Any failure ends
// the process.
int listenOnLoopback(quint16& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    std::perror("the transfer server cannot listen on loopback");
    std::exit(1);
  }
  port = ntohs(at.sin_port);
  return fd;
}

}  // namespace

struct TransferServer::State {
  Files files;
  SSL_CTX* tls = nullptr;
  int http = -1, https = -1;
  quint16 httpPort = 0, httpsPort = 0;
};

TransferServer::TransferServer(QByteArray plain, QByteArray gzip, const QByteArray& certificate, const QByteArray& key)
    : _state(std::make_unique<State>()) {
  // SSL writes go through the plain socket without MSG_NOSIGNAL, so a closed peer would otherwise
  // raise SIGPIPE and end the server.
  std::signal(SIGPIPE, SIG_IGN);
  _state->files = {std::move(plain), std::move(gzip)};
  SSL_CTX* tls = SSL_CTX_new(TLS_server_method());
  BIO* certificateIn = BIO_new_mem_buf(certificate.constData(), int(certificate.size()));
  BIO* keyIn = BIO_new_mem_buf(key.constData(), int(key.size()));
  X509* x509 = PEM_read_bio_X509(certificateIn, nullptr, nullptr, nullptr);
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(keyIn, nullptr, nullptr, nullptr);
  if (!x509 || !pkey || SSL_CTX_use_certificate(tls, x509) != 1 || SSL_CTX_use_PrivateKey(tls, pkey) != 1) {
    ERR_print_errors_fp(stderr);
    std::exit(1);
  }
  // The context holds its own references to the certificate and key, so the parsed copies and the
  // buffers can go.
  X509_free(x509);
  EVP_PKEY_free(pkey);
  BIO_free(certificateIn);
  BIO_free(keyIn);
  // Several records a read, not two reads a record.
  SSL_CTX_set_read_ahead(tls, 1);
  // A 256 KiB read buffer lets read-ahead take several TLS records in one read.
  SSL_CTX_set_default_read_buffer_len(tls, 256 << 10);
  _state->tls = tls;
  _state->http = listenOnLoopback(_state->httpPort);
  _state->https = listenOnLoopback(_state->httpsPort);
  // A null context marks the plain HTTP listener.
  for (const auto& [listener, context] : {std::pair{_state->http, static_cast<SSL_CTX*>(nullptr)},
                                          std::pair{_state->https, tls}}) {
    std::thread([listener = listener, context = context, files = &_state->files] {
      for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
          // Only EINTR and ECONNABORTED are retried; any other error ends that listener's
          // accepting thread.
          if (errno == EINTR || errno == ECONNABORTED) continue;
          return;
        }
        std::thread(serveConnection, fd, context, files).detach();
      }
    }).detach();
  }
}

// The process ends with the server: its threads go with it.
TransferServer::~TransferServer() = default;

QString TransferServer::urls() const {
  // Two URLs separated by one space, plain first; the caller splits them on the space.
  return QStringLiteral("http://127.0.0.1:%1 https://127.0.0.1:%2").arg(_state->httpPort).arg(_state->httpsPort);
}
