#pragma once
// Result rows shared by the query controllers, the results grid, the exporters
// and the record dialogs.
//
// A row is made once and never changed; everything that shows or exports it
// holds the same object, so appending a page never copies earlier rows. Rows
// are compact: the keys are interned once per result and shared by every row
// of the same shape, each value is a 16-byte tagged cell, and texts live in
// a per-page arena. Only a map or list that is no subquery result stays a
// JSON value. Rows may be read from any thread once made.
#include "core/json.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavrel {

class RecordRow;
class SubqueryTable;
using Row = std::shared_ptr<const RecordRow>;
using Rows = std::vector<Row>;

// One value of a row, or of a JSON value seen through ofJson. A view: the
// text, table or JSON it refers to belongs to the row (or the JSON value).
class Cell {
 public:
  enum class Kind : uint8_t { missing, null, boolean, integer, unsignedInteger, real, text, subquery, json };

  Cell() = default;
  static Cell null();
  static Cell boolean(bool value);
  static Cell integer(int64_t value);
  static Cell unsignedInteger(uint64_t value);
  static Cell real(double value);
  static Cell text(const char* data, size_t size);
  static Cell subquery(const SubqueryTable* table);
  static Cell json(const Json* value);
  // A view of `value` (strings, maps and lists are referred to, not copied);
  // maps and lists are JSON cells, subquery-shaped ones included.
  static Cell ofJson(const Json& value);

  Kind kind() const { return _kind; }
  bool isMissing() const { return _kind == Kind::missing; }
  bool isNull() const { return _kind == Kind::null; }
  // Missing or null: what the grid shows as a dash and exports as "".
  bool isAbsent() const { return _kind == Kind::missing || _kind == Kind::null; }
  bool isBoolean() const { return _kind == Kind::boolean; }
  bool isNumber() const { return _kind == Kind::integer || _kind == Kind::unsignedInteger || _kind == Kind::real; }
  bool isReal() const { return _kind == Kind::real; }
  bool isText() const { return _kind == Kind::text; }
  bool isSubquery() const { return _kind == Kind::subquery; }
  bool isJson() const { return _kind == Kind::json; }
  // A map or list in the JSON form: subquery results and kept JSON values.
  bool isStructured() const { return _kind == Kind::subquery || _kind == Kind::json; }

  bool booleanValue() const { return _value.b; }
  int64_t integerValue() const { return _value.i; }
  uint64_t unsignedValue() const { return _value.u; }
  // Any number as a double (integers beyond 2^53 rounded, as JSON readers do).
  double number() const;
  std::string_view textValue() const { return {_value.s, _size}; }
  const SubqueryTable& table() const { return *_value.t; }
  const Json& jsonValue() const { return *_value.j; }

  // The value in its JSON form (null for a missing cell).
  Json toJson() const;
  // Numbers in numberText's form; "" for non-numbers.
  std::string numberString() const;
  // Compact JSON text as exports write it.
  std::string compactText() const;

 private:
  union Value {
    bool b;
    int64_t i;
    uint64_t u;
    double d;
    const char* s;
    const SubqueryTable* t;
    const Json* j;
  };
  Value _value{.i = 0};
  uint32_t _size = 0;
  Kind _kind = Kind::missing;
};
static_assert(sizeof(Cell) == 16);

// The interned keys of one result. Only the builder adds keys; the strings
// never move, so shapes hold views of them.
struct RowKeyStore {
  std::deque<std::string> keys;
  std::unordered_map<std::string_view, uint32_t> index;
};

// The ordered keys of the rows that have the same ones.
struct RowShape {
  std::shared_ptr<const RowKeyStore> store;
  std::vector<std::string_view> keys;
  std::unordered_map<std::string_view, uint32_t> positions;
  // Position of `key`, or -1.
  int find(std::string_view key) const {
    const auto it = positions.find(key);
    return it == positions.end() ? -1 : int(it->second);
  }
};

// Storage of one page of rows: the rows themselves, their texts and cells,
// kept JSON values and subquery tables. Every row of the page shares the
// arena's ownership, so it is freed when the last row of the page goes.
class RowArena {
 public:
  RowArena() = default;
  RowArena(const RowArena&) = delete;
  RowArena& operator=(const RowArena&) = delete;
  ~RowArena();

  const char* copyText(std::string_view text);
  Cell* cells(size_t count);
  const Json* keep(Json value);
  const SubqueryTable* keep(SubqueryTable table);
  // A row made in the arena; destroyed with it.
  const RecordRow* row(std::shared_ptr<const RowShape> shape, const Cell* cells);
  // Bytes taken from the system so far.
  size_t bytes() const { return _bytes; }

 private:
  void* _take(size_t size, size_t align);
  std::vector<std::unique_ptr<char[]>> _chunks;
  char* _at = nullptr;
  size_t _left = 0;
  size_t _next = 4096;
  size_t _bytes = 0;
  template <class T, class... Args>
  const T* _make(Args&&... args);
  // Objects made in the chunks, destroyed in reverse order before the chunks go.
  std::vector<std::pair<void*, void (*)(void*)>> _objects;
};

// One row: its keys in the record's own order and one cell per key.
class RecordRow {
 public:
  // Made by RowArena::row; the row's owners share its arena.
  RecordRow(std::shared_ptr<const RowShape> shape, const Cell* cells) : _shape(std::move(shape)), _cells(cells) {}

