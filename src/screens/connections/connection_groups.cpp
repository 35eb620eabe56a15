/*
 * Sorts connections into named sections and keeps an ordered list of section names with open
 * flags, stored as a JSON object of booleans. groupConnections collects sections in first-seen
 * order and then stable-sorts them; GroupLayout reports, flips and prunes the flags and
 * round-trips them through decode and encode.
 */
#include "screens/connections/connection_groups.h"

#include "core/json.h"

#include <algorithm>

namespace tavrel {

QString sectionOf(const SalesforceConnection& connection) {
  const QString group = connection.group.trimmed();
  return group.isEmpty() ? QString::fromLatin1(kUngroupedSection) : group;
}

std::vector<ConnectionSection> groupConnections(const QList<SalesforceConnection>& connections) {
  std::vector<ConnectionSection> sections;
  for (const auto& c : connections) {
    const QString name = sectionOf(c);
    // A linear search on the trimmed name; the exact text, case included, decides which section a
    // connection joins.
    auto it = std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s.name == name; });
    if (it == sections.end()) {
      sections.push_back({name, {}});
      it = sections.end() - 1;
    }
    it->connections.append(c);
  }
  const QString ungrouped = QString::fromLatin1(kUngroupedSection);
  std::stable_sort(sections.begin(), sections.end(), [&](const auto& a, const auto& b) {
    // When exactly one of the two names is "Ungrouped", that one sorts first.
    if ((a.name == ungrouped) != (b.name == ungrouped)) return a.name == ungrouped;
    // Compares lower-cased names; the stable sort keeps first-seen order for names that differ
    // only in case, so "Prod" seen before "prod" stays ahead of it.
    return a.name.toLower() < b.name.toLower();
  });
  return sections;
}

bool GroupLayout::isExpanded(const QString& section) const {
  for (const auto& [name, open] : _entries)
    if (name == section) return open;
  return true;
}

void GroupLayout::toggle(const QString& section) {
  for (auto& [name, open] : _entries)
    if (name == section) {
      open = !open;
      return;
    }
  // An unknown name counts as expanded, so its first toggle stores false.
  _entries.emplace_back(section, false);
}

bool GroupLayout::removeStale(const QList<QString>& sections) {
  const auto before = _entries.size();
  // Keeps only names that are still sections; for example, entries {A, B} with sections [A] leave
  // {A} and return true.
  std::erase_if(_entries, [&](const auto& e) { return !sections.contains(e.first); });
  return _entries.size() != before;
}

std::optional<GroupLayout> GroupLayout::decode(const std::optional<QString>& text) {
  if (!text || text->trimmed().isEmpty()) return std::nullopt;
  const Json value = parseJsonOrDiscarded(text->toUtf8());
  if (!value.is_object()) return std::nullopt;
  GroupLayout layout;
  for (const auto& [key, flag] : value.items())
    if (flag.is_boolean()) layout._entries.emplace_back(qs(key), flag.get<bool>());
  return layout;
}

QString GroupLayout::encode() const {
  Json object = Json::object();
  for (const auto& [name, open] : _entries) object[ss(name)] = open;
  return qs(dumpJson(object));
}

}  // namespace tavrel
