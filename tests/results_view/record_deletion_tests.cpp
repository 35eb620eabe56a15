#include "results_view/record_deletion.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;

class RecordDeletionTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A failed delete's line is built from the body alone: the token it sent is passed along.
  void deleteFailureHidesTheSentToken() {
    const QString sentToken = QStringLiteral("00DSENT!AQ4AQsent.access.token");
    const QByteArray body = QStringLiteral("[{\"message\":\"Invalid header %1\"}]").arg(sentToken).toUtf8();
    const QString line = deleteFailedMessage(400, body, {sentToken});
    QVERIFY2(!line.contains(sentToken), qPrintable(line));
    QVERIFY2(line.startsWith(QStringLiteral("Delete failed (400): ")) && line.contains(QStringLiteral("[redacted]")),
             qPrintable(line));
  }
};

TAVREL_TEST_GUILESS_MAIN(RecordDeletionTests)
#include "record_deletion_tests.moc"
