// The raw JSON dialog over a query response of 50,000 records of twenty
// fields (about 44 MB of indented JSON), as a user who does not wait drives
// it: the dialog opens (on screen once its first lines are), "Expand" is
// pressed at once, while the whole index is still being made (on screen
// once every line is laid out); then, on a dialog opened afresh, a word is
// typed at once (on screen once its matches are counted).
#include "ui_waits.h"

#include "core/json.h"
#include "json_view/json_tree_viewer.h"
#include "json_view/raw_json_dialog.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>

using namespace tavrel;

namespace {

constexpr int kRecords = 50000;

QString responseText() {
  const char* stages[] = {"Prospecting", "Closed Won", "Needs Analysis"};
  Json records = Json::array();
  for (int i = 0; i < kRecords; ++i) {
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
  return QString::fromStdString(prettyJsonText(Json{{"totalSize", kRecords}, {"done", true}, {"records", records}}, 2));
}

std::unique_ptr<RawJsonDialogContent> opened(const QString& text) {
  auto dialog = std::make_unique<RawJsonDialogContent>(text);
  dialog->resize(RawJsonDialogContent::kMaxWidth, RawJsonDialogContent::kMaxHeight);
  dialog->show();
  return dialog;
}

std::vector<ui_waits::Span> run() {
  theme::apply(*qApp);
  static const QString text = responseText();
  std::vector<ui_waits::Span> spans;

  std::unique_ptr<RawJsonDialogContent> dialog;
  spans.push_back(ui_waits::measure(
      QStringLiteral("open, first lines"), [&] { dialog = opened(text); },
      [&] { return dialog->viewer()->showsTree(); }));
  JsonTreeViewer* viewer = dialog->viewer();
  const bool indexing = viewer->isIndexing();
  spans.push_back(ui_waits::measure(
      indexing ? QStringLiteral("Expand at once, all lines") : QStringLiteral("Expand (indexed already!)"),
      [&] { dialog->findChild<QPushButton*>(QStringLiteral("jsonExpandAll"))->click(); },
      [&] { return !viewer->isIndexing() && !viewer->isExpanding() && viewer->visibleLines().size() > 1000000; }));
  dialog.reset();

  dialog = opened(text);
  viewer = dialog->viewer();
  spans.push_back(ui_waits::measure(
      QStringLiteral("\"acme\" typed at once, matches"),
      [&] { QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("jsonSearchField")), "acme"); },
      [&] { return viewer->matchCount() > 0 && !viewer->isSearching(); }));
  dialog.reset();
  return spans;
}

const ui_waits::Register registered(QStringLiteral("raw JSON"), run);

}  // namespace
