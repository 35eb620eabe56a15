/*
 * Builds JSON row sets and column lists for the grid widget tests. rowsOf turns a JSON array into
 * Rows through makeRow, one per element. subquery and contact compose the nested child results
 * that accountsWithChildren places in two columns. mixedRows derives every field from the row
 * index, so a set of a few dozen rows holds each kind of value, absent ones included, and
 * mixedColumns names the same keys in the same order.
 */
#pragma once
// Row sets for the grid widget tests (kept out of the Q_OBJECT file so moc
// never sees the JSON literals).
#include "core/json.h"
#include "results/result_row.h"

#include <QString>
#include <QStringList>

namespace tavrel::gridfix {

// Keeps the array's order; an empty array gives empty Rows, which the grid shows as its empty
// text.
inline Rows rowsOf(const Json& list) {
  Rows rows;
  for (const Json& r : list) rows.push_back(makeRow(r));
  return rows;
}

// totalSize may exceed the records given, e.g. 5 with two records, which a child grid reports as
// "Rows: 2 / 5".
inline Json subquery(int totalSize, const Json& records) {
  return Json{{"totalSize", totalSize}, {"done", true}, {"records", records}};
}

// The type in attributes is what the open-row test expects to read back from child rows as their
// record type.
inline Json contact(const std::string& id, const std::string& name, const std::string& email) {
  return Json{{"attributes", {{"type", "Contact"}, {"url", "/services/data/v60.0/sobjects/Contact/" + id}}},
              {"Id", id},
              {"Name", name},
              {"Email", email}};
}

// Accounts with two subquery columns; the first and third have children.
inline Json accountsWithChildren() {
  Json a1 = {{"Id", "001000000000001AAA"}, {"Name", "Acme"}};
  a1["Contacts"] = subquery(5, Json::array({contact("003000000000001AAA", "Zed", "z@acme.test"),
                                            contact("003000000000002AAA", "Amy", "a@acme.test")}));
  a1["Opportunities"] = subquery(1, Json::array({Json{{"Id", "006000000000001AAA"}, {"Name", "Big deal"},
                                                      {"Amount", 1200.5}}}));
  // Null in both subquery columns: this row has no child results, so it gets no expand button.
  Json a2 = {{"Id", "001000000000002AAA"}, {"Name", "Globex"}, {"Contacts", nullptr}, {"Opportunities", nullptr}};
  Json a3 = {{"Id", "001000000000003AAA"}, {"Name", "Initech"}};
  a3["Contacts"] = subquery(2, Json::array({contact("003000000000003AAA", "Bob", "b@initech.test"),
                                            contact("003000000000004AAA", "Cy", "c@initech.test")}));
  // This row has contacts but a null Opportunities, so only one of its columns holds children.
  a3["Opportunities"] = nullptr;
  return Json::array({a1, a2, a3});
}

// A mixed set: texts, numbers, currency, dates, booleans, permissions, Ids, maps, absent values.
inline Json mixedRows(int n) {
  Json rows = Json::array();
  const char* names[] = {"ACME Corp", "Big Acme", "Globex", "Initech", "Umbrella", "Hooli", "Vandelay"};
  const char* perms[] = {"Read Edit", "Read", "Read Create Edit Delete", "View All", "Read Edit Modify All"};
  for (int i = 0; i < n; ++i) {
    Json r;
    // 19 bytes hold "001", twelve padded digits, "AAA" and the terminator, e.g. i = 0 gives
    // "001000000000001AAA".
    char id[19];
    std::snprintf(id, sizeof id, "001%012dAAA", i + 1);
    r["Id"] = id;
    // The seven names repeat; from i = 7 on the index is appended so names stay distinct, e.g. i =
    // 8 gives "Big Acme 8".
    r["Name"] = std::string(names[i % 7]) + (i >= 7 ? " " + std::to_string(i) : "");
    // Rows 3, 8, 13, ... get a null revenue, so the column mixes numbers with absent values.
    r["AnnualRevenue"] = i % 5 == 3 ? Json() : Json(1234.5 * (i + 1));
    r["CurrencyIsoCode"] = i % 3 == 0 ? "EUR" : "USD";
    r["NumberOfEmployees"] = i * 37 % 1000;
    r["IsActive"] = i % 2 == 0;
    // Booleans as padded, differently cased text, beside the real booleans of IsActive.
    r["Active__c"] = i % 2 == 0 ? " True " : "FALSE";
    r["CreatedDate"] = "2024-03-05T14:07:00.000+0000";
    r["Permissions"] = perms[i % 5];
    // Rows 1, 5, 9, ... have a null owner name.
    r["Owner.Name"] = i % 4 == 1 ? Json() : Json("Owner " + std::to_string(i % 3));
    // Every sixth row from 0 gets a long description; the others an empty string, not an absent
    // value.
    r["Description"] = i % 6 == 0 ? "A longer description that goes on for a while, with several words in it" : "";
    r["Meta"] = Json{{"k", i}, {"list", Json::array({1, 2})}};
    rows.push_back(r);
  }
  return rows;
}

inline QStringList mixedColumns() {
  return {"Id", "Name", "AnnualRevenue", "CurrencyIsoCode", "NumberOfEmployees", "IsActive", "Active__c",
          "CreatedDate", "Permissions", "Owner.Name", "Description", "Meta"};
}

}  // namespace tavrel::gridfix
