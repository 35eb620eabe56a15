#include "auth/salesforce_oauth.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cstdlib>

namespace tavrel {

namespace {

// Whether the wall time of this instant also names another instant (the hour
// that repeats when clocks go back). Asked of the zone's own rules: how the C
// library resolves such a wall time depends on its earlier calls.
bool wallTimeRepeats(const QDateTime& instant) {
  const QTimeZone zone = QTimeZone::systemTimeZone();
  const qint64 at = instant.toMSecsSinceEpoch();
  const auto offsetAt = [&zone](qint64 ms) {
    return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
  };
  const int offset = offsetAt(at);
  const qint64 wall = at + qint64(offset) * 1000;
  constexpr qint64 halfDay = 12LL * 3600 * 1000;
  for (const qint64 probe : {at - halfDay, at + halfDay}) {
    const int other = offsetAt(probe);
    if (other == offset) continue;
    const qint64 twin = wall - qint64(other) * 1000;
    if (twin != at && offsetAt(twin) == other) return true;
  }
  return false;
}

}  // namespace

QString isoLocalText(const QDateTime& localTime) {
  const QDateTime local = localTime.toLocalTime();
  QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  // A wall time that names two instants gets its offset, so reading it back
  // gives the same instant; every other one is written as before.
  if (wallTimeRepeats(local)) {
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    text += QStringLiteral("%1%2:%3")
                .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                .arg(minutes % 60, 2, 10, QLatin1Char('0'));
  }
  return text;
}

std::optional<QDateTime> parseIsoDateTime(const QString& text) {
  // Date, optional time with optional fraction (up to microseconds), optional zone.
  static const QRegularExpression re(QStringLiteral(
      R"(^([+-]?\d{4,6})-(\d\d)-(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d{1,9}))?)?)?)?\s*(Z|[+-]\d\d(?::?\d\d)?)?$)"));
  const auto m = re.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!date.isValid()) return std::nullopt;
  int ms = 0;
  if (m.hasCaptured(7)) ms = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
  if (!time.isValid()) return std::nullopt;
  if (!m.hasCaptured(8)) return QDateTime(date, time, Qt::LocalTime);
  const QString zone = m.captured(8);
  int offset = 0;
  if (zone != QStringLiteral("Z")) {
    const QString digits = QString(zone).remove(u':');
    offset = (digits.mid(1, 2).toInt() * 3600 + digits.mid(3, 2).toInt() * 60) * (zone[0] == u'-' ? -1 : 1);
  }
  return QDateTime(date, time, QTimeZone(offset)).toLocalTime();
}

Json SalesforceTokens::toJson() const {
  Json j = Json::object();
  j["accessToken"] = ss(accessToken);
  j["refreshToken"] = refreshToken ? Json(ss(*refreshToken)) : Json(nullptr);
  j["instanceUrl"] = ss(instanceUrl);
  j["tokenType"] = ss(tokenType);
  j["idUrl"] = idUrl ? Json(ss(*idUrl)) : Json(nullptr);
  j["issuedAt"] = issuedAt ? Json(ss(isoLocalText(*issuedAt))) : Json(nullptr);
  return j;
}

namespace {

QString required(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string())
    throw Json::type_error::create(302, std::string("token record field ") + key + " is not text", nullptr);
  return qs(it->get<std::string>());
}

std::optional<QString> optional(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_string())
    throw Json::type_error::create(302, std::string("token record field ") + key + " is not text", nullptr);
  return qs(it->get<std::string>());
}

}  // namespace

SalesforceTokens SalesforceTokens::fromJson(const Json& o) {
  SalesforceTokens t;
  t.accessToken = required(o, "accessToken");
  t.refreshToken = optional(o, "refreshToken");
  t.instanceUrl = required(o, "instanceUrl");
  t.tokenType = required(o, "tokenType");
  t.idUrl = optional(o, "idUrl");
  if (auto s = stringMember(o, "issuedAt")) t.issuedAt = parseIsoDateTime(qs(*s));
  return t;
}

}  // namespace tavrel
