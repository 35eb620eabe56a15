/*
 * Turns bytes into Json values and Json values back into text. Parsing sends the parser's events
 * through parseJsonEvents into a JsonDocumentBuilder, which keeps one Frame for each open
 * container on a stack indexed by _depth. Each value goes through put into the innermost frame, or
 * becomes the root when no container is open. Closing a container turns its frame into a Json and
 * puts that into the frame below. The compact, pretty and append writers share one recursive walk,
 * writeCompact, with numberText giving reals their form; the remaining helpers read counts and
 * strings from parsed data.
 */
#include "core/json.h"
#include "core/json_writer.h"

#include "core/json_document_builder.h"
#include "core/json_events.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tavrel {

// A negative limit reads as 0, which refuses every container but still accepts a lone scalar as
// the document.
JsonDocumentBuilder::JsonDocumentBuilder(bool throwOnError, int depthLimit)
    : _throwOnError(throwOnError), _depthLimit(size_t(std::max(depthLimit, 0))) {}

bool JsonDocumentBuilder::key(Json::string_t& key) {
  // The parser sends a key only inside an object, so _depth is at least 1 here; the key waits in
  // the frame until put pairs it with its value.
  _frames[_depth - 1].key = std::move(key);
  return true;
}

bool JsonDocumentBuilder::end_object() {
  // The frame is popped but stays in _frames, so put below reaches the parent frame without
  // reallocating, and the reference stays valid.
  Frame& frame = _frames[--_depth];
  Json object(Json::value_t::object);
  auto& members = object.get_ref<Json::object_t&>();
  members.reserve(frame.members.size());
  for (auto& [key, value] : frame.members) {
    // A repeated key keeps its first place and takes the last value, as Json::parse does.
    auto [it, inserted] = members.emplace(std::move(key), std::move(value));
    // For {"a":1,"b":2,"a":3} this gives {"a":3,"b":2}.
    if (!inserted) it->second = std::move(value);
  }
  // clear keeps the vector's capacity for the next object at this depth.
  frame.members.clear();
  return put(std::move(object));
}

bool JsonDocumentBuilder::end_array() {
  Frame& frame = _frames[--_depth];
  Json array(Json::value_t::array);
  array.get_ref<Json::array_t&>() = std::move(frame.items);
  // The moved-from vector is left unspecified, so it is reset to empty before the frame is reused.
  frame.items = Json::array_t();
  return put(std::move(array));
}

bool JsonDocumentBuilder::open(bool object) {
  // Refused here, before anything recursive ever sees the document.
  if (_depth >= _depthLimit) {
    // A false answer makes sax_parse stop and return false. With the default limit of 200, the
    // 201st nested opening bracket is refused here.
    if (_throwOnError) throw JsonTooDeep();
    return false;
  }
  // Frames are kept for reuse, so their buffers are allocated once per depth.
  if (_depth == _frames.size()) _frames.emplace_back();
  _frames[_depth++].object = object;
  return true;
}

bool JsonDocumentBuilder::put(Json value) {
  if (_depth == 0) {
    _root = std::move(value);
    return true;
  }
  Frame& frame = _frames[_depth - 1];
  // Moving the key out leaves frame.key free for the object's next key.
  if (frame.object)
    frame.members.emplace_back(std::move(frame.key), std::move(value));
  else
    frame.items.push_back(std::move(value));
  return true;
}

Json parseJson(const QByteArray& bytes) {
  JsonDocumentBuilder builder(true);
  parseJsonEvents(bytes.constBegin(), bytes.constEnd(), &builder);
  return builder.take();
}

Json parseJsonOrDiscarded(const QByteArray& bytes) {
  JsonDocumentBuilder builder(false);
  // A false answer from a parse error, a NUL byte or nesting that is too deep all end up as a
  // discarded value.
  if (!parseJsonEvents(bytes.constBegin(), bytes.constEnd(), &builder)) return Json(Json::value_t::discarded);
  return builder.take();
}

