#pragma once
// Describes, a fixed-width text measurer and the export kinds for the star
// diagram tests.
#include "schema/star_text.h"
#include "sobject/sobject_describe.h"

#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tavrel::starfix {

inline SObjectFieldDescribe field(const QString& name, std::optional<QString> relationshipName, QStringList referenceTo,
                                  const QString& type = QStringLiteral("reference")) {
  SObjectFieldDescribe f;
  f.name = name;
  f.type = type;
  f.label = name;
  f.relationshipName = std::move(relationshipName);
  f.referenceTo = std::move(referenceTo);
  return f;
}

inline SObjectDescribe describeOf(const QString& name, const QList<SObjectFieldDescribe>& fields) {
  SObjectDescribe d;
  d.name = name;
  for (const SObjectFieldDescribe& f : fields) d.fields.insert(f);
  return d;
}

inline SObjectDescribe contactDescribe() {
  return describeOf(QStringLiteral("Contact"),
                    {
                        field("Id", std::nullopt, {}, "id"),
                        field("AccountId", QStringLiteral("Account"), {"Account"}),
                        field("LastName", std::nullopt, {}, "string"),
                        field("OwnerId", QStringLiteral("Owner"), {"User"}),
                        field("CreatedById", QStringLiteral("CreatedBy"), {"User"}),
                        field("LastModifiedById", QStringLiteral("LastModifiedBy"), {"User"}),
                        field("ReportsToId", QStringLiteral("ReportsTo"), {"Contact"}),
                        field("WhoId", QStringLiteral("Who"), {"Contact", "Lead"}),
                    });
}

// An object with `count` reference fields: most to an object of their own,
// every 25th a polymorphic one of six targets, every 100th back to the
// object itself.
inline SObjectDescribe describeWithReferences(const QString& name, int count) {
  QList<SObjectFieldDescribe> fields{field("Id", std::nullopt, {}, "id")};
  for (int i = 0; i < count; ++i) {
    const QString n = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
    QStringList targets{QStringLiteral("Target_%1__c").arg(n)};
    if (i % 100 == 99) targets = {name};
    if (i % 25 == 24) {
      for (int t = 1; t < 6; ++t) targets.append(QStringLiteral("Other_%1_%2__c").arg(n).arg(t));
    }
    fields.append(field(QStringLiteral("Ref_%1__c").arg(n), QStringLiteral("Ref_%1__r").arg(n), targets));
  }
  return describeOf(name, fields);
}

// 7 px a character and 16 px a line, whatever the role; a paragraph wraps
// into as many lines as its width needs.
class FakeMeasurer : public StarTextMeasurer {
 public:
  QSizeF measure(const QString& text, StarTextRole, qreal maxWidth, int maxLines) const override {
    qreal widest = 0;
    int lines = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
      const qreal w = 7.0 * paragraph.size();
      widest = std::max(widest, w);
      lines += std::max(1, static_cast<int>(std::ceil(w / maxWidth)));
    }
    return {std::min(widest, maxWidth), 16.0 * std::min(lines, maxLines)};
  }
};

// The rows of a data-driven test over the toolbar's three exports: its
// "background" and "format" columns (the enums' values).
inline void exportKindRows() {
  QTest::addColumn<int>("background");
  QTest::addColumn<int>("format");
  QTest::newRow("transparent PNG") << 0 << 0;
  QTest::newRow("white PNG") << 1 << 0;
  QTest::newRow("JPEG") << 1 << 1;
}

}  // namespace tavrel::starfix
