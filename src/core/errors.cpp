/*
 * Turns caught exceptions into the text a screen shows.
 */
#include "core/errors.h"

#include <nlohmann/json.hpp>

namespace tavrel {

QString errorText(const std::exception& error) {
  if (auto* state = dynamic_cast<const StateError*>(&error))
    return QStringLiteral("Bad state: ") + state->message();
  return QString::fromStdString(error.what());
}

QString errorText(std::exception_ptr error) {
  try {
    // A null pointer skips the rethrow and, like any exception not derived from std::exception,
    // gives "Unknown error".
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return errorText(e);
  } catch (...) {
  }
  return QStringLiteral("Unknown error");
}

QString currentErrorText() { return errorText(std::current_exception()); }

}  // namespace tavrel
