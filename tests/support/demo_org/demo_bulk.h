#pragma once
// Bulk API 2.0 upsert jobs of the demo org. A job is processed when its
// upload is closed: every uploaded row is matched on the job's key field and
// reported as created, updated or failed, though the data set itself stays
// as it is. Polls see the job in progress twice, then complete.
#include "support/demo_org/demo_data.h"
#include "support/fake_org.h"

#include <QHash>
#include <QStringList>

namespace tavrel::demo {

class DemoBulkJobs {
 public:
  // Jobs kept at once; the oldest go first (their uploads can be large).
  static constexpr int kMaxJobs = 20;
  // Polls answered "InProgress" before the job reports its final state.
  static constexpr int kPollsInProgress = 2;

  explicit DemoBulkJobs(const DemoDataSet& data) : _data(data) {}

  // `rest` is the path after "/services/data/v<version>/jobs/ingest" and
  // `apiPath` the "/services/data/v<version>" it came under.
  test::FakeResponse handle(const test::RecordedRequest& request, const QString& rest, const QString& apiPath);

 private:
  struct Job {
    QString id;
    QString object;
    QString externalIdFieldName;
    QString lineEnding;
    QString state;
    QString createdDate;
    QByteArray upload;
    int polls = 0;
    qint64 processed = 0;
    qint64 failed = 0;
    QString errorMessage;
    // Filled when the upload is closed.
    QString finalState;
    QByteArray successfulResults, failedResults, unprocessedRecords;
  };

  test::FakeResponse _create(const test::RecordedRequest& request, const QString& apiPath);
  test::FakeResponse _close(Job& job, const QByteArray& body, const QString& apiPath);
  Json _jobJson(const Job& job, const QString& apiPath) const;
  void _process(Job& job);

  const DemoDataSet& _data;
  QHash<QString, Job> _jobs;
  QStringList _order;  // oldest first
  int _nextJob = 1;
  int _nextRecord = 1;
};

// Splits CSV text into rows of fields: commas, double quotes with "" inside,
// CRLF or LF line ends, a leading byte order mark ignored.
QList<QStringList> parseDemoCsv(const QString& text);

}  // namespace tavrel::demo