std::string dumpJson(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string numberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Zero keeps its sign: -0.0 gives "-0.0".
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  const double magnitude = std::fabs(value);
  char buf[64];
  // to_chars writes 1e-7 as "1e-07"; stripping the leading zeros of the exponent gives "1e-7", and
  // 1e21 gives "1e+21".
  if (magnitude >= 1e21 || magnitude < 1e-6) {
    // Shortest round-trip mantissa in scientific form, exponent without padding.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string s(buf, end);
    const auto e = s.find('e');
    std::string mantissa = s.substr(0, e);
    std::string exponent = s.substr(e + 1);
    const char sign = exponent[0];
    std::string digits = exponent.substr(1);
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    return mantissa + "e" + (sign == '-' ? "-" : "+") + digits;
  }
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string s(buf, end);
  // Whole values come out of to_chars without a point: 100.0 becomes "100" and then "100.0".
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string numberText(const Json& value) {
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) return numberText(value.get<double>());
  return {};
}

namespace {

// A text of printable ASCII without quotes or backslashes dumps as itself in
// quotes; everything else goes through the library's escaping.
void writeString(std::string_view s, std::string& out) {
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // A single byte that needs escaping sends the whole string through the library's dump, so both
    // paths quote the text the same way.
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') {
      out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
    }
  }
  out += '"';
  out += s;
  out += '"';
}

template <class Integer>
void writeInteger(Integer value, std::string& out) {
  // 24 bytes hold the 20 digits of the largest 64-bit value plus a sign.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void writeCompact(const Json& v, std::string& out, int indent, int depth) {
  // A negative indent writes everything on one line with no spaces. With indent 2, {"a":1} becomes
  // a brace, a newline, "  \"a\": 1", a newline and a closing brace.
  const auto newline = [&](int d) {
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<size_t>(indent * d), ' ');
  };
  switch (v.type()) {
    case Json::value_t::object: {
      // An empty container stays on one line even when indenting.
      if (v.empty()) { out += "{}"; return; }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        writeString(it.key(), out);
        out += indent < 0 ? ":" : ": ";
        writeCompact(it.value(), out, indent, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (v.empty()) { out += "[]"; return; }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        writeCompact(e, out, indent, depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    }
    case Json::value_t::number_float:
      out += numberText(v.get<double>());
      return;
    case Json::value_t::number_integer:
      writeInteger(v.get<Json::number_integer_t>(), out);
      return;
    case Json::value_t::number_unsigned:
      writeInteger(v.get<Json::number_unsigned_t>(), out);
      return;
    case Json::value_t::string:
      writeString(v.get_ref<const std::string&>(), out);
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::null:
      out += "null";
      return;
    // Binary and discarded values take the library's form.
    default:
      out += dumpJson(v);
      return;
  }
}

}  // namespace

std::string compactJsonText(const Json& value) {
  std::string out;
  writeCompact(value, out, -1, 0);
  return out;
}

std::string prettyJsonText(const Json& value, int indent) {
  std::string out;
  writeCompact(value, out, indent, 0);
  return out;
}

void appendPrettyJsonText(std::string& out, const Json& value, int indent, int depth) {
  writeCompact(value, out, indent, depth);
}

void appendJsonString(std::string& out, std::string_view text) { writeString(text, out); }

void appendJsonInteger(std::string& out, int64_t value) { writeInteger(value, out); }
void appendJsonInteger(std::string& out, uint64_t value) { writeInteger(value, out); }

QString jsonValueText(const Json& value) {
  switch (value.type()) {
    // Strings come out unquoted, unlike in compactJsonText.
    case Json::value_t::string: return qs(value.get_ref<const std::string&>());
    case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return qs(numberText(value));
    case Json::value_t::object:
    case Json::value_t::array: return qs(compactJsonText(value));
    default: return QStringLiteral("null");
  }
}

qint64 countFromJson(const Json& value) {
  constexpr qint64 largest = std::numeric_limits<qint64>::max();
  if (value.is_number_unsigned()) {
    const auto u = value.get<Json::number_unsigned_t>();
    // An unsigned value above the signed range, such as 2^64-1, clamps to the largest qint64.
    return u > Json::number_unsigned_t(largest) ? largest : qint64(u);
  }
  // The signed case: -5 reads as 0.
  if (value.is_number_integer()) return std::max<qint64>(0, value.get<qint64>());
  if (!value.is_number_float()) return 0;
  // Truncation cuts toward zero, so 2.9 gives 2 and -0.5 gives -0.0, which the next test turns
  // into 0.
  const double d = std::trunc(value.get<double>());
  if (!(d > 0)) return 0;  // NaN too
  // 2^63 is the first double past the range (the largest qint64 rounds up to it).
  if (d >= 9223372036854775808.0) return largest;
  return qint64(d);
}

std::optional<std::string> stringMember(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace tavrel
