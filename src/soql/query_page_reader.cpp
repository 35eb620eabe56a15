#include "soql/query_page_reader.h"

#include "core/errors.h"
#include "results/record_flattening.h"

#include <QCoreApplication>
#include <QTimer>
#include <simdjson.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

namespace {

namespace dom = simdjson::dom;

const char* const kPageMembers[] = {"totalSize", "done", "nextRecordsUrl", "records"};

// ---- the reference reader: the whole page as a JSON document ---------------

// Every page the SIMD reader refuses comes here: invalid JSON with the
// library's own message, too deep nesting, and the rare valid forms the SIMD
// reader leaves alone (a byte-order mark, integers past 64 bits).
QueryPageContents readWholeDocument(const QByteArray& bytes, RowBuilder& rows) {
  Json document;
  try {
    document = parseJson(bytes);
  } catch (const Json::out_of_range&) {
    // A number past the double range; the library's wording means nothing
    // to the user.
    throw StateError(QStringLiteral("Unexpected query response."));
  }
  QueryPageContents out;
  out.rootIsObject = document.is_object();
  if (!out.rootIsObject) return out;
  const auto member = [&](const char* key) -> std::optional<Json> {
    const auto it = document.find(key);
    if (it == document.end()) return std::nullopt;
    return std::move(*it);
  };
  out.totalSize = member("totalSize");
  out.done = member("done");
  out.nextRecordsUrl = member("nextRecordsUrl");
  const auto records = document.find("records");
  if (records != document.end() && records->is_array()) {
    out.rows.reserve(records->size());
    for (const Json& record : *records)
      if (record.is_object()) out.rows.push_back(flattenRecordRow(rows, record));
  }
  return out;
}

// ---- the SIMD reader ---------------------------------------------------------

// A number as the reference reader types it: non-negative integers unsigned,
// negative ones signed, the rest reals.
Json numberJson(dom::element value) {
  switch (value.type()) {
    case dom::element_type::INT64: {
      const int64_t n = int64_t(value);
      return n >= 0 ? Json(uint64_t(n)) : Json(n);
    }
    case dom::element_type::UINT64: return Json(uint64_t(value));
    default: return Json(double(value));
  }
}

Cell numberCell(dom::element value) {
  switch (value.type()) {
    case dom::element_type::INT64: return Cell::integer(int64_t(value));
    case dom::element_type::UINT64: return Cell::unsignedInteger(uint64_t(value));
    default: return Cell::real(double(value));
  }
}

// The value as the reference reader builds it; a repeated key keeps its
// first place and takes the last value.
Json jsonOf(dom::element value) {
  switch (value.type()) {
    case dom::element_type::OBJECT: {
      const dom::object object = value;
      Json out(Json::value_t::object);
      auto& members = out.get_ref<Json::object_t&>();
      members.reserve(object.size());
      for (const dom::key_value_pair field : object) {
        auto [it, inserted] = members.emplace(std::string(field.key), Json());
        it->second = jsonOf(field.value);
      }
      return out;
    }
    case dom::element_type::ARRAY: {
      const dom::array array = value;
      Json out(Json::value_t::array);
      auto& items = out.get_ref<Json::array_t&>();
      items.reserve(array.size());
      for (const dom::element item : array) items.push_back(jsonOf(item));
      return out;
    }
    case dom::element_type::STRING: return Json(std::string(std::string_view(value)));
    case dom::element_type::BOOL: return Json(bool(value));
    case dom::element_type::NULL_VALUE: return Json(nullptr);
    default: return numberJson(value);
  }
}

// True when two members of `object` share a key.
bool repeatsAKey(dom::object object, std::vector<std::string_view>& keys) {
  keys.clear();
  for (const dom::key_value_pair field : object) keys.push_back(field.key);
  if (keys.size() < 2) return false;
  if (keys.size() <= 8) {
    for (size_t i = 1; i < keys.size(); ++i)
      if (std::find(keys.begin(), keys.begin() + std::ptrdiff_t(i), keys[i]) != keys.begin() + std::ptrdiff_t(i))
        return true;
    return false;
  }
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// A map holding "totalSize", "done" and a list under "records".
bool isSubqueryShaped(dom::object object) {
  bool total = false, done = false, records = false;
  for (const dom::key_value_pair field : object) {
    if (field.key == "totalSize") total = true;
    else if (field.key == "done") done = true;
    else if (field.key == "records") records = field.value.type() == dom::element_type::ARRAY;
  }
  return total && done && records;
}

// True when the text's trimmed form is not empty. Text beyond ASCII goes
// the long way, for white space such as U+3000.
bool hasTextBeyondSpace(std::string_view text) {
  bool ascii = true;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) ascii = false;
    else if (u != ' ' && (u < '\t' || u > '\r')) return true;
  }
  return !ascii && !QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().isEmpty();
}

