/*
 * Implements the compact rows: cell constructors and conversions, a bump arena per page and
 * nesting level, and the builder that fills them. A row is built by beginRow, then add, addText,
 * addJson or addAt, then endRow, which copies the gathered cells into the current level's arena
 * and pairs them with a shared shape of interned keys; fromObject runs that sequence for a whole
 * JSON map. Subquery results found by _cellOf have their records built one level deeper, in the
 * middle of the parent row. The returned Row shares ownership of its arena while pointing at the
 * row inside it, so the arena lives as long as any of its rows.
 */
#include "results/result_row.h"

#include "core/json_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tavrel {

// ---- cells -----------------------------------------------------------------

Cell Cell::null() {
  Cell c;
  c._kind = Kind::null;
  return c;
}

Cell Cell::boolean(bool value) {
  Cell c;
  c._kind = Kind::boolean;
  c._value.b = value;
  return c;
}

Cell Cell::integer(int64_t value) {
  Cell c;
  c._kind = Kind::integer;
  c._value.i = value;
  return c;
}

Cell Cell::unsignedInteger(uint64_t value) {
  // Values up to the largest int64 become integer cells, so an unsigned cell only ever holds a
  // larger value; 5u gives integer 5.
  if (value <= uint64_t(std::numeric_limits<int64_t>::max())) return integer(int64_t(value));
  Cell c;
  c._kind = Kind::unsignedInteger;
  c._value.u = value;
  return c;
}

Cell Cell::real(double value) {
  Cell c;
  c._kind = Kind::real;
  c._value.d = value;
  return c;
}

Cell Cell::text(const char* data, size_t size) {
  Cell c;
  c._kind = Kind::text;
  c._value.s = data;
  c._size = uint32_t(size);
  return c;
}

Cell Cell::subquery(const SubqueryTable* table) {
  Cell c;
  c._kind = Kind::subquery;
  c._value.t = table;
  return c;
}

Cell Cell::json(const Json* value) {
  Cell c;
  c._kind = Kind::json;
  c._value.j = value;
  return c;
}

Cell Cell::ofJson(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return null();
    case Json::value_t::boolean:
      return boolean(value.get<bool>());
    case Json::value_t::number_integer:
      return integer(value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return unsignedInteger(value.get<uint64_t>());
    case Json::value_t::number_float:
      return real(value.get<double>());
    case Json::value_t::string: {
      // The cell points into the JSON string's own buffer, so it is valid only while `value` lives
      // unchanged.
      const auto& s = value.get_ref<const std::string&>();
      return text(s.data(), s.size());
    }
    case Json::value_t::object:
    case Json::value_t::array:
      // Unlike _cellOf, subquery-shaped maps stay plain JSON cells here, referring to `value`
      // without a copy.
      return json(&value);
    default:
      // Any other JSON type gives a missing cell.
      return Cell();
  }
}

double Cell::number() const {
  switch (_kind) {
    case Kind::integer: return double(_value.i);
    case Kind::unsignedInteger: return double(_value.u);
    case Kind::real: return _value.d;
    default: return 0;
  }
}

Json Cell::toJson() const {
  switch (_kind) {
    case Kind::missing:
    case Kind::null: return nullptr;
    case Kind::boolean: return _value.b;
    case Kind::integer: return _value.i;
    case Kind::unsignedInteger: return _value.u;
    case Kind::real: return _value.d;
    case Kind::text: return std::string(textValue());
    case Kind::subquery: return _value.t->toJson();
    // A JSON cell yields a copy of the value it refers to.
    case Kind::json: return *_value.j;
  }
  return nullptr;
}

std::string Cell::numberString() const {
  switch (_kind) {
    case Kind::integer: return std::to_string(_value.i);
    case Kind::unsignedInteger: return std::to_string(_value.u);
    case Kind::real: return numberText(_value.d);
    default: return {};
  }
}

std::string Cell::compactText() const {
  switch (_kind) {
    // Structured cells are written straight from the table's JSON or the referred value, without
    // first copying a JSON cell through toJson.
    case Kind::subquery: return compactJsonText(_value.t->toJson());
    case Kind::json: return compactJsonText(*_value.j);
    default: return compactJsonText(toJson());
  }
}

QString textForm(const Cell& value) {
  switch (value.kind()) {
    case Cell::Kind::text: {
      const std::string_view t = value.textValue();
      return QString::fromUtf8(t.data(), qsizetype(t.size()));
    }
    case Cell::Kind::boolean: return value.booleanValue() ? QStringLiteral("true") : QStringLiteral("false");
    case Cell::Kind::integer:
    case Cell::Kind::unsignedInteger:
    case Cell::Kind::real: return QString::fromStdString(value.numberString());
    case Cell::Kind::missing:
    case Cell::Kind::null: return QStringLiteral("null");
    default: return QString::fromStdString(value.compactText());
  }
}

