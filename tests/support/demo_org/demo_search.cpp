/*
 * Answers a narrow form of SOSL search and fakes anonymous Apex execution. demoSearch matches the
 * whole FIND statement with one regular expression, checks the term, and resolves RETURNING into
 * target objects, of which only Account and Contact are allowed. It then rewrites each target as a
 * SOQL query with a Name LIKE filter, which DemoQuery parses and runs. Every target draws on one
 * shared result budget. demoExecuteAnonymous decides compile success only from how the trimmed
 * script ends.
 */
#include "support/demo_org/demo_search.h"

#include "support/demo_org/demo_soql.h"

#include <QRegularExpression>

namespace tavrel::demo {

namespace {

constexpr int kMaxResults = 2000;
const QStringList kSearchable = {QStringLiteral("Account"), QStringLiteral("Contact")};

// Every malformed-search failure goes out as a thrown DemoError carrying MALFORMED_SEARCH.
[[noreturn]] void malformedSearch(const QString& message) { throw DemoError(QStringLiteral("MALFORMED_SEARCH"), message); }

// The FIND term as a LIKE pattern inside a SOQL literal: "*" and "?" are the
// search's wildcards, everything else is matched as itself.
QString likeLiteral(const QString& term) {
  // The leading and trailing '%' let the term match anywhere in Name, so "ac*e" becomes '%ac%e%'.
  // Literal '%', '_', backslash and quote are escaped so they cannot act as wildcards or close the
  // literal.
  QString out = QStringLiteral("'%");
  for (const QChar c : term) {
    switch (c.unicode()) {
      case '*': out += u'%'; break;
      case '?': out += u'_'; break;
      case '%': case '_': case '\\': case '\'': out += u'\\'; out += c; break;
      case '\n': out += QStringLiteral("\\n"); break;
      case '\r': out += QStringLiteral("\\r"); break;
      case '\t': out += QStringLiteral("\\t"); break;
      default: out += c;
    }
  }
  return out + QStringLiteral("%'");
}

// Pieces of `text` at commas outside parentheses, trimmed.
QStringList splitTopLevel(const QString& text) {
  QStringList pieces;
  int depth = 0;
  qsizetype start = 0;
  // Running one step past the end and treating that position as a comma adds the last piece. Empty
  // text therefore yields one empty piece, and a ')' with no matching '(' is ignored.
  for (qsizetype i = 0; i <= text.size(); ++i) {
    const QChar c = i < text.size() ? text[i] : QChar(u',');
    if (c == u'(') ++depth;
    if (c == u')' && depth > 0) --depth;
    if (c == u',' && depth == 0) {
      pieces.append(text.mid(start, i - start).trimmed());
      start = i + 1;
    }
  }
  return pieces;
}

struct Target {
  QString object;
  QStringList fields;
};

QList<Target> returningTargets(const QString& returning, const DemoDataSet& data) {
  QList<Target> targets;
  // With no RETURNING clause, both searchable objects are searched and only their Id is returned.
  if (returning.isEmpty()) {
    for (const QString& name : kSearchable) targets.append({name, {QStringLiteral("Id")}});
    return targets;
  }
  // An object name followed by an optional field list in parentheses. The greedy capture runs to
  // the last ')', and the list may span several lines.
  static const QRegularExpression itemForm(QStringLiteral("^([A-Za-z_]\\w*)\\s*(?:\\((.*)\\))?$"),
                                           QRegularExpression::DotMatchesEverythingOption);
  // Only plain or dotted field names pass, so clauses inside the parentheses such as WHERE or
  // LIMIT are rejected as malformed.
  static const QRegularExpression fieldForm(QStringLiteral("^[A-Za-z_]\\w*(\\.[A-Za-z_]\\w*)*$"));
  for (const QString& item : splitTopLevel(returning)) {
    const auto m = itemForm.match(item);
    if (!m.hasMatch()) malformedSearch(QStringLiteral("unexpected RETURNING item: ") + item);
    const DemoObject* object = data.object(m.captured(1));
    if (!object) throw DemoError(QStringLiteral("INVALID_TYPE"), QStringLiteral("sObject type '%1' is not supported.").arg(m.captured(1)));
    if (!kSearchable.contains(object->name))
      throw DemoError(QStringLiteral("INVALID_TYPE"),
                      QStringLiteral("entity type %1 is not searchable in the demo org").arg(object->name));
    Target target{object->name, {}};
    if (m.capturedLength(2) > 0) {
      for (const QString& field : splitTopLevel(m.captured(2))) {
        if (!fieldForm.match(field).hasMatch())
          malformedSearch(QStringLiteral("the demo org reads only field lists in RETURNING: ") + item);
        target.fields.append(field);
      }
    } else {
      target.fields.append(QStringLiteral("Id"));
    }
    targets.append(target);
  }
  return targets;
}

}  // namespace

Json demoSearch(const QString& sosl, const DemoDataSet& data, const QString& apiPath) {
  // The term sits in braces or single quotes, with backslash escapes allowed. An IN ... FIELDS
  // clause is accepted but has no effect. RETURNING is matched lazily so a trailing LIMIT of up to
  // six digits is captured on its own.
  static const QRegularExpression form(
      QStringLiteral("^\\s*FIND\\s*(?:\\{((?:[^\\\\}]|\\\\.)*)\\}|'((?:[^\\\\']|\\\\.)*)')"
                     "\\s*(?:IN\\s+(?:ALL|NAME|EMAIL|PHONE|SIDEBAR)\\s+FIELDS)?"
                     "\\s*(?:RETURNING\\s+(.+?))?\\s*(?:LIMIT\\s+(\\d{1,6}))?\\s*$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const auto m = form.match(sosl);
  if (!m.hasMatch()) malformedSearch(QStringLiteral("the demo org reads FIND {term} [IN ALL FIELDS] [RETURNING ...] [LIMIT n]"));
  QString term = m.capturedLength(1) > 0 ? m.captured(1) : m.captured(2);
  // Removes the backslash from each escape pair, so "a\}b" becomes "a}b".
  term.replace(QRegularExpression(QStringLiteral("\\\\(.)")), QStringLiteral("\\1"));
  term = term.trimmed();
  // The term needs at least two characters besides wildcards, so "a*" fails and "ab*" passes.
  if (QString(term).remove(u'*').remove(u'?').size() < 2)
    throw DemoError(QStringLiteral("INVALID_SEARCH"), QStringLiteral("search term must be longer than one character"));
  // The limit is capped at 2000. With LIMIT 0, remaining starts at 0 and no records are returned.
  int remaining = m.capturedLength(4) > 0 ? std::min(m.captured(4).toInt(), kMaxResults) : kMaxResults;

  Json records = Json::array();
  for (const Target& target : returningTargets(m.captured(3).trimmed(), data)) {
    if (remaining <= 0) break;
    // The SOQL LIMIT is what is left of the shared budget. With LIMIT 5 and three Account matches,
    // the Contact query asks for only 2.
    const QString soql = QStringLiteral("SELECT %1 FROM %2 WHERE Name LIKE %3 ORDER BY Name LIMIT %4")
                             .arg(target.fields.join(QStringLiteral(", ")), target.object, likeLiteral(term),
                                  QString::number(remaining));
    const auto query = DemoQuery::parse(soql, data, false);
    for (const QString& id : query->run(data)) {
      const auto found = data.find(id);
      // Ids that no longer resolve to a record are skipped and do not use up the budget.
      if (!found.record) continue;
      records.push_back(query->recordJson(data, *found.record, apiPath));
      --remaining;
    }
  }
  Json body = Json::object();
  body["searchRecords"] = std::move(records);
  return body;
}

Json demoExecuteAnonymous(const QString& apex) {
  const QString script = apex.trimmed();
  Json answer = Json::object();
  // A script counts as compiled if, once trimmed, it ends in ';' or '}'. An empty script fails.
  if (!script.isEmpty() && (script.endsWith(u';') || script.endsWith(u'}'))) {
    answer["line"] = -1;
    answer["column"] = -1;
    answer["compiled"] = true;
    answer["success"] = true;
    answer["compileProblem"] = nullptr;
  } else {
    const QStringList lines = apex.split(u'\n');
    answer["line"] = lines.size();
    answer["column"] = lines.last().size() + 1;
    answer["compiled"] = false;
    answer["success"] = false;
    answer["compileProblem"] = "Missing ';' at '<EOF>'";
  }
  answer["exceptionStackTrace"] = nullptr;
  answer["exceptionMessage"] = nullptr;
  return answer;
}

}  // namespace tavrel::demo