  size_t size() const { return _shape->keys.size(); }
  std::string_view key(size_t i) const { return _shape->keys[i]; }
  Cell cell(size_t i) const { return _cells[i]; }
  // The cell under `key`; a missing cell when the row has no such key.
  Cell find(std::string_view key) const {
    const int at = _shape->find(key);
    return at < 0 ? Cell() : _cells[at];
  }
  bool contains(std::string_view key) const { return _shape->find(key) >= 0; }
  const RowShape& shape() const { return *_shape; }
  const std::shared_ptr<const RowShape>& sharedShape() const { return _shape; }

  // The row as a JSON map, keys in order.
  Json toJson() const;

 private:
  std::shared_ptr<const RowShape> _shape;
  const Cell* _cells;
};

// A relationship subquery's result inside a row: its own members (totalSize,
// done, nextRecordsUrl, ...) and its records, each kept whole as a row of
// its own (maps such as "attributes" stay JSON).
class SubqueryTable {
 public:
  SubqueryTable(Json members, size_t recordsAt, Rows records)
      : _members(std::move(members)), _recordsAt(recordsAt), _records(std::move(records)) {}

  // The members but "records", in order.
  const Json& members() const { return _members; }
  // A record that is no map is a null row.
  const Rows& records() const { return _records; }
  // "totalSize" as a count, else the number of records.
  qint64 totalSize() const;
  Json toJson() const;

 private:
  Json _members;
  size_t _recordsAt;  // where "records" stood among the members
  Rows _records;
};

// A map with a number under "totalSize", a boolean under "done" and a list
// under "records": the inner result of a relationship subquery.
bool isSubqueryResult(const Json& value);

// Makes the rows of one result: one key store for all of them, one arena per
// page. Not for use by several threads at once.
class RowBuilder {
 public:
  RowBuilder();

  // Rows made from here on go to a new arena.
  void startPage();
  // Bytes held by the arenas made so far.
  size_t arenaBytes() const;

  // The object's entries as a row, keys in order: subquery results become
  // child tables, other maps and lists stay JSON.
  Row fromObject(const Json& object);

  // Building a row entry by entry. A key given twice keeps its first place
  // and takes the last value, as a JSON map does.
  void beginRow();
  void add(std::string_view key, Cell value);
  void addText(std::string_view key, std::string_view text);
  void addJson(std::string_view key, const Json& value);
  // Adds a text at `position` among the entries so far (at most at the end).
  void addAt(size_t position, std::string_view key, std::string_view text);
  Row endRow();

  // Storage for values made outside add().
  RowArena& arena();

 private:
  uint32_t _intern(std::string_view key);
  Cell _cellOf(const Json& value);
  std::shared_ptr<const RowShape> _shapeFor(const std::vector<uint32_t>& keys);

  std::shared_ptr<RowKeyStore> _store;
  // One arena per nesting level of the page: a subquery's rows hold their
  // own level's arena, which the parent level's arena (holding the child
  // table) refers to, never the other way round, so no arena keeps itself.
  std::vector<std::shared_ptr<RowArena>> _arenas;
  size_t _level = 0;
  size_t _arenaBytes = 0;
  struct KeysHash {
    size_t operator()(const std::vector<uint32_t>& keys) const;
  };
  std::unordered_map<std::vector<uint32_t>, std::shared_ptr<const RowShape>, KeysHash> _shapes;
  std::shared_ptr<const RowShape> _lastShape;
  std::vector<uint32_t> _rowKeys;
  std::vector<Cell> _rowCells;
  std::vector<uint32_t> _seenIn;  // per key: 1 + the row it was last added to
  uint32_t _rowNumber = 0;
};

// Reads a fixed list of keys from row after row: the positions are found
// once per row shape, and rows of a result mostly share one.
class ColumnLookup {
 public:
  explicit ColumnLookup(std::vector<std::string> keys) : _keys(std::move(keys)) {}
  size_t size() const { return _keys.size(); }
  const std::string& key(size_t column) const { return _keys[column]; }
  // The cell of `row` under key `column`; missing when the row has none.
  Cell cell(const RecordRow& row, size_t column) {
    if (&row.shape() != _shape) {
      _shape = &row.shape();
      _slots.resize(_keys.size());
      for (size_t c = 0; c < _keys.size(); ++c) _slots[c] = _shape->find(_keys[c]);
    }
    const int at = _slots[column];
    return at < 0 ? Cell() : row.cell(size_t(at));
  }

 private:
  std::vector<std::string> _keys;
  const RowShape* _shape = nullptr;  // the row read last holds it alive
  std::vector<int> _slots;
};

// Appends the row's JSON form as prettyJsonText writes it, nested `depth`
// levels deep, without making the JSON value first.
void appendPrettyRowText(std::string& out, const RecordRow& row, int indent, int depth);

// A row made of a flat JSON map (tests, compare rows, small results).
Row makeRow(const Json& object);

// The ordinary printed form of a value: strings as they are, numbers in our
// number form, booleans "true"/"false", null (and missing) "null", maps and
// lists as compact JSON.
QString textForm(const Cell& value);

}  // namespace tavrel
