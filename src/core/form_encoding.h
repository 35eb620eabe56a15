#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

namespace tavrel {

// application/x-www-form-urlencoded of one value: A-Z a-z 0-9 - . _ ~ kept,
// space as "+", every other byte of the UTF-8 form as %XX.
QByteArray formEncode(QStringView value);

using FormFields = QList<QPair<QString, QString>>;
// "k1=v1&k2=v2" in the given order; for query strings and form bodies.
QByteArray formEncodeFields(const FormFields& fields);

// Decodes one query component: "+" is a space, then percent-decoding (UTF-8).
QString formDecode(QByteArrayView encoded);
// Splits a raw query ("a=1&b=2") into decoded pairs, in order.
FormFields formDecodeQuery(QByteArrayView rawQuery);

}  // namespace tavrel
