// json_viewer_bench [records] [runs]
//
// A query response of 50,000 records of twenty fields with a parent record
// (about 44 MB of indented JSON) in the raw JSON dialog, driven as a user
// drives it: the dialog opens, its first lines follow and then the whole
// index (both read off the UI thread); after a moment of reading, "a" is typed into the search field, then
// the rest of "acme" at typing speed; the Keys chip is switched off; "Expand"
// is pressed. A keystroke is timed from the key press until its result (the
// match count) is on screen, the typing pause included; meanwhile a timer on
// the UI thread ticks every 5 ms, and the longest gap between its ticks is
// the longest the window could not answer. Each step runs on a fresh dialog
// per run; the median and the worst run are printed with the load, then the
// peak memory of each dialog beside the document's size.
#include "json_view/json_line_list.h"
#include "json_view/json_tree_viewer.h"
#include "json_view/raw_json_dialog.h"

#include "event_wait.h"
#include "json_viewer/json_bench_text.h"
#include "machine_load.h"
#include "peak_memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tavrel;

namespace {

constexpr int kTypingPauseMs = 150;  // the viewer's wait for a pause in typing
constexpr int kKeyGapMs = 80;        // between the keys of a word typed at speed

void report(const char* name, const std::vector<double>& ms, const char* unit = "ms", const QString& note = {}) {
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("%-44s median %8.1f %s   worst %8.1f %s  %s\n", name, sorted[sorted.size() / 2], unit, sorted.back(),
              unit, qPrintable(note));
  std::fflush(stdout);
}

// The longest gap between the ticks of a 5 ms timer on the UI thread.
class BlockMeter {
 public:
  BlockMeter() {
    _tick.setTimerType(Qt::PreciseTimer);
    _tick.setInterval(5);
    QObject::connect(&_tick, &QTimer::timeout, [this] { _longest = std::max(_longest, _since.restart()); });
  }
  void start() {
    _longest = 0;
    _since.start();
    _tick.start();
  }
  qint64 stop() {
    _tick.stop();
    return std::max(_longest, _since.elapsed());
  }

