/*
 * Tests the UI kit's snack bars, in-window dialogs, alerts and queued rebuilds, each against a
 * fresh 800 by 600 window that init shows and cleanup destroys. Dialogs are opened through
 * keepOutcome, which awaits showDialog and writes the result into an Outcome. The tests then drive
 * them with simulated keys and clicks, spinning the event loop until the outcome is marked done.
 * An empty value there means the dialog closed without a result. In the rebuild test, Notifier is
 * the signal source that QueuedRebuild listens to.
 */
#include "support/await.h"
#include "widgets/alert.h"
#include "widgets/dialog_host.h"
#include "widgets/queued_rebuild.h"
#include "widgets/snack_bar.h"
#include "support/test_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtTest>
#include <tuple>

using namespace tavrel;

namespace {

// A bare signal source, so the rebuild test can emit changes both from the test and from a
// button's click.
class Notifier : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void changed();
};

// Keeps a dialog's outcome for the test.
struct Outcome {
  // Set only after the awaited dialog has resumed the coroutine, so the tests wait on this flag
  // rather than on the value.
  bool done = false;
  // Stays empty when the dialog closes without a result; otherwise holds what closeDialog was
  // given.
  std::optional<QVariant> value;
};

// The dialog is already on screen when this call returns, since the tests look up its frame
// straight after; `out` must outlive the dialog.
QCoro::Task<> keepOutcome(QWidget* context, QWidget* content, Outcome* out) {
  out->value = co_await showDialog(context, content);
  out->done = true;
}

// Builds a "Save as" card whose Save button closes the dialog with the field's text, and hands the
// line edit back through `field` so tests can type into it.
QWidget* okCancelBody(QLineEdit** field) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QStringLiteral("field"));
  auto* ok = new QPushButton(QStringLiteral("Save"));
  ok->setObjectName(QStringLiteral("save"));
  // The button is the connection's context, so the connection ends with the button.
  QObject::connect(ok, &QPushButton::clicked, ok, [ok, edit] { closeDialog(ok, edit->text()); });
  // Cancel comes first; dialogClosesWithoutResult relies on this order when it clicks the first
  // push button it finds.
  QList<QPushButton*> buttons{dialogCloseButton(QStringLiteral("Cancel")), ok};
  *field = edit;
  return dialogCard(QStringLiteral("Save as"), edit, buttons);
}

}  // namespace

class UiKitTests : public QObject {
  Q_OBJECT

  std::unique_ptr<QWidget> _window;

 private Q_SLOTS:
  // A new exposed window for each test keeps hosts and dialogs from one test out of the next.
  void init() {
    _window = std::make_unique<QWidget>();
    _window->resize(800, 600);
    _window->show();
    QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
  }
  // Resetting destroys the window and its children, including any host or dialog a test left open.
  void cleanup() { _window.reset(); }

  void snackBarShowsOneAtATimeAsPlainText() {
    showSnackBar(_window.get(), QStringLiteral("<b>first</b>"), 100);
    // The label's text format is plain, so markup such as <b> is shown as typed, not rendered.
    SnackBarHost* host = SnackBarHost::of(_window.get(), false);
    QVERIFY(host);
    QCOMPARE(host->currentText(), QStringLiteral("<b>first</b>"));
    QCOMPARE(host->findChild<QLabel*>()->textFormat(), Qt::PlainText);
    // Each bar's own timer runs for the time it was shown with.
    QCOMPARE(host->currentDurationMs(), 100);
    // A second bar replaces the first at once rather than queueing behind it, and reuses the one
    // host.
    showSnackBar(_window.get(), QStringLiteral("second"), 250);
    QCOMPARE(host->currentText(), QStringLiteral("second"));
    QCOMPARE(host->currentDurationMs(), 250);
    QCOMPARE(_window->findChildren<SnackBarHost*>().size(), 1);
    QVERIFY(host->geometry().bottom() < _window->height());
    // Waits for the 250 ms bar to time out; history then holds both texts in the order they were
    // shown.
    QVERIFY(test::spinUntil([&] { return host->currentText().isEmpty(); }));
    QCOMPARE(host->currentDurationMs(), 0);
    QCOMPARE(host->history(), (QStringList{QStringLiteral("<b>first</b>"), QStringLiteral("second")}));
  }

