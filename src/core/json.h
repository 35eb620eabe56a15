#pragma once
// JSON values keep their key order (record field order drives column order).
#include <nlohmann/json.hpp>
#include <QByteArray>
#include <QString>
#include <stdexcept>
#include <string>

namespace tavrel {

using Json = nlohmann::ordered_json;

// Deepest nesting of objects and lists accepted from outside. Everything
// that walks a document recurses, so a deeper one could overflow the stack
// or blow up into gigabytes of indentation; no org answer comes close.
inline constexpr int kMaxJsonDepth = 200;

// Raised by parseJson for a document nested deeper than kMaxJsonDepth.
class JsonTooDeep : public std::runtime_error {
 public:
  JsonTooDeep() : std::runtime_error("JSON is nested too deeply.") {}
};

// Parses UTF-8 bytes; throws Json::parse_error on invalid input (a number
// past the range of a double included) and JsonTooDeep on nesting deeper
// than kMaxJsonDepth.
Json parseJson(const QByteArray& bytes);
// Parses without throwing; gives a discarded value on failure, too deep
// nesting included.
Json parseJsonOrDiscarded(const QByteArray& bytes);

// A dump that never throws: invalid UTF-8 in org data is replaced.
std::string dumpJson(const Json& value, int indent = -1);

// Compact JSON text as cells and exports write it: the same as dumpJson
// except that numbers use numberText's form.
std::string compactJsonText(const Json& value);
// Indented form of the same (two spaces), used by viewers and JSON exports.
std::string prettyJsonText(const Json& value, int indent = 2);

// The text form of a JSON value as records hold it: a string as itself,
// numbers in numberText's form, booleans as "true"/"false", null as "null",
// objects and lists as compact JSON.
QString jsonValueText(const Json& value);

// Number text: integers plain; reals in the shortest round-trip form with
// ".0" on whole values and the exponent form at magnitudes >= 1e21 and < 1e-6
// ("100.0", "2.5", "1e+21", "1e-7").
std::string numberText(double value);
// Text of a JSON number (integer or real); "" for non-numbers.
std::string numberText(const Json& value);

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline std::string ss(const QString& s) { return s.toStdString(); }

// A count from org data ("totalSize"): fractions are cut toward zero,
// values past the 64-bit range clamp to its largest, negative ones read as 0.
// 0 for anything that is not a number.
qint64 countFromJson(const Json& value);

// Reads a string member; nullopt when missing or not a string.
std::optional<std::string> stringMember(const Json& object, const char* key);

}  // namespace tavrel
