#pragma once
// An Import tab's model ready to run against the fake org: connection "A"
// with stored tokens, an Account describe with an External ID field, a small
// CSV mapped by name, and the run with its pauses recorded instead of waited.
#include "import/bulk_ingest_service.h"
#include "import/import_run.h"
#include "import_fixture.h"
#include "support/fake_org_bulk.h"
#include "support/workspace_org.h"

#include <QList>

namespace tavrel::test {

struct RunFixture {
  WorkspaceOrg ws;
  FakeBulkOrg fake{ws.org};
  ImportModel model;
  ImportRun run{&model, ImportRunServices{&ws.auth, &ws.connections, &ws.tokenStore, &ws.client}};
  std::vector<std::chrono::milliseconds> pauses;
  // Every phase the model passed through, each once per stay.
  QList<ImportPhase> phases;

  static constexpr const char* kCsv = "External_Id__c,Name\r\nA-1,Acme\r\nA-2,\"Beta, Inc.\"\r\n";

  RunFixture() {
    auto* log = &pauses;
    run.setPollWait([log](std::chrono::milliseconds pause) { return recordPause(log, pause); });
    await(ws.tokenStore.writeTokensForConnection(QStringLiteral("A"), fake.tokens()));
    model.setDescribe(describeOf({{"Id", "id"},
                                  {"External_Id__c", "string", true},
                                  {"Name", "string"},
                                  {"ParentId", "reference"}}));
    model.setSelectedSObject(QStringLiteral("Account"));
    model.setConnectionId(QStringLiteral("A"));
    load(kCsv);
    QObject::connect(&model, &ImportModel::changed, &model, [this] {
      if (phases.isEmpty() || phases.back() != model.phase()) phases.append(model.phase());
    });
  }

  void load(const QByteArray& csv) {
    await(model.applyCsvBytes(csv, QStringLiteral("/data/in.csv")));
    model.autoMapIfPossible();
  }

  // Scripts three result files made of the uploaded rows' shape.
  void scriptResults() {
    fake.results.insert(QStringLiteral("successfulResults"),
                        FakeResponse::text("\"sf__Id\",\"sf__Created\",External_Id__c,Name\n"
                                           "\"001000000000001AAA\",\"true\",A-1,Acme\n",
                                           200, "text/csv"));
    fake.results.insert(QStringLiteral("failedResults"),
                        FakeResponse::text("\"sf__Id\",\"sf__Error\",External_Id__c,Name\n"
                                           "\"\",\"DUPLICATE_VALUE:duplicate value found:--\",A-2,\"Beta, Inc.\"\n",
                                           200, "text/csv"));
    // unprocessedrecords: not set, so the fake answers 404
  }

  void runToEnd() { await(run.runImport()); }

  // "METHOD /rest-after-jobs" of every request the fake saw.
  QStringList requests() const {
    QStringList out;
    for (const BulkLogEntry& e : fake.log) {
      QString path = e.request.path;
      if (path.startsWith(fake.jobsPath())) path = path.mid(fake.jobsPath().size());
      out.append(QString::fromLatin1(e.request.method) + u' ' + (path.isEmpty() ? QStringLiteral("/") : path));
    }
    return out;
  }
};

}  // namespace tavrel::test
