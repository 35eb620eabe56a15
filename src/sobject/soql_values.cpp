/*
 * Builds quoted SOQL literals by putting a backslash before each backslash and single quote, and
 * tests whether text has record Id shape with one compiled pattern kept for the process.
 */
#include "sobject/soql_values.h"

#include <QRegularExpression>

namespace tavrel {

QString soqlStringLiteral(const QString& value) {
  QString out;
  out.reserve(value.size() + 2);
  out += u'\'';
  for (const QChar c : value) {
    if (c == u'\\' || c == u'\'') out += u'\\';
    out += c;
  }
  out += u'\'';
  return out;
}

bool isRecordIdShaped(const QString& value) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]{15}([A-Za-z0-9]{3})?$"));
  return re.match(value).hasMatch();
}

}  // namespace tavrel
