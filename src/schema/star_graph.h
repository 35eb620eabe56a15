#pragma once
// The star diagram's model: one object in the centre, the objects its own
// reference fields point to around it, one merged edge per target and a
// self loop for the fields that point back to the centre.
#include "sobject/sobject_describe.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace tavrel {

// One ring node. A plain node stands for a target object (id and title are
// its API name, no lines); a polymorphic node for one field that may point
// to several objects (id "poly:" + field name, title the field's label,
// lines its targets in the describe's order).
struct StarNode {
  QString id;
  bool isPolymorphic = false;
  QStringList lines;
  QString title;

  bool operator==(const StarNode&) const = default;
};

// One arrow from the centre to a ring node; after merging, the label names
// every field between the two.
struct StarEdge {
  QString from;
  QString label;
  QString to;

  bool operator==(const StarEdge&) const = default;
};

struct StarGraph {
  QString centerName;
  // Unique by id, stably sorted by lower-cased title.
  QList<StarNode> nodes;
  // Merged, in the order each (from, to) pair first occurred.
  QList<StarEdge> edges;
  // Fields that reference the centre itself, in field order, repeats kept.
  QStringList selfLoopLabels;
  QHash<QString, StarNode> nodeById;
};

// Derives the model from the centre object's describe; `name` is trimmed.
StarGraph buildStarGraph(const QString& name, const SObjectDescribe& describe);

}  // namespace tavrel