// Reads the records of one page into rows, flattening each record straight
// from the parsed document. A record whose flattening a repeated key would
// change is first made a JSON map, where the last occurrence replaces the
// earlier one whole, as a JSON document keeps it.
class RecordReader {
 public:
  explicit RecordReader(RowBuilder& rows) : _rows(rows) {}

  Row read(dom::element value) {
    const dom::object record = value;
    if (!flattensPlainly(record, true)) return flattenRecordRow(_rows, jsonOf(value));
    _rows.beginRow();
    for (const dom::key_value_pair field : record) {
      if (field.key == "attributes") {
        if (field.value.type() == dom::element_type::OBJECT) addTypeAndUrl(field.value);
        continue;
      }
      _path.assign(field.key);
      addEntry(field.value);
    }
    return _rows.endRow();
  }

 private:
  // True when two members of the record share a key. Records of a page
  // mostly have the keys of the one before, which were found distinct.
  bool recordRepeatsAKey(dom::object record) {
    size_t i = 0;
    bool same = true;
    for (const dom::key_value_pair field : record) {
      if (i >= _distinctKeys.size() || _distinctKeys[i] != field.key) {
        same = false;
        break;
      }
      ++i;
    }
    if (same && i == _distinctKeys.size()) return false;
    if (repeatsAKey(record, _keys)) return true;
    _distinctKeys.clear();
    for (const dom::key_value_pair field : record) _distinctKeys.push_back(field.key);
    return false;
  }

  // No map the flattening reads repeats a key: the record, its attributes,
  // the maps it flattens and the subquery results it keeps.
  bool flattensPlainly(dom::object object, bool record = false) {
    if (record ? recordRepeatsAKey(object) : repeatsAKey(object, _keys)) return false;
    for (const dom::key_value_pair field : object) {
      if (field.value.type() != dom::element_type::OBJECT) continue;
      const dom::object inner = field.value;
      if (field.key == "attributes") {
        if (record && repeatsAKey(inner, _keys)) return false;
        continue;  // skipped below the record
      }
      if (isSubqueryShaped(inner) ? repeatsAKey(inner, _keys) : !flattensPlainly(inner)) return false;
    }
    return true;
  }

  // The hidden "__sfType" and "__sfUrl" entries, which lead the row
  // wherever the attributes stand.
  void addTypeAndUrl(dom::object attributes) {
    size_t added = 0;
    for (const auto& [source, target] : {std::pair{"type", "__sfType"}, std::pair{"url", "__sfUrl"}}) {
      dom::element value;
      if (attributes[source].get(value) != simdjson::SUCCESS) continue;
      if (value.type() == dom::element_type::NULL_VALUE) continue;
      if (value.type() == dom::element_type::STRING) {
        const std::string_view text = value;
        if (!hasTextBeyondSpace(text)) continue;
        _rows.addAt(added++, target, text);
        continue;
      }
      const QString text = textForm(Cell::ofJson(jsonOf(value)));
      if (text.trimmed().isEmpty()) continue;
      _rows.addAt(added++, target, ss(text));
    }
  }

  // The value under `_path`: maps but subquery results flattened into
  // dotted keys, everything else one entry.
  void addEntry(dom::element value) {
    switch (value.type()) {
      case dom::element_type::STRING: _rows.addText(_path, std::string_view(value)); return;
      case dom::element_type::BOOL: _rows.add(_path, Cell::boolean(bool(value))); return;
      case dom::element_type::NULL_VALUE: _rows.add(_path, Cell::null()); return;
      case dom::element_type::ARRAY: _rows.addJson(_path, jsonOf(value)); return;
      case dom::element_type::OBJECT: {
        const dom::object object = value;
        if (isSubqueryShaped(object)) {
          _rows.addJson(_path, jsonOf(value));
          return;
        }
        // Under an empty path (a record's key "") the inner keys stand
        // alone, as they do under the record itself.
        const size_t at = _path.size();
        for (const dom::key_value_pair field : object) {
          if (field.key == "attributes") continue;
          _path.resize(at);
          if (at != 0) _path += '.';
          _path += field.key;
          addEntry(field.value);
        }
        _path.resize(at);
        return;
      }
      default: _rows.add(_path, numberCell(value)); return;
    }
  }

  RowBuilder& _rows;
  std::string _path;
  std::vector<std::string_view> _keys;
  std::vector<std::string_view> _distinctKeys;  // of the last record checked in full
};

