// The Fields dialog on its own: the spinner while the loader runs, the
// table of fields in name order, the loader's failure, a blank name.
#include "core/errors.h"
#include "schema_view/fields_dialog.h"
#include "schema/star_fixtures.h"
#include "support/await.h"
#include "widgets/dialog_host.h"
#include "support/test_main.h"

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace tavrel;
using namespace tavrel::starfix;

namespace {

// Holds a loader's answer until opened.
class Gate : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  // Each emission releases every loader task waiting on it.
  void opened();
};

// Waits until the gate opens. It then either throws a StateError with the failure text or returns
// the describe when the failure is empty.
QCoro::Task<SObjectDescribe> gatedDescribe(Gate* gate, SObjectDescribe describe, QString failure) {
  co_await qCoro(gate, &Gate::opened);
  if (!failure.isEmpty()) throw StateError(failure);
  co_return describe;
}

// Builds 5 mixed-case string fields with labels and 60 number fields, X00__c to X59__c, for 65 in
// all.
SObjectDescribe manyFields() {
  QList<SObjectFieldDescribe> fields;
  for (const char* name : {"Zeta", "alpha", "Beta", "AccountId", "account__c"}) {
    SObjectFieldDescribe f = field(QString::fromLatin1(name), std::nullopt, {}, QStringLiteral("string"));
    f.label = QStringLiteral("Label of ") + f.name;
    fields << f;
  }
  for (int i = 0; i < 60; ++i) fields << field(QStringLiteral("X%1__c").arg(i, 2, 10, QLatin1Char('0')), std::nullopt, {}, "double");
  return describeOf(QStringLiteral("Contact"), fields);
}

// Collects the texts of all labels under root that carry the given object name, in findChildren
// order.
QStringList texts(QWidget* root, const char* objectName) {
  QStringList out;
  for (QLabel* l : root->findChildren<QLabel*>(QString::fromLatin1(objectName))) out << l->text();
  return out;
}

}  // namespace

class FieldsDialogTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Sorting compares lower-cased names, so account__c comes before AccountId because '_' sorts
  // below 'i'.
  void sortsByLowerCasedName() {
    QStringList names;
    for (const SObjectFieldDescribe& f : fieldsByName(manyFields())) names << f.name;
    QCOMPARE(names.mid(0, 5), (QStringList{"account__c", "AccountId", "alpha", "Beta", "X00__c"}));
    QCOMPARE(names.last(), QStringLiteral("Zeta"));
  }

  void spinnerThenTheTable() {
    QWidget window;
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Gate gate;
    QStringList asked;
    const DescribeLoader loader = [&](QString name) {
      asked << name;
      return gatedDescribe(&gate, manyFields(), QString());
    };
    // The name is trimmed before it is passed to the loader and shown as the title.
    QCoro::Task<> task = showFieldsDialog(&window, QStringLiteral("  Contact "), loader);
    DialogFrame* frame = DialogFrame::topDialog(&window);
    QVERIFY(frame);
    QCOMPARE(asked, QStringList{"Contact"});
    QCOMPARE(frame->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("Contact"));
    auto* loading = frame->findChild<QWidget*>("fieldsDialogLoading");
    // The loader is still waiting on the gate, so only the 120 px spinner area shows.
    QVERIFY(loading && loading->isVisible());
    QCOMPARE(loading->height(), 120);
    QVERIFY(loading->findChild<QWidget*>("spinner"));

    // Opening the gate lets the loader finish. The table then replaces the spinner on a later turn
    // of the event loop.
    Q_EMIT gate.opened();
    QVERIFY(test::spinUntil([&] { return frame->findChild<QWidget*>("fieldsTable") != nullptr; }));
    QCoreApplication::processEvents();
    QVERIFY(!frame->findChild<QWidget*>("fieldsDialogLoading"));
    QCOMPARE(texts(frame, "fieldsTableHeader"), (QStringList{"Field", "Type", "Label"}));
    const QStringList names = texts(frame, "fieldsTableName");
    QCOMPARE(names.size(), 65);
    QCOMPARE(names.mid(0, 3), (QStringList{"account__c", "AccountId", "alpha"}));
    QCOMPARE(texts(frame, "fieldsTableType")[1], QStringLiteral("string"));
    QCOMPARE(texts(frame, "fieldsTableLabel")[1], QStringLiteral("Label of AccountId"));
    auto* cell = frame->findChild<QLabel*>("fieldsTableLabel");
    QCOMPARE(cell->textFormat(), Qt::PlainText);
    QVERIFY(cell->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The body has a fixed width of 820 px.
    QCOMPARE(frame->findChild<QWidget*>("fieldsDialogBody")->width(), 820);

    // The list scrolls; the title and Close stay outside the scrolled area.
    auto* scroll = frame->findChild<QScrollArea*>("fieldsTableScroll");
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    auto* close = frame->findChild<QPushButton*>();
    QVERIFY(close && close->isVisible());
    QCOMPARE(close->text(), QStringLiteral("Close"));
    QVERIFY(!scroll->isAncestorOf(close));
    QVERIFY(!scroll->isAncestorOf(frame->findChild<QLabel*>("dialogTitle")));
    const QPoint closeAt = close->mapTo(&window, QPoint());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // Scrolling to the end must not move Close, which shows that it lies outside the scroll area.
    QCOMPARE(close->mapTo(&window, QPoint()), closeAt);

    close->click();
    // Closing the dialog is what lets the show task finish.
    QVERIFY(test::spinUntil([&] { return task.isReady(); }));
    QVERIFY(!DialogFrame::topDialog(&window));
  }

  // A loader that throws shows its error, prefixed "Bad state: ", where the table would be, and no
  // table is built.
  void failureInPlaceOfTheTable() {
    QWidget window;
    window.resize(1000, 700);
    window.show();
    Gate gate;
    const DescribeLoader loader = [&](QString) {
      return gatedDescribe(&gate, {}, QStringLiteral("Select a connection first."));
    };
    QCoro::Task<> task = showFieldsDialog(&window, QStringLiteral("Account"), loader);
    DialogFrame* frame = DialogFrame::topDialog(&window);
    Q_EMIT gate.opened();
    QVERIFY(test::spinUntil([&] { return frame->findChild<QLabel*>("fieldsDialogError") != nullptr; }));
    QCOMPARE(frame->findChild<QLabel*>("fieldsDialogError")->text(), QStringLiteral("Bad state: Select a connection first."));
    QVERIFY(!frame->findChild<QWidget*>("fieldsTable"));
    closeDialog(frame->content());
    QVERIFY(test::spinUntil([&] { return task.isReady(); }));
  }

  // A name that is only whitespace finishes at once, without asking the loader or opening a
  // dialog.
  void blankNameOpensNothing() {
    QWidget window;
    window.show();
    Gate gate;
    bool asked = false;
    const DescribeLoader loader = [&](QString) {
      asked = true;
      return gatedDescribe(&gate, {}, QString());
    };
    QCoro::Task<> task = showFieldsDialog(&window, QStringLiteral(" \t "), loader);
    QVERIFY(task.isReady());
    QVERIFY(!asked);
    QVERIFY(!DialogFrame::topDialog(&window));
  }
};

TAVREL_TEST_MAIN(FieldsDialogTests)
#include "fields_dialog_tests.moc"
