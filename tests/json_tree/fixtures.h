#pragma once
// JSON fixtures of the viewer tests (kept apart from the Q_OBJECT test
// classes, whose moc pass trips over some raw string literals).
#include "core/json.h"

#include <string>

namespace tavrel::fixtures {

// A small query response: keys out of case order, nested objects and arrays,
// an empty object and a text with a line break.
inline Json smallResponse() {
  return Json::parse(R"({
    "totalSize": 2,
    "done": true,
    "records": [
      {"attributes": {"type": "Account", "url": "/services/data/v60.0/sobjects/Account/001A"},
       "b": 1, "A": {}, "a2": [10, 2.5], "Name": "Acme\nCorp"},
      {"attributes": {"type": "Account"}, "Id": "001B", "Owner": {"Name": "Jo"}}
    ]
  })");
}

// `count` records that each hold an "Id" and a "Name".
inline Json namedRecords(int count) {
  Json records = Json::array();
  for (int i = 0; i < count; ++i) {
    records.push_back(Json{{"attributes", {{"type", "Account"}}}, {"Id", "001" + std::to_string(i)},
                           {"Name", "Record " + std::to_string(i)}});
  }
  return Json{{"totalSize", count}, {"done", true}, {"records", records}};
}

// A response about as large as a big query page: `count` records of a dozen
// fields with a nested parent record.
inline Json largeResponse(int count) {
  Json records = Json::array();
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    records.push_back(Json{{"attributes", {{"type", "Contact"}, {"url", "/services/data/v60.0/sobjects/Contact/003" + n}}},
                           {"Id", "003" + n},
                           {"FirstName", "First" + n},
                           {"LastName", "Last" + n},
                           {"Email", "person" + n + "@example.com"},
                           {"Phone", nullptr},
                           {"Amount__c", i * 1.5},
                           {"IsActive__c", i % 2 == 0},
                           {"Account", {{"attributes", {{"type", "Account"}}}, {"Name", "Account " + n}}}});
  }
  return Json{{"totalSize", count}, {"done", true}, {"records", records}};
}

}  // namespace tavrel::fixtures