QueryPageContents readParsed(dom::element root, RowBuilder& rows) {
  QueryPageContents out;
  if (root.type() != dom::element_type::OBJECT) return out;
  out.rootIsObject = true;
  const dom::object page = root;
  // The last of a repeated member counts, as in a JSON map.
  dom::element last[4];
  bool present[4] = {false, false, false, false};
  for (const dom::key_value_pair field : page) {
    for (size_t i = 0; i < 4; ++i) {
      if (field.key != kPageMembers[i]) continue;
      last[i] = field.value;
      present[i] = true;
    }
  }
  if (present[0]) out.totalSize = jsonOf(last[0]);
  if (present[1]) out.done = jsonOf(last[1]);
  if (present[2]) out.nextRecordsUrl = jsonOf(last[2]);
  if (present[3] && last[3].type() == dom::element_type::ARRAY) {
    const dom::array records = last[3];
    out.rows.reserve(records.size());
    RecordReader reader(rows);
    for (const dom::element record : records)
      if (record.type() == dom::element_type::OBJECT) out.rows.push_back(reader.read(record));
  }
  return out;
}

// One parser is kept from page to page: its buffers, made for the largest
// page so far, then serve a whole run of pages. Made and freed for every
// page, they left holes among the rows being built, which stayed resident.
// Pages read at the same time take parsers of their own. The kept one goes
// a few seconds after the last page.
struct KeptParser {
  std::mutex mutex;
  std::unique_ptr<dom::parser> parser;
  quint64 uses = 0;
};
KeptParser& keptParser() {
  static KeptParser kept;
  return kept;
}

class ParserInUse {
 public:
  ParserInUse() {
    std::lock_guard lock(_kept.mutex);
    ++_kept.uses;
    _parser = _kept.parser ? std::move(_kept.parser) : std::make_unique<dom::parser>();
  }
  ~ParserInUse() {
    quint64 uses = 0;
    {
      std::lock_guard lock(_kept.mutex);
      if (!_kept.parser) _kept.parser = std::move(_parser);
      uses = _kept.uses;
    }
    _parser.reset();  // a second one, outside the lock
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
      release(uses);
      return;
    }
    // The timer starts on the application's thread, which has an event loop.
    QMetaObject::invokeMethod(
        app, [uses] { QTimer::singleShot(kKeptMs, QCoreApplication::instance(), [uses] { release(uses); }); },
        Qt::QueuedConnection);
  }
  ParserInUse(const ParserInUse&) = delete;
  ParserInUse& operator=(const ParserInUse&) = delete;
  dom::parser* operator->() { return _parser.get(); }

 private:
  static constexpr int kKeptMs = 3000;

  // Frees the kept parser unless a page was read since `uses`.
  static void release(quint64 uses) {
    KeptParser& kept = keptParser();
    std::unique_ptr<dom::parser> doomed;
    std::lock_guard lock(kept.mutex);
    if (kept.uses == uses) doomed = std::move(kept.parser);
  }

  KeptParser& _kept = keptParser();
  std::unique_ptr<dom::parser> _parser;
};

}  // namespace

QueryPageContents readQueryPage(QByteArray& bytes, RowBuilder& rows) {
  rows.startPage();
  {
    ParserInUse parser;
    // This parser counts no level for an empty container, so at one level
    // more it would take 201 levels whose innermost is empty. At the limit
    // itself it takes nothing deeper than the limit; what it refuses (the
    // limit's depth around a value) goes to the reference reader, which
    // draws the line.
    const size_t depth = size_t(kMaxJsonDepth);
    const size_t size = size_t(bytes.size());
    const bool ready = (parser->capacity() >= size && parser->max_depth() == depth) ||
                       parser->allocate(size, depth) == simdjson::SUCCESS;
    if (ready) {
      // The parser may read SIMDJSON_PADDING bytes past the end. Zeros for
      // them in the page's own buffer, mostly grown in place, spare a padded
      // copy of every page: freed among the rows, such copies stay resident.
      // The document keeps no pointer into the page.
      bytes.resize(bytes.size() + qsizetype(simdjson::SIMDJSON_PADDING), '\0');
      dom::element root;
      const simdjson::error_code parsed = parser->parse(bytes.constData(), size, false).get(root);
      bytes.truncate(qsizetype(size));
      if (parsed == simdjson::SUCCESS) return readParsed(root, rows);
    }
  }
  return readWholeDocument(bytes, rows);
}

const char* queryPageKernel() { return simdjson::get_active_implementation()->name().c_str(); }

}  // namespace tavrel