  void snackBarDefaultsToFourSeconds() {
    showSnackBar(_window.get(), QStringLiteral("Copied"));
    SnackBarHost* host = SnackBarHost::of(_window.get(), false);
    QCOMPARE(host->currentText(), QStringLiteral("Copied"));
    QCOMPARE(host->currentDurationMs(), 4000);
    // The 30000 ms limit leaves ample room for the 4000 ms default.
    QVERIFY(test::spinUntil([&] { return host->currentText().isEmpty(); }, 30000));
    QCOMPARE(host->currentDurationMs(), 0);
  }

  void dialogGivesTheChosenResult() {
    QLineEdit* field = nullptr;
    Outcome out;
    keepOutcome(_window.get(), okCancelBody(&field), &out);
    // The frame covers the whole window, which is why a tap at (3, 3) lands outside the card but
    // still on the frame.
    DialogFrame* frame = DialogFrame::topDialog(_window.get());
    QVERIFY(frame);
    QCOMPARE(frame->geometry(), _window->rect());
    QVERIFY(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("Mine"));
    // Enter in the field must not close the dialog.
    QTest::keyClick(field, Qt::Key_Return);
    // Lets any queued close run before checking that the dialog is still open.
    test::drainQueued();
    QVERIFY(!out.done);
    QTest::mouseClick(frame->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    QVERIFY(test::spinUntil([&] { return out.done; }));
    QCOMPARE(out.value->toString(), QStringLiteral("Mine"));
    QVERIFY(!DialogFrame::topDialog(_window.get()));
  }

  void dialogClosesWithoutResult_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("escape") << "escape";
    QTest::newRow("tap outside") << "outside";
    QTest::newRow("close action") << "cancel";
    QTest::newRow("window gone") << "window";
  }
  void dialogClosesWithoutResult() {
    QFETCH(QString, how);
    QLineEdit* field = nullptr;
    Outcome out;
    keepOutcome(_window.get(), okCancelBody(&field), &out);
    DialogFrame* frame = DialogFrame::topDialog(_window.get());
    // A tap on the card itself changes nothing.
    QTest::mouseClick(frame, Qt::LeftButton, {}, frame->findChild<QWidget*>(QStringLiteral("dialogCard"))->geometry().center());
    test::drainQueued();
    QVERIFY(!out.done);
    if (how == "escape") QTest::keyClick(field, Qt::Key_Escape);
    else if (how == "outside") QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(3, 3));
    else if (how == "cancel") QTest::mouseClick(frame->findChildren<QPushButton*>().front(), Qt::LeftButton);
    else _window.reset();
    QVERIFY(test::spinUntil([&] { return out.done; }));
    QVERIFY(!out.value.has_value());
  }

  void pageUnderneathIsShieldedWhileOpen() {
    auto* layout = new QVBoxLayout(_window.get());
    auto* below = new QLineEdit;
    layout->addWidget(below);
    int fired = 0;
    // A window shortcut standing for the page's own keys; it must not fire while the dialog is up.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), _window.get());
    connect(shortcut, &QShortcut::activated, this, [&fired] { ++fired; });
    QLineEdit* field = nullptr;
    Outcome out;
    keepOutcome(_window.get(), okCancelBody(&field), &out);
    // Focus moved to the page underneath is kept in the dialog's field.
    below->setFocus();
    QVERIFY(field->hasFocus());
    QTest::keyClick(field, Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(fired, 0);
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(test::spinUntil([&] { return out.done; }));
    // After the dialog closes, the same keys reach the window's shortcut again.
    QTest::keyClick(below, Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(fired, 1);
  }

  // However a dialog closes, the focus goes back where it was, not to the
  // window's first control; a dialog over a dialog gives it back to the lower one.
  void focusComesBackWhenTheDialogCloses_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("escape") << "escape";
    QTest::newRow("save") << "save";
    QTest::newRow("tap outside") << "outside";
  }
  void focusComesBackWhenTheDialogCloses() {
    QFETCH(QString, how);
    auto* layout = new QVBoxLayout(_window.get());
    layout->addWidget(new QLineEdit);
    auto* second = new QLineEdit;
    layout->addWidget(second);
    QCoreApplication::processEvents();  // children of a shown window show once the loop runs
    second->setFocus();
    QVERIFY(second->hasFocus());

    QLineEdit* lowerField = nullptr;
    Outcome lower;
    keepOutcome(_window.get(), okCancelBody(&lowerField), &lower);
    QVERIFY(lowerField->hasFocus());
    QLineEdit* upperField = nullptr;
    Outcome upper;
    keepOutcome(_window.get(), okCancelBody(&upperField), &upper);
    QVERIFY(upperField->hasFocus());

    // Closes the upper dialog, then the lower; each must hand focus back to what held it when it
    // opened: first the lower field, then `second`.
    for (auto [field, out, back] : {std::tuple{upperField, &upper, static_cast<QWidget*>(lowerField)},
                                    std::tuple{lowerField, &lower, static_cast<QWidget*>(second)}}) {
      DialogFrame* frame = DialogFrame::topDialog(_window.get());
      if (how == "escape") QTest::keyClick(field, Qt::Key_Escape);
      else if (how == "save") QTest::mouseClick(frame->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
      else QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(3, 3));
      QVERIFY(test::spinUntil([&] { return out->done; }));
      QCOMPARE(QApplication::focusWidget(), back);
    }
  }

  void alertIsPlainTextWithOk() {
    bool done = false;
    // The window and flag come in as parameters rather than captures, so they are held by the
    // coroutine itself.
    auto run = [](QWidget* w, bool* flag) -> QCoro::Task<> {
      co_await showAlert(w, QStringLiteral("Delete failed"), QStringLiteral("<i>INVALID</i>"));
      *flag = true;
    };
    // The task is kept in a local for the rest of the test.
    auto task = run(_window.get(), &done);
    DialogFrame* frame = DialogFrame::topDialog(_window.get());
    QVERIFY(frame);
    auto* text = frame->findChild<QLabel*>(QStringLiteral("alertText"));
    QCOMPARE(text->textFormat(), Qt::PlainText);
    QCOMPARE(text->text(), QStringLiteral("<i>INVALID</i>"));
    QCOMPARE(frame->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Delete failed"));
    auto* ok = frame->findChild<QPushButton*>(QStringLiteral("alertOk"));
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(test::spinUntil([&] { return done; }));
  }

  void rebuildIsQueuedAndCoalesced() {
    Notifier notifier;
    auto* screen = new QWidget(_window.get());
    auto* layout = new QVBoxLayout(screen);
    QPointer<QPushButton> button;
    int builds = 0;
    // Old widgets are cleared later rather than at once, since a rebuild can be set off from
    // inside the very button being replaced.
    auto build = [&] {
      ++builds;
      clearLayoutLater(layout);
      button = new QPushButton(QStringLiteral("Delete"));
      layout->addWidget(button);
      // The handler notifies, as a controller would, from inside the button.
      connect(button, &QPushButton::clicked, &notifier, &Notifier::changed);
    };
    auto* rebuild = new QueuedRebuild(screen, build);
    rebuild->listenTo(&notifier);
    build();
    QPointer<QPushButton> first = button;
    // Two notifications leave one pending rebuild and build nothing yet, as the count of 1 shows.
    Q_EMIT notifier.changed();
    Q_EMIT notifier.changed();
    QCOMPARE(builds, 1);
    QVERIFY(rebuild->pending());
    // The click notifies from inside the old button; it is deleted only after its handler has
    // returned, and one more build follows.
    QTest::mouseClick(first, Qt::LeftButton);
    QVERIFY(test::spinUntil([&] { return !rebuild->pending(); }));
    QCOMPARE(builds, 2);
    QVERIFY(test::spinUntil([&] { return first.isNull(); }));
    QVERIFY(button);
    // Once the screen is gone, further notifications must not rebuild, so the count stays at 2.
    delete screen;
    Q_EMIT notifier.changed();
    test::drainQueued();
    QCOMPARE(builds, 2);
  }
};

TAVREL_TEST_MAIN(UiKitTests)
#include "ui_kit_tests.moc"
