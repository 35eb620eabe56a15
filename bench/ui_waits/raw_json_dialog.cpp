// The raw JSON dialog on a 50,000-record query response (about 44 MB),
// each step on a fresh dialog: opening until the first lines are on screen,
// then what a user waits for who acts at once after that, while the whole
// index is still being made: "Expand" until every line is shown, and a
// search typed at once until its match count is shown.
#include "ui_waits.h"

#include "event_wait.h"
#include "json_view/json_line_list.h"
#include "json_view/json_tree_viewer.h"
#include "json_view/raw_json_dialog.h"
#include "json_viewer/json_bench_text.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace tavrel;

namespace {

constexpr int kRecords = 50000;

const QString& documentText() {
  static const QString text = jsonbench::responseText(kRecords);
  return text;
}

std::unique_ptr<RawJsonDialogContent> openDialog() {
  auto dialog = std::make_unique<RawJsonDialogContent>(documentText());
  dialog->resize(RawJsonDialogContent::kMaxWidth, RawJsonDialogContent::kMaxHeight);
  dialog->show();
  return dialog;
}

bool firstLinesShown(RawJsonDialogContent& dialog) {
  auto* lines = dialog.viewer()->findChild<JsonLineList*>();
  return dialog.viewer()->showsTree() && lines && lines->lineCount() > 0;
}

// A fresh dialog with its first lines on screen; its index may still be on its way.
std::unique_ptr<RawJsonDialogContent> openedDialog() {
  auto dialog = openDialog();
  waitUntil([&] { return firstLinesShown(*dialog); });
  QCoreApplication::processEvents();
  return dialog;
}

std::vector<ui_waits::Span> run() {
  static const bool themed = (theme::apply(*qApp), true);
  (void)themed;
  (void)documentText();
  std::vector<ui_waits::Span> spans;

  std::unique_ptr<RawJsonDialogContent> dialog;
  spans.push_back(ui_waits::measure(
      QStringLiteral("open, first lines shown"), [&] { dialog = openDialog(); },
      [&] { return dialog && firstLinesShown(*dialog); }));
  dialog.reset();

  dialog = openedDialog();
  const bool indexingAtExpand = dialog->viewer()->isIndexing();
  JsonTreeViewer* viewer = dialog->viewer();
  const size_t linesBefore = viewer->visibleLines().size();
  spans.push_back(ui_waits::measure(
      QStringLiteral("Expand at once, every line shown"),
      [&] { viewer->findChild<QPushButton*>(QStringLiteral("jsonExpandAll"))->click(); },
      [&] { return !viewer->isIndexing() && !viewer->isExpanding() && viewer->visibleLines().size() > linesBefore; }));
  if (!indexingAtExpand) spans.back().name += QStringLiteral(" (index was in already)");
  dialog.reset();

  dialog = openedDialog();
  const bool indexingAtSearch = dialog->viewer()->isIndexing();
  viewer = dialog->viewer();
  auto* field = viewer->findChild<QLineEdit*>(QStringLiteral("jsonSearchField"));
  auto* matchCount = viewer->findChild<QLabel*>(QStringLiteral("jsonMatchCount"));
  spans.push_back(ui_waits::measure(
      QStringLiteral("\"acme\" typed at once, matches shown"), [&] { QTest::keyClicks(field, QStringLiteral("acme")); },
      [&] {
        return !viewer->isIndexing() && !viewer->isSearching() && !matchCount->isHidden() &&
               viewer->searchText() == QLatin1String("acme") && viewer->matchCount() > 0;
      }));
  if (!indexingAtSearch) spans.back().name += QStringLiteral(" (index was in already)");
  return spans;
}

const ui_waits::Register registered(QStringLiteral("raw JSON"), run);

}  // namespace
