#pragma once
#include <QString>
#include <exception>
#include <stdexcept>
#include <string>

namespace tavrel {

// An error the system raises itself; what() is the bare, user-readable message.
class StateError : public std::runtime_error {
 public:
  explicit StateError(const std::string& message) : std::runtime_error(message) {}
  explicit StateError(const char* message) : std::runtime_error(message) {}
  explicit StateError(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromStdString(what()); }
};

// A failure of the platform (network, files); rendered with its own text.
class PlatformError : public std::runtime_error {
 public:
  explicit PlatformError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// The text a screen shows for a caught error: "Bad state: " + message for
// StateError, the platform's own text for everything else.
QString errorText(const std::exception& error);
QString errorText(std::exception_ptr error);
// For use inside a catch block.
QString currentErrorText();

}  // namespace tavrel
