/*
 * Builds the same synthetic query-result rows and cell-format options on every run, for the grid
 * benches. makeRows fills one JSON object per row with the keys named in kColumns, plus type and
 * URL keys. It turns each object into a row through one RowBuilder, starting a new page every 2000
 * rows. formatOptions types six of the columns and sets a default currency and currency locale.
 */
#pragma once
// 100,000 rows x 20 columns of mixed kinds, as a query result holds them:
// texts, currency, dates, booleans, permission lists, lists, absent values.
// Shared by the grid benches.
#include "core/json.h"
#include "grid/cell_format.h"
#include "results/result_row.h"

#include <QStringList>

#include <cstdio>
#include <random>
#include <string>

namespace gridbench {

using namespace tavrel;

// These names match the keys makeRows sets on each row.
inline const QStringList kColumns = {"Id",          "Name",        "Account.Name", "Amount",     "CurrencyIsoCode",
                                     "CloseDate",   "CreatedDate", "IsActive",     "Quantity",   "Probability",
                                     "StageName",   "Description", "Permissions",  "Email",      "Phone",
                                     "Owner.Alias", "Score",       "Tags",         "LastAmount", "Notes"};

inline Rows makeRows(int n) {
  // The fixed seed gives identical rows in every run and every bench.
  std::mt19937 rng(42);
  const char* stages[] = {"Prospecting", "Qualification", "Closed Won", "Closed Lost", "Negotiation"};
  const char* perms[] = {"Read Edit", "Read", "Read Create Edit Delete", "View All"};
  const char* codes[] = {"USD", "EUR", "GBP", "JPY"};
  Rows rows;
  RowBuilder builder;
  rows.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    char id[19];
    // The id is "006" plus 15 zero-padded digits, 18 characters and the terminator in 19 bytes; i
    // = 7 gives 006000000000000007.
    std::snprintf(id, sizeof id, "006%015d", i);
    char date[48];
    // Years run 2010 to 2024, and days stop at 28 so every month is valid.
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
    // Every third row, from i = 0, leaves Description null as an absent value.
    r["Description"] = i % 3 ? Json("Some longer description text of the opportunity number " + std::to_string(i))
                             : Json(nullptr);
    r["Permissions"] = perms[rng() % 4];
    r["Email"] = "user" + std::to_string(i) + "@example.com";
    r["Phone"] = "+47 " + std::to_string(10000000 + rng() % 89999999);
    r["Owner.Alias"] = "u" + std::to_string(rng() % 300);
    // Score and LastAmount hold numbers as strings, not as JSON numbers.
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

inline CellFormatOptions formatOptions() {
  CellFormatOptions o;
  // Columns not listed here get no type.
  o.columnTypes = {{"Amount", "currency"}, {"CloseDate", "date"}, {"CreatedDate", "datetime"},
                   {"Quantity", "double"}, {"Probability", "percent"}, {"Name", "string"}};
  o.defaultCurrencyIsoCode = "USD";
  o.currencyLocaleKey = "en_US";
  return o;
}

}  // namespace gridbench
