// Times the grid engine's heavy steps on 100,000 rows x 20 columns of mixed
// kinds: first view, sort by a text and by a number column, a substring
// filter and fitting every column with real font metrics. Each step runs on a
// fresh engine five times; the median and the worst run are printed.
#include "grid/grid_engine.h"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

using namespace tavrel;

namespace {

const QStringList kColumns = {"Id",          "Name",        "Account.Name", "Amount",     "CurrencyIsoCode",
                              "CloseDate",   "CreatedDate", "IsActive",     "Quantity",   "Probability",
                              "StageName",   "Description", "Permissions",  "Email",      "Phone",
                              "Owner.Alias", "Score",       "Tags",         "LastAmount", "Notes"};

Rows makeRows(int n) {
  std::mt19937 rng(42);
  const char* stages[] = {"Prospecting", "Qualification", "Closed Won", "Closed Lost", "Negotiation"};
  const char* perms[] = {"Read Edit", "Read", "Read Create Edit Delete", "View All"};
  const char* codes[] = {"USD", "EUR", "GBP", "JPY"};
  Rows rows;
  RowBuilder builder;
  rows.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    char id[19];
    std::snprintf(id, sizeof id, "006%015d", i);
    char date[48];
    std::snprintf(date, sizeof date, "20%02u-%02u-%02u", unsigned(10 + rng() % 15), unsigned(1 + rng() % 12),
                  unsigned(1 + rng() % 28));
    char created[96];
    std::snprintf(created, sizeof created, "%sT%02u:%02u:00.000+0000", date, unsigned(rng() % 24),
                  unsigned(rng() % 60));
    Json r = Json::object();
    r["__sfType"] = "Opportunity";
    r["__sfUrl"] = std::string("/services/data/v60.0/sobjects/Opportunity/") + id;
    r["Id"] = id;
    r["Name"] = "Deal " + std::to_string(rng() % 100000) + " for Customer " + std::to_string(i % 977);
    r["Account.Name"] = "Account " + std::to_string(rng() % 5000);
    r["Amount"] = double(rng() % 10000000) / 100.0;
    r["CurrencyIsoCode"] = codes[rng() % 4];
    r["CloseDate"] = date;
    r["CreatedDate"] = created;
    r["IsActive"] = bool(rng() % 2);
    r["Quantity"] = int(rng() % 1000);
    r["Probability"] = double(rng() % 100);
    r["StageName"] = stages[rng() % 5];
    r["Description"] = i % 3 ? Json("Some longer description text of the opportunity number " + std::to_string(i))
                             : Json(nullptr);
    r["Permissions"] = perms[rng() % 4];
    r["Email"] = "user" + std::to_string(i) + "@example.com";
    r["Phone"] = "+47 " + std::to_string(10000000 + rng() % 89999999);
    r["Owner.Alias"] = "u" + std::to_string(rng() % 300);
    r["Score"] = std::to_string(rng() % 1000);
    r["Tags"] = Json::array({"a", "b", int(rng() % 10)});
    r["LastAmount"] = std::to_string(rng() % 100000) + ".5";
    r["Notes"] = i % 2 ? Json("Line one\nLine two") : Json(nullptr);
    // As a query result holds them: rows of a page share their keys.
    if (i % 2000 == 0) builder.startPage();
    rows.push_back(builder.fromObject(r));
  }
  return rows;
}

CellFormatOptions formatOptions() {
  CellFormatOptions o;
  o.columnTypes = {{"Amount", "currency"}, {"CloseDate", "date"}, {"CreatedDate", "datetime"},
                   {"Quantity", "double"}, {"Probability", "percent"}, {"Name", "string"}};
  o.defaultCurrencyIsoCode = "USD";
  o.currencyLocaleKey = "en_US";
  return o;
}

std::unique_ptr<GridEngine> freshEngine(const Rows& rows) {
  auto e = std::make_unique<GridEngine>();
  e->setFormatOptions(formatOptions());
  e->setResults(kColumns, rows, qint64(rows.size()), 1);
  return e;
}

void report(const char* name, const Rows& rows, const std::function<void(GridEngine&)>& prepare,
            const std::function<void(GridEngine&)>& step, bool includeSetResults = false) {
  std::vector<double> ms;
  for (int run = 0; run < 5; ++run) {
    std::unique_ptr<GridEngine> e;
    QElapsedTimer t;
    if (includeSetResults) {
      t.start();
      e = freshEngine(rows);
    } else {
      e = freshEngine(rows);
      e->viewRows();
      prepare(*e);
      t.start();
    }
    step(*e);
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-28s median %8.1f ms   worst %8.1f ms\n", name, ms[2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  QElapsedTimer build;
  build.start();
  const Rows rows = makeRows(100000);
  std::printf("built %zu rows x %lld columns in %.0f ms\n", rows.size(), qlonglong(kColumns.size()),
              double(build.elapsed()));

  const auto none = [](GridEngine&) {};
  report("first view", rows, none, [](GridEngine& e) {
    e.viewRows();
    e.hasLeadingColumn();
    e.countLine();
  }, true);
  report("sort by text (Name)", rows, none, [](GridEngine& e) {
    e.tapHeader("Name");
    e.viewRows();
  });
  report("sort by number (Amount)", rows, none, [](GridEngine& e) {
    e.tapHeader("Amount");
    e.viewRows();
  });
  size_t passing = 0;
  report("filter substring (Name)", rows, none, [&](GridEngine& e) {
    e.setFilter("Name", "customer 12");
    passing = e.viewRows().size();
  });
  std::printf("  (%zu rows pass the filter)\n", passing);
  report("filter currency (Amount)", rows, none, [](GridEngine& e) {
    e.setFilter("Amount", "1,0");
    e.viewRows();
  });
  QFont cellFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  QFont headerFont = cellFont;
  headerFont.setWeight(QFont::Medium);
  const MeasureText measure = fontMeasurer(headerFont, cellFont);
  report("auto-fit all 20 columns", rows, none, [&](GridEngine& e) { e.autoFitAllColumns(measure); });
  return 0;
}