// ---- storage ---------------------------------------------------------------

RowArena::~RowArena() {
  // Destructors run newest object first; the chunks holding them are freed only afterwards, when
  // the members go.
  for (auto it = _objects.rbegin(); it != _objects.rend(); ++it) it->second(it->first);
}

template <class T, class... Args>
const T* RowArena::_make(Args&&... args) {
  // Placement new into chunk memory; the chunks are freed as raw bytes, so each object's
  // destructor is recorded type-erased.
  T* object = new (_take(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  _objects.emplace_back(object, [](void* p) { static_cast<T*>(p)->~T(); });
  return object;
}

void* RowArena::_take(size_t size, size_t align) {
  // Bytes to skip so that _at becomes a multiple of `align`: an address 3 past a multiple of 8
  // with align 8 gives (8 - 3) % 8 = 5; an aligned one gives 0.
  const size_t pad = (align - reinterpret_cast<uintptr_t>(_at) % align) % align;
  if (!_at || pad + size > _left) {
    // Chunks grow with the page, so a small result stays small and a large
    // one takes few chunks; an outsized text gets one of its own.
    const size_t chunk = std::max(_next, size + align);
    // The bytes are left uninitialised; every caller writes what it takes.
    _chunks.push_back(std::make_unique_for_overwrite<char[]>(chunk));
    _bytes += chunk;
    _at = _chunks.back().get();
    _left = chunk;
    _next = std::min<size_t>(_next * 2, size_t(1) << 20);
    return _take(size, align);
  }
  _at += pad;
  void* out = _at;
  _at += size;
  _left -= pad + size;
  return out;
}

const char* RowArena::copyText(std::string_view text) {
  // An empty text takes no arena space; the cell's size of 0 keeps the pointer from being read.
  if (text.empty()) return "";
  char* out = static_cast<char*>(_take(text.size(), 1));
  std::memcpy(out, text.data(), text.size());
  return out;
}

Cell* RowArena::cells(size_t count) {
  // A row with no keys gets no cells; it never reads any.
  if (count == 0) return nullptr;
  return static_cast<Cell*>(_take(count * sizeof(Cell), alignof(Cell)));
}

const Json* RowArena::keep(Json value) { return _make<Json>(std::move(value)); }

const SubqueryTable* RowArena::keep(SubqueryTable table) { return _make<SubqueryTable>(std::move(table)); }

const RecordRow* RowArena::row(std::shared_ptr<const RowShape> shape, const Cell* cells) {
  return _make<RecordRow>(std::move(shape), cells);
}

// ---- rows ------------------------------------------------------------------

Json RecordRow::toJson() const {
  Json out = Json::object();
  auto& entries = out.get_ref<Json::object_t&>();
  entries.reserve(size());
  // The shape's keys are unique, so entries are appended in row order without a lookup.
  for (size_t i = 0; i < size(); ++i) entries.emplace_back(std::string(key(i)), cell(i).toJson());
  return out;
}

void appendPrettyRowText(std::string& out, const RecordRow& row, int indent, int depth) {
  // An empty row prints "{}" on one line rather than an opening and closing brace on separate
  // lines.
  if (row.size() == 0) {
    out += "{}";
    return;
  }
  const auto newline = [&](int d) {
    out += '\n';
    out.append(static_cast<size_t>(indent * d), ' ');
  };
  out += '{';
  for (size_t i = 0; i < row.size(); ++i) {
    if (i) out += ',';
    newline(depth + 1);
    appendJsonString(out, row.key(i));
    out += ": ";
    const Cell v = row.cell(i);
    switch (v.kind()) {
      case Cell::Kind::missing:
      case Cell::Kind::null: out += "null"; break;
      case Cell::Kind::boolean: out += v.booleanValue() ? "true" : "false"; break;
      case Cell::Kind::integer: appendJsonInteger(out, v.integerValue()); break;
      case Cell::Kind::unsignedInteger: appendJsonInteger(out, v.unsignedValue()); break;
      case Cell::Kind::real: out += numberText(v.number()); break;
      case Cell::Kind::text: appendJsonString(out, v.textValue()); break;
      // Nested values are written one level deeper so their inner lines indent past the key and
      // their closing bracket lines up with it.
      case Cell::Kind::subquery: appendPrettyJsonText(out, v.table().toJson(), indent, depth + 1); break;
      case Cell::Kind::json: appendPrettyJsonText(out, v.jsonValue(), indent, depth + 1); break;
    }
  }
  newline(depth);
  out += '}';
}

qint64 SubqueryTable::totalSize() const {
  const auto total = _members.find("totalSize");
  // A numeric "totalSize" is the count even when fewer records were returned; otherwise the
  // records present are counted.
  if (total != _members.end() && total->is_number()) return countFromJson(*total);
  return qint64(_records.size());
}

Json SubqueryTable::toJson() const {
  Json records = Json::array();
  records.get_ref<Json::array_t&>().reserve(_records.size());
  // A null row, made from a record that was no map, becomes JSON null.
  for (const Row& record : _records) records.push_back(record ? record->toJson() : Json());
  Json out = Json::object();
  auto& entries = out.get_ref<Json::object_t&>();
  entries.reserve(_members.size() + 1);
  size_t at = 0;
  for (auto it = _members.begin(); it != _members.end(); ++it, ++at) {
    // "records" goes back where it stood: for totalSize, done, records, nextRecordsUrl, _recordsAt
    // is 2 and records lands before nextRecordsUrl. When it was last, the loop never reaches that
    // index and the check below appends it.
    if (at == _recordsAt) entries.emplace_back("records", std::move(records));
    entries.emplace_back(it.key(), it.value());
  }
  if (_recordsAt >= _members.size()) entries.emplace_back("records", std::move(records));
  return out;
}

bool isSubqueryResult(const Json& value) {
  if (!value.is_object()) return false;
  const auto total = value.find("totalSize");
  if (total == value.end() || !total->is_number()) return false;
  const auto done = value.find("done");
  if (done == value.end() || !done->is_boolean()) return false;
  const auto records = value.find("records");
  return records != value.end() && records->is_array();
}

// ---- building --------------------------------------------------------------

size_t RowBuilder::KeysHash::operator()(const std::vector<uint32_t>& keys) const {
  // Multiply and xor per key id, seeded with the count, so order matters: [1, 2] and [2, 1]
  // usually hash apart.
  size_t h = keys.size();
  for (uint32_t k : keys) h = h * 1000003u ^ k;
  return h;
}

RowBuilder::RowBuilder() : _store(std::make_shared<RowKeyStore>()) {}

void RowBuilder::startPage() {
  // Dropped arenas' bytes are added to _arenaBytes first so arenaBytes still counts them; rows
  // already made keep those arenas alive.
  for (auto& arena : _arenas) {
    if (arena) _arenaBytes += arena->bytes();
    arena.reset();
  }
}

size_t RowBuilder::arenaBytes() const {
  size_t bytes = _arenaBytes;
  for (const auto& arena : _arenas)
    if (arena) bytes += arena->bytes();
  return bytes;
}

RowArena& RowBuilder::arena() {
  // Arenas are made on first use per level, so a page without subqueries has only level 0.
  if (_arenas.size() <= _level) _arenas.resize(_level + 1);
  if (!_arenas[_level]) _arenas[_level] = std::make_shared<RowArena>();
  return *_arenas[_level];
}

uint32_t RowBuilder::_intern(std::string_view key) {
  // Lookup by view into the stored string; a deque appended at its end never moves existing
  // strings, so the index and every shape's views stay valid.
  const auto it = _store->index.find(key);
  if (it != _store->index.end()) return it->second;
  const auto id = uint32_t(_store->keys.size());
  const std::string& kept = _store->keys.emplace_back(key);
  _store->index.emplace(kept, id);
  // A new key's mark 0 means it is in no row, since row numbers start at 1.
  _seenIn.push_back(0);
  return id;
}

std::shared_ptr<const RowShape> RowBuilder::_shapeFor(const std::vector<uint32_t>& keys) {
  // Fast path for consecutive rows of one shape: interned keys are unique strings, so equal data
  // pointers mean equal key ids, and the vector is not hashed.
  if (_lastShape && _lastShape->keys.size() == keys.size()) {
    bool same = true;
    for (size_t i = 0; i < keys.size() && same; ++i) same = _lastShape->keys[i].data() == _store->keys[keys[i]].data();
    if (same) return _lastShape;
  }
  // operator[] inserts an empty slot for an unseen key list, filled below once per distinct shape.
  auto& slot = _shapes[keys];
  if (!slot) {
    auto shape = std::make_shared<RowShape>();
    shape->store = _store;
    shape->keys.reserve(keys.size());
    shape->positions.reserve(keys.size());
    for (uint32_t k : keys) {
      shape->positions.emplace(_store->keys[k], uint32_t(shape->keys.size()));
      shape->keys.push_back(_store->keys[k]);
    }
    slot = std::move(shape);
  }
  _lastShape = slot;
  return slot;
}

void RowBuilder::beginRow() {
  _rowKeys.clear();
  _rowCells.clear();
  // A row number lets _seenIn marks expire without clearing them each row; 0 means unmarked, so on
  // wrap every mark is reset and counting restarts at 1.
  if (++_rowNumber == 0) {  // wrapped: forget every mark
    std::fill(_seenIn.begin(), _seenIn.end(), 0);
    _rowNumber = 1;
  }
}

void RowBuilder::add(std::string_view key, Cell value) {
  const uint32_t id = _intern(key);
  // A key repeated in the same row is found by a linear search and its value replaced in its first
  // place.
  if (_seenIn[id] == _rowNumber) {
    const auto at = std::find(_rowKeys.begin(), _rowKeys.end(), id) - _rowKeys.begin();
    _rowCells[size_t(at)] = value;
    return;
  }
  _seenIn[id] = _rowNumber;
  _rowKeys.push_back(id);
  _rowCells.push_back(value);
}

void RowBuilder::addText(std::string_view key, std::string_view text) {
  add(key, Cell::text(arena().copyText(text), text.size()));
}

void RowBuilder::addAt(size_t position, std::string_view key, std::string_view text) {
  const size_t before = _rowKeys.size();
  addText(key, text);
  // The entry just appended at the end is rotated into place: keys [A, B, C] with addAt(1, "X")
  // become [A, X, B, C]; a position past the end is clamped to append.
  if (_rowKeys.size() == before) return;  // a key the row has: replaced in its place
  position = std::min(position, before);
  std::rotate(_rowKeys.begin() + std::ptrdiff_t(position), _rowKeys.end() - 1, _rowKeys.end());
  std::rotate(_rowCells.begin() + std::ptrdiff_t(position), _rowCells.end() - 1, _rowCells.end());
}

void RowBuilder::addJson(std::string_view key, const Json& value) { add(key, _cellOf(value)); }

Cell RowBuilder::_cellOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      return Cell::text(arena().copyText(s), s.size());
    }
    case Json::value_t::object:
      // The members other than "records" are copied in order; each record is built as a row one
      // level deeper, and a record that is no map becomes a null row.
      if (isSubqueryResult(value)) {
        // The records keep their own form, each a row of this builder.
        Json members = Json::object();
        size_t recordsAt = 0;
        size_t at = 0;
        Rows records;
        for (auto it = value.begin(); it != value.end(); ++it) {
          if (it.key() == "records") {
            recordsAt = at;
            records.reserve(it->size());
            // Raising the level makes the records' endRow use the child level's arena, so the
            // parent arena refers to the child one and never the reverse.
            ++_level;
            for (const Json& record : *it) records.push_back(record.is_object() ? fromObject(record) : nullptr);
            --_level;
            continue;
          }
          members[it.key()] = it.value();
          ++at;
        }
        return Cell::subquery(arena().keep(SubqueryTable(std::move(members), recordsAt, std::move(records))));
      }
      // Other maps and lists are copied into the arena and referred to by a JSON cell.
      return Cell::json(arena().keep(value));
    case Json::value_t::array:
      return Cell::json(arena().keep(value));
    default:
      return Cell::ofJson(value);
  }
}