 private:
  QTimer _tick;
  QElapsedTimer _since;
  qint64 _longest = 0;
};

void pressKey(QWidget* field, QChar c) {
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
  QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
  QCoreApplication::sendEvent(field, &press);
  QCoreApplication::sendEvent(field, &release);
}


}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 50000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const QString text = jsonbench::responseText(count);
  const double documentBytes = double(text.toUtf8().size());
  std::printf("json_viewer_bench: %d records, %.1f MB of JSON, %d runs; %s\n", count, documentBytes / 1e6, runs,
              machineLoad().constData());

  // Making the text takes more than the dialog: each run's peak is counted
  // from its start, with the text (which the app holds too) resident.
  std::printf("making the text: peak RSS %.0f MiB\n", peakMiB());
  restartPeak();
  std::printf("before the first dialog: RSS %.0f MiB (the text and the libraries)\n", peakMiB());
  std::vector<double> peaks;

  std::map<std::string, std::vector<double>> ms;
  QString notes[5];
  BlockMeter meter;
  for (int run = 0; run < runs; ++run) {
    restartPeak();
    QElapsedTimer t;
    t.start();
    auto dialog = std::make_unique<RawJsonDialogContent>(text);
    dialog->resize(RawJsonDialogContent::kMaxWidth, RawJsonDialogContent::kMaxHeight);
    dialog->show();
    QCoreApplication::processEvents();
    ms["open the raw JSON dialog"].push_back(double(t.nsecsElapsed()) / 1e6);
    // The first lines are on screen once the list has them and has painted.
    auto* lines = dialog->viewer()->findChild<JsonLineList*>();
    waitUntil([&] { return dialog->viewer()->showsTree() && lines->lineCount() > 0; });
    QCoreApplication::processEvents();
    ms["first lines on screen"].push_back(double(t.nsecsElapsed()) / 1e6);
    notes[4] = QStringLiteral("%1 lines").arg(lines->lineCount());
    waitUntil([&] { return dialog->viewer()->showsTree() && !dialog->viewer()->isIndexing(); });
    ms["whole index in (indexed off the UI thread)"].push_back(double(t.nsecsElapsed()) / 1e6);

    // A user reads the tree a moment before typing; the index is made
    // meanwhile on the thread pool.
    runEventsFor(3000);
    JsonTreeViewer* v = dialog->viewer();
    auto* field = v->findChild<QLineEdit*>(QStringLiteral("jsonSearchField"));
    auto* matchCount = v->findChild<QLabel*>(QStringLiteral("jsonMatchCount"));
    // A result is on screen when the match count shows a new text: each
    // step here changes it ("ac" and "acm" are typed within the pause).
    const auto changes = [&] {
      return [&, before = matchCount->isHidden() ? QString() : matchCount->text()] {
        return !matchCount->isHidden() && matchCount->text() != before;
      };
    };

    meter.start();
    t.restart();
    auto aShown = changes();
    pressKey(field, QLatin1Char('a'));
    waitUntil(aShown);
    notes[0] = matchCount->text();
    ms["\"a\": key to result (pause included)"].push_back(double(t.nsecsElapsed()) / 1e6);
    ms["\"a\": UI thread's longest block"].push_back(double(meter.stop()));

    // The rest of the word at typing speed; timed from its last key.
    meter.start();
    auto acmeShown = changes();
    for (const QChar c : QStringLiteral("cme")) {
      if (c != QLatin1Char('c')) runEventsFor(kKeyGapMs);
      t.restart();
      pressKey(field, c);
    }
    waitUntil(acmeShown);
    ms["\"acme\": last key to result (pause included)"].push_back(double(t.nsecsElapsed()) / 1e6);
    ms["\"acme\": UI thread's longest block"].push_back(double(meter.stop()));
    notes[1] = QStringLiteral("%1, %2 lines").arg(matchCount->text()).arg(v->visibleLines().size());

    t.restart();
    v->findChild<QPushButton*>(QStringLiteral("jsonKeysChip"))->click();
    QCoreApplication::processEvents();
    ms["keys switch off"].push_back(double(t.nsecsElapsed()) / 1e6);
    notes[2] = matchCount->text();

    t.restart();
    v->findChild<QPushButton*>(QStringLiteral("jsonExpandAll"))->click();
    QCoreApplication::processEvents();
    ms["expand all"].push_back(double(t.nsecsElapsed()) / 1e6);
    notes[3] = QStringLiteral("%1 lines").arg(v->visibleLines().size());
    dialog.reset();
    peaks.push_back(peakMiB());
    // A user reads something else before opening the dialog again.
    runEventsFor(1000);
  }
  report("open the raw JSON dialog", ms["open the raw JSON dialog"]);
  report("first lines on screen", ms["first lines on screen"], "ms", notes[4]);
  report("whole index in (indexed off the UI thread)", ms["whole index in (indexed off the UI thread)"]);
  report("\"a\": key to result (pause included)", ms["\"a\": key to result (pause included)"], "ms",
         QStringLiteral("pause %1 ms; %2").arg(kTypingPauseMs).arg(notes[0]));
  report("\"a\": UI thread's longest block", ms["\"a\": UI thread's longest block"]);
  report("\"acme\": last key to result (pause included)", ms["\"acme\": last key to result (pause included)"], "ms",
         notes[1]);
  report("\"acme\": UI thread's longest block", ms["\"acme\": UI thread's longest block"]);
  report("keys switch off", ms["keys switch off"], "ms", notes[2]);
  report("expand all", ms["expand all"], "ms", notes[3]);
  // Later dialogs start with what the C library kept of the earlier ones'
  // memory (free, but resident in the arenas of the threads that used it).
  QString each;
  for (const double p : peaks) each += QStringLiteral(" %1").arg(p, 0, 'f', 0);
  const double first = peaks.front();
  std::printf("peak RSS of the first dialog %.0f MiB = %.1fx the document's %.1f MB (each run's:%s MiB); %s\n", first,
              first * 1048576.0 / documentBytes, documentBytes / 1e6, qPrintable(each), machineLoad().constData());

  // The index alone, read from the text as the dialog reads it off the UI thread.
  std::vector<double> indexMs;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer t;
    t.start();
    const auto index = json_viewer::JsonDocumentIndex::fromText(text);
    indexMs.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  report("index the text (off the UI thread)", indexMs);

  // The quick pass that gives the first lines, alone.
  std::vector<double> openPartMs;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer t;
    t.start();
    const auto part = json_viewer::JsonDocumentIndex::openPartFromText(text, {QStringLiteral("root")});
    openPartMs.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  report("read the open lines (off the UI thread)", openPartMs, "ms", machineLoad());
  return 0;
}
