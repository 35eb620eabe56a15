/*
 * Builds the benchmark's JSON text in one function: each record is made as a tavrel::Json object
 * from its index, the records are wrapped in a query response, and the whole is printed with
 * two-space indentation into a QString. Values vary with the index, so records differ from one
 * another.
 */
#pragma once
// The JSON document the viewer benches open: a query response of `count`
// Opportunity records of twenty fields with a parent record, indented by
// two (about 44 MB for 50,000 records).
#include "core/json.h"

#include <QString>

#include <string>

namespace jsonbench {

inline QString responseText(int count) {
  // Stages cycle by i % 3; record 4 gets "Closed Won".
  const char* stages[] = {"Prospecting", "Closed Won", "Needs Analysis"};
  tavrel::Json records = tavrel::Json::array();
  for (int i = 0; i < count; ++i) {
    // The decimal index makes each record's Id, Name, url, Description and Email unique; i = 7
    // gives Id "0060000000007".
    const std::string n = std::to_string(i);
    records.push_back(tavrel::Json{
        {"attributes", {{"type", "Opportunity"}, {"url", "/services/data/v60.0/sobjects/Opportunity/006" + n}}},
        {"Id", "006000000000" + n},
        {"Name", "Opportunity " + n + " for Acme"},
        {"StageName", stages[i % 3]},
        {"Amount", 1000.5 + i},
        {"Probability", i % 100},
        {"IsClosed", i % 2 == 0},
        {"CloseDate", "2024-05-" + std::to_string(i % 28 + 10)},
        {"Type", i % 4 ? tavrel::Json("New Customer") : tavrel::Json(nullptr)},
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
  // totalSize equals count and done is true, so the response reads as one complete page; a count
  // of zero gives an empty records array.
  const tavrel::Json response{{"totalSize", count}, {"done", true}, {"records", records}};
  return QString::fromStdString(tavrel::prettyJsonText(response, 2));
}

}  // namespace jsonbench
