#pragma once
// CSV header to target field name (nullopt: not mapped), in insertion order.
// Entries are only ever added or set, never removed, except by clear().
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tavrel {

class ColumnMapping {
 public:
  struct Entry {
    QString header;
    std::optional<QString> target;
    bool operator==(const Entry&) const = default;
  };

  bool contains(const QString& header) const { return _index.contains(header); }
  // nullopt when the header is unmapped or absent.
  std::optional<QString> target(const QString& header) const {
    const auto it = _index.constFind(header);
    return it == _index.constEnd() ? std::nullopt : _entries[*it].target;
  }
  // Adds the header at the end when it is new.
  void set(const QString& header, std::optional<QString> target) {
    const auto it = _index.constFind(header);
    if (it != _index.constEnd()) {
      _entries[*it].target = std::move(target);
      return;
    }
    _index.insert(header, _entries.size());
    _entries.append({header, std::move(target)});
  }
  void clear() {
    _entries.clear();
    _index.clear();
  }
  const QList<Entry>& entries() const { return _entries; }
  void setTargetAt(qsizetype index, std::optional<QString> target) { _entries[index].target = std::move(target); }
  qsizetype size() const { return _entries.size(); }
  bool isEmpty() const { return _entries.isEmpty(); }
  bool operator==(const ColumnMapping& other) const { return _entries == other._entries; }

 private:
  QList<Entry> _entries;
  QHash<QString, qsizetype> _index;
};

}  // namespace tavrel
