/*
 * Encodes and decodes form fields. formEncode writes each UTF-8 byte as itself, '+' or %XX, and
 * formEncodeFields joins the pairs with '=' and '&'. formDecodeQuery splits on '&' and then on the
 * first '=', and decodes each side.
 */
#include "core/form_encoding.h"

#include <QUrl>

namespace tavrel {

QByteArray formEncode(QStringView value) {
  static const char hex[] = "0123456789ABCDEF";
  const QByteArray utf8 = value.toUtf8();
  QByteArray out;
  // Each byte yields at most three output bytes, so one reservation covers the worst case.
  out.reserve(utf8.size() * 3);
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

QByteArray formEncodeFields(const FormFields& fields) {
  QByteArray out;
  for (const auto& [key, value] : fields) {
    if (!out.isEmpty()) out += '&';
    out += formEncode(key);
    out += '=';
    out += formEncode(value);
  }
  return out;
}

QString formDecode(QByteArrayView encoded) {
  QByteArray bytes = encoded.toByteArray();
  // '+' must become a space before percent-decoding, or an encoded %2B would be turned into a
  // space too.
  bytes.replace('+', ' ');
  return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

FormFields formDecodeQuery(QByteArrayView rawQuery) {
  FormFields out;
  if (rawQuery.isEmpty()) return out;
  for (const QByteArray& part : rawQuery.toByteArray().split('&')) {
    if (part.isEmpty()) continue;
    const qsizetype eq = part.indexOf('=');
    if (eq < 0)
      out.append({formDecode(part), QString()});
    else
      out.append({formDecode(part.left(eq)), formDecode(part.mid(eq + 1))});
  }
  return out;
}

}  // namespace tavrel