Row RowBuilder::endRow() {
  RowArena& storage = arena();
  // The gathered cells are copied out; the scratch vectors are kept and cleared by the next
  // beginRow.
  Cell* cells = storage.cells(_rowCells.size());
  std::copy(_rowCells.begin(), _rowCells.end(), cells);
  // The row shares its arena's ownership: one allocation fewer per row.
  return Row(_arenas[_level], storage.row(_shapeFor(_rowKeys), cells));
}

Row RowBuilder::fromObject(const Json& object) {
  // Saved and restored: a subquery's records are built in the middle of
  // their parent row.
  std::vector<uint32_t> keys;
  std::vector<Cell> cells;
  // The parent's entries so far move out so the records of a subquery can use the scratch vectors.
  keys.swap(_rowKeys);
  cells.swap(_rowCells);
  const uint32_t number = _rowNumber;
  beginRow();
  if (object.is_object())
    for (auto it = object.begin(); it != object.end(); ++it) add(it.key(), _cellOf(it.value()));
  Row row = endRow();
  keys.swap(_rowKeys);
  cells.swap(_rowCells);
  // The parent's keys get their marks back (a JSON map holds no key twice,
  // so only the parent's own marks matter).
  _rowNumber = std::max(_rowNumber, number) + 1;
  // 0 is the unmarked value, so it is skipped after a wrap.
  if (_rowNumber == 0) _rowNumber = 1;
  for (uint32_t k : _rowKeys) _seenIn[k] = _rowNumber;
  return row;
}

Row makeRow(const Json& object) {
  // Each call uses a builder of its own: a key store and arena for this row alone.
  RowBuilder builder;
  return builder.fromObject(object);
}

}  // namespace tavrel
