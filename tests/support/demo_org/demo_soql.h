#pragma once
// The SOQL subset of the demo org: field lists with relationship paths, child
// subqueries, WHERE with comparisons, LIKE, IN, AND/OR/NOT, ORDER BY, LIMIT,
// OFFSET and COUNT(). The text is only ever parsed into a tree that is
// evaluated over the data set; anything outside the subset is refused with
// the org's error code and a plain message.
#include "core/json.h"
#include "support/demo_org/demo_data.h"

#include <QString>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tavrel::demo {

// An answer in the org's error form: [{"message": ..., "errorCode": ...}].
struct DemoError : std::runtime_error {
  DemoError(QString code, QString text, int httpStatus = 400)
      : std::runtime_error(text.toStdString()), errorCode(std::move(code)), message(std::move(text)),
        status(httpStatus) {}
  QString errorCode;
  QString message;
  int status;
  Json body() const;
};

class DemoQuery {
 public:
  // Parses and checks `text` against the data set's schema; throws DemoError.
  // `tooling` limits FROM to the objects the Tooling API serves.
  static std::shared_ptr<const DemoQuery> parse(const QString& text, const DemoDataSet& data, bool tooling);
  ~DemoQuery();

  const DemoObject& object() const;
  bool countOnly() const;

  // Ids of the matching records in result order (after OFFSET and LIMIT).
  std::vector<QString> run(const DemoDataSet& data) const;
  // One result record as the REST API returns it; `apiPath` is the
  // "/services/data/vNN.N" or ".../tooling" prefix of the attribute URLs.
  Json recordJson(const DemoDataSet& data, const Json& record, const QString& apiPath) const;
  // Count of records matching WHERE before OFFSET and LIMIT, for the plan.
  qint64 cardinality(const DemoDataSet& data) const;
  // True when the WHERE clause is one Id equality or Id IN list.
  bool selectsById() const;

  struct Impl;

 private:
  explicit DemoQuery(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> _impl;
};

}  // namespace tavrel::demo
