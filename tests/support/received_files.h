#pragma once
// Result files made from bytes, as a download would have left them.
#include "core/received_file.h"

#include <QByteArray>
#include <QIODevice>
#include <optional>

namespace tavrel::test {

inline ReceivedFile receivedFile(const QByteArray& bytes) {
  ReceivedFile file = ReceivedFile::create();
  file.sink()->write(bytes);
  return file;
}

inline std::optional<ReceivedFile> receivedFile(const std::optional<QByteArray>& bytes) {
  if (!bytes) return std::nullopt;
  return receivedFile(*bytes);
}

}  // namespace tavrel::test
