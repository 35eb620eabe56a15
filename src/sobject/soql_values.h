#pragma once
// Values as SOQL text takes them: quoted literals and record Ids.
#include <QString>

namespace tavrel {

// "'" + value with backslash and single quote escaped + "'".
QString soqlStringLiteral(const QString& value);
// True for a 15- or 18-character record Id (letters and digits).
bool isRecordIdShaped(const QString& value);

}  // namespace tavrel
