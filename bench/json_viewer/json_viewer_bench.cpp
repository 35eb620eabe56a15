// json_viewer_bench [records]
//
// A query response of 50,000 records of twenty fields with a parent record
// (about 44 MB of indented JSON) in the raw JSON dialog: the time to build
// and show the dialog, then until the tree is shown (decoded on the thread
// pool), the time to index the document (also on the pool, while the dialog
// is open), the first search keystroke after a pause, the following
// keystrokes of a word, switching the keys off, and "expand all" with the
// lines it opens. Each step runs three times on a fresh dialog; the median
// and the worst run are printed with the load.
#include "json_view/json_tree_viewer.h"
#include "json_view/raw_json_dialog.h"

#include "machine_load.h"
#include "peak_memory.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tavrel;

namespace {

QString responseText(int count) {
  const char* stages[] = {"Prospecting", "Closed Won", "Needs Analysis"};
  Json records = Json::array();
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    records.push_back(Json{
        {"attributes", {{"type", "Opportunity"}, {"url", "/services/data/v60.0/sobjects/Opportunity/006" + n}}},
        {"Id", "006000000000" + n},
        {"Name", "Opportunity " + n + " for Acme"},
        {"StageName", stages[i % 3]},
        {"Amount", 1000.5 + i},
        {"Probability", i % 100},
        {"IsClosed", i % 2 == 0},
        {"CloseDate", "2024-05-" + std::to_string(i % 28 + 10)},
        {"Type", i % 4 ? Json("New Customer") : Json(nullptr)},
        {"LeadSource", "Web"},
        {"NextStep", "Call the buyer back"},
        {"Description", "Line one, item " + n + "\nline two"},
        {"CreatedDate", "2024-01-02T03:04:05.000+0000"},
        {"ExpectedRevenue", (1000.5 + i) * 0.25},
        {"FiscalYear", 2024},
        {"FiscalQuarter", i % 4 + 1},
        {"OwnerId", "005000000000001"},
        {"Email__c", "person" + n + "@example.com"},
        {"Phone__c", nullptr},
        {"Account", {{"attributes", {{"type", "Account"}}}, {"Name", "Account " + std::to_string(i % 1000)}}}});
  }
  const Json response{{"totalSize", count}, {"done", true}, {"records", records}};
  return QString::fromStdString(prettyJsonText(response, 2));
}

void report(const char* name, const std::vector<double>& ms, const QString& note = {}) {
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("%-36s median %8.1f ms   worst %8.1f ms  %s\n", name, sorted[sorted.size() / 2], sorted.back(),
              qPrintable(note));
  std::fflush(stdout);
}

double since(QElapsedTimer& t) {
  const double ms = double(t.nsecsElapsed()) / 1e6;
  t.restart();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 50000;
  const QString text = responseText(count);
  std::printf("json_viewer_bench: %d records, %.1f MB of JSON; %s\n", count, text.toUtf8().size() / 1e6,
              machineLoad().constData());

  std::map<std::string, std::vector<double>> ms;
  QString notes[3];
  for (int run = 0; run < 3; ++run) {
    QElapsedTimer t;
    t.start();
    {
      const Json document = parseJson(text.toUtf8());
      t.restart();
      const json_viewer::JsonDocumentIndex index(document);
      ms["index the document (thread pool)"].push_back(since(t));
    }
    t.restart();  // freeing them is no part of opening
    auto dialog = std::make_unique<RawJsonDialogContent>(text);
    dialog->resize(RawJsonDialogContent::kMaxWidth, RawJsonDialogContent::kMaxHeight);
    dialog->show();
    QCoreApplication::processEvents();
    ms["open the raw JSON dialog"].push_back(since(t));
    // The tree is decoded on the thread pool meanwhile; the window answers.
    while (!dialog->viewer()->showsTree()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ms["tree shown (decoded off the UI thread)"].push_back(since(t));

    // A user reads the tree a moment before typing; the index is made
    // meanwhile on the thread pool.
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    t.restart();
    JsonTreeViewer* v = dialog->viewer();
    v->setSearchText(QStringLiteral("a"));
    QCoreApplication::processEvents();
    ms["first keystroke (3 s after opening)"].push_back(since(t));
    notes[0] = QStringLiteral("%1 matches").arg(v->matchPaths().size());
    // The rest of a word, one key at a time.
    const QString word = QStringLiteral("acme");
    std::vector<double> keys;
    for (int k = 2; k <= word.size(); ++k) {
      v->setSearchText(word.left(k));
      QCoreApplication::processEvents();
      keys.push_back(since(t));
    }
    ms["next keystroke"].push_back(*std::max_element(keys.begin(), keys.end()));
    notes[1] = QStringLiteral("worst of %1 keys; \"acme\": %2 matches, %3 lines")
                   .arg(keys.size())
                   .arg(v->matchPaths().size())
                   .arg(v->visibleLines().size());
    v->setSearchKeysSwitch(false);
    QCoreApplication::processEvents();
    ms["keys switch off"].push_back(since(t));

    v->expandAll();
    QCoreApplication::processEvents();
    ms["expand all"].push_back(since(t));
    notes[2] = QStringLiteral("%1 lines").arg(v->visibleLines().size());
    dialog.reset();
  }
  report("open the raw JSON dialog", ms["open the raw JSON dialog"]);
  report("tree shown (decoded off the UI thread)", ms["tree shown (decoded off the UI thread)"]);
  report("index the document (thread pool)", ms["index the document (thread pool)"]);
  report("first keystroke (3 s after opening)", ms["first keystroke (3 s after opening)"], notes[0]);
  report("next keystroke", ms["next keystroke"], notes[1]);
  report("keys switch off", ms["keys switch off"]);
  report("expand all", ms["expand all"], notes[2]);
  std::printf("peak RSS %.0f MiB; %s\n", peakMiB(), machineLoad().constData());
  return 0;
}
