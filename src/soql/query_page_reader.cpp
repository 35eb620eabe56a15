#include "soql/query_page_reader.h"

#include "core/json_document_builder.h"
#include "results/record_flattening.h"

namespace tavrel {

namespace {

// Parser events of a query page. Containers of the page itself (the page map,
// its "records" list and each record) are followed here; any other value is
// built whole by `_capture` and handed over when it ends.
class PageReader {
 public:
  PageReader(RowBuilder& rows, QueryPageContents& out) : _rows(rows), _out(out) {}

  bool null() {
    if (_capturing) return _capture.null() && captured();
    return scalar(Cell::null());
  }
  bool boolean(bool value) {
    if (_capturing) return _capture.boolean(value) && captured();
    return scalar(Cell::boolean(value));
  }
  bool number_integer(Json::number_integer_t value) {
    if (_capturing) return _capture.number_integer(value) && captured();
    return scalar(Cell::integer(value));
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    if (_capturing) return _capture.number_unsigned(value) && captured();
    return scalar(Cell::unsignedInteger(value));
  }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    if (_capturing) return _capture.number_float(value, text) && captured();
    return scalar(Cell::real(value));
  }
  bool string(Json::string_t& value) {
    if (_capturing) return _capture.string(value) && captured();
    if (_where == Where::record) {
      if (_key != "attributes") _rows.addText(_key, value);
      return true;
    }
    if (_where != Where::records) deliver(Json(std::move(value)));  // else a list item that is no record
    return true;
  }
  bool binary(Json::binary_t& value) {
    if (!_capturing && !startCapture()) return false;
    return _capture.binary(value) && captured();
  }

  bool start_object(std::size_t size) {
    if (_capturing) return _capture.start_object(size);
    switch (_where) {
      case Where::root:
        _where = Where::page;
        _out.rootIsObject = true;
        return true;
      case Where::records:
        _where = Where::record;
        _rows.beginRow();
        _typeAndUrl = 0;
        return true;
      default:
        return startCapture() && _capture.start_object(size);
    }
  }
  bool end_object() {
    if (_capturing) return _capture.end_object() && captured();
    if (_where == Where::record) {
      _out.rows.push_back(_rows.endRow());
      _where = Where::records;
    } else {
      _where = Where::done;
    }
    return true;
  }
  bool start_array(std::size_t size) {
    if (_capturing) return _capture.start_array(size);
    if (_where == Where::page && _key == "records") {
      // A repeated member takes the last value, as in a JSON map.
      _out.rows.clear();
      _where = Where::records;
      return true;
    }
    return startCapture() && _capture.start_array(size);
  }
  bool end_array() {
    if (_capturing) return _capture.end_array() && captured();
    _where = Where::page;  // the end of "records"
    return true;
  }
  bool key(Json::string_t& key) {
    if (_capturing) return _capture.key(key);
    _key = std::move(key);
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  enum class Where { root, page, records, record, done };

  // Containers open around a value where `_where` is.
  int depthHere() const {
    switch (_where) {
      case Where::root: return 0;
      case Where::page: return 1;
      case Where::records: return 2;
      default: return 3;
    }
  }

  // A value that is no container, outside a captured one.
  bool scalar(Cell value) {
    if (_where == Where::record) {
      if (_key != "attributes") _rows.add(_key, value);
      return true;
    }
    if (_where != Where::records) deliver(value.toJson());
    return true;
  }

  bool startCapture() {
    _capture.restart(kMaxJsonDepth - depthHere());
    _capturing = true;
    return true;
  }

  // After an event given to `_capture`: when the captured value is whole,
  // it goes where it belongs.
  bool captured() {
    if (_capture.depth() > 0) return true;
    _capturing = false;
    deliver(_capture.take());
    return true;
  }

  void deliver(Json value) {
    switch (_where) {
      case Where::page:
        if (_key == "totalSize") _out.totalSize = std::move(value);
        else if (_key == "done") _out.done = std::move(value);
        else if (_key == "nextRecordsUrl") _out.nextRecordsUrl = std::move(value);
        else if (_key == "records") _out.rows.clear();  // not a list: no records
        return;
      case Where::record:
        if (_key == "attributes") {
          // The hidden entries lead the row, wherever the attributes stand.
          recordTypeAndUrl(value, RowStyle::query, [&](const char* key, const std::string& text) {
            _rows.addAt(_typeAndUrl++, key, text);
          });
        } else {
          flattenEntryInto(_key, value, _rows);
        }
        return;
      default:
        return;  // the root that is no map, or a list item that is no record
    }
  }

  RowBuilder& _rows;
  QueryPageContents& _out;
  JsonDocumentBuilder _capture{true};
  bool _capturing = false;
  Where _where = Where::root;
  std::string _key;
  size_t _typeAndUrl = 0;
};

}  // namespace

QueryPageContents readQueryPage(const QByteArray& bytes, RowBuilder& rows) {
  QueryPageContents out;
  rows.startPage();
  PageReader reader(rows, out);
  Json::sax_parse(bytes.constBegin(), bytes.constEnd(), &reader);
  return out;
}

}  // namespace tavrel
