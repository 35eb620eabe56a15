/*
 * Turns a describe's reference fields into the star model in one pass, then merges and sorts. A
 * single-target field gives a plain node for its target, or a self-loop label when it points back
 * at the centre. A multi-target field gives one polymorphic node of its own. Edges are then merged
 * per (from, to) pair with deduplicated, case-insensitively sorted labels. Nodes are deduplicated
 * by id, keeping the first, then sorted by title and indexed.
 */
#include "schema/star_graph.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace tavrel {

namespace {

bool lessByLowerCase(const QString& a, const QString& b) { return a.toLower() < b.toLower(); }

}  // namespace

StarGraph buildStarGraph(const QString& name, const SObjectDescribe& describe) {
  StarGraph graph;
  graph.centerName = name.trimmed();
  const QString& centre = graph.centerName;

  QList<StarNode> appended;
  QList<StarEdge> rawEdges;
  for (const SObjectFieldDescribe& field : describe.fields) {
    if (field.type.toLower() != QLatin1String("reference")) continue;
    if (field.referenceTo.isEmpty()) continue;
    // The label is the relationship name when there is one, else the field name; a field whose
    // label trims to empty gives neither node nor edge.
    const QString label = (field.relationshipName ? *field.relationshipName : field.name).trimmed();
    if (label.isEmpty()) continue;

    if (field.referenceTo.size() == 1) {
      const QString target = field.referenceTo.first().trimmed();
      if (target.isEmpty()) continue;
      if (target == centre) {
        graph.selfLoopLabels.append(label);
        continue;
      }
      appended.append(StarNode{target, false, {}, target});
      rawEdges.append(StarEdge{centre, label, target});
      continue;
    }

    QStringList targets;
    for (const QString& t : field.referenceTo) {
      const QString trimmed = t.trimmed();
      if (!trimmed.isEmpty()) targets.append(trimmed);
    }
    if (targets.isEmpty()) continue;
    // The id uses the untrimmed field name, and a polymorphic node is kept even when one of its
    // targets is the centre.
    const QString id = QStringLiteral("poly:") + field.name;
    appended.append(StarNode{id, true, targets, label});
    rawEdges.append(StarEdge{centre, label, id});
  }

  // Grouped by the (from, to) pair itself: a name holding the joining
  // character cannot split a key in the wrong place.
  struct Group {
    QString from;
    QString to;
    QStringList labels;
  };
  QList<Group> groups;
  QHash<std::pair<QString, QString>, qsizetype> groupIndex;
  for (const StarEdge& e : rawEdges) {
    const auto key = std::make_pair(e.from, e.to);
    auto it = groupIndex.constFind(key);
    if (it == groupIndex.constEnd()) {
      it = groupIndex.insert(key, groups.size());
      groups.append(Group{e.from, e.to, {}});
    }
    QStringList& labels = groups[*it].labels;
    const QString label = e.label.trimmed();
    if (!label.isEmpty() && !labels.contains(label)) labels.append(label);
  }
  for (Group& g : groups) {
    // Only exact duplicates were dropped above, so labels Owner, account, Account become "account,
    // Account, Owner": the stable sort keeps the two spellings in field order.
    std::stable_sort(g.labels.begin(), g.labels.end(), lessByLowerCase);
    graph.edges.append(StarEdge{g.from, g.labels.join(QStringLiteral(", ")), g.to});
  }

  QSet<QString> seen;
  for (StarNode& node : appended) {
    // Two fields pointing at the same object appended the same node twice; only the first copy
    // stays, while their edges were already merged above.
    if (seen.contains(node.id)) continue;
    seen.insert(node.id);
    graph.nodes.append(std::move(node));
  }
  std::stable_sort(graph.nodes.begin(), graph.nodes.end(),
                   [](const StarNode& a, const StarNode& b) { return lessByLowerCase(a.title, b.title); });
  for (const StarNode& node : graph.nodes) graph.nodeById.insert(node.id, node);
  return graph;
}

}  // namespace tavrel
