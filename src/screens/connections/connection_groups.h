#pragma once
// How the Connections tab groups its cards and remembers which groups the
// user opened or closed.
#include "connection/salesforce_connection.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace tavrel {

class PreferencesStore;

inline constexpr const char* kUngroupedSection = "Ungrouped";
inline constexpr const char* kGroupExpandedKey = "salesforce.connections.groupExpanded.v1";

// The trimmed group, or "Ungrouped" when that is empty.
QString sectionOf(const SalesforceConnection& connection);

struct ConnectionSection {
  QString name;
  QList<SalesforceConnection> connections;  // in list order
};

// "Ungrouped" first, then the others by their lower-case text.
std::vector<ConnectionSection> groupConnections(const QList<SalesforceConnection>& connections);

// The remembered open/closed flags, in the order they were set.
class GroupLayout {
 public:
  // A missing name counts as expanded.
  bool isExpanded(const QString& section) const;
  void toggle(const QString& section);
  // Drops names that are no longer sections; true when any was dropped.
  bool removeStale(const QList<QString>& sections);

  // Reads the stored text: none for missing, blank, non-JSON or non-object
  // text (the caller then keeps what it has); non-boolean values are skipped.
  static std::optional<GroupLayout> decode(const std::optional<QString>& text);
  QString encode() const;

  const std::vector<std::pair<QString, bool>>& entries() const { return _entries; }

 private:
  std::vector<std::pair<QString, bool>> _entries;
};

}  // namespace tavrel
