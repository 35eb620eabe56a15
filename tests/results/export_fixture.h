/*
 * Gives the export tests one input of two rows as JSON, together with the exact CSV, workbook
 * cells and JSON the exporters must produce from it. The rows cover commas, quotes, LF and CRLF
 * line breaks, numbers with and without fractions, exponents, booleans, null, nested objects and
 * arrays, a record list, padded text, a column missing from both rows, and a header holding a
 * comma.
 */
#pragma once
// Rows with every kind of value, and the exact files they give. Kept apart
// from the test class so the raw literals never reach moc.
#include "results/result_row.h"

#include <QStringList>

namespace tavrel::test {

// The "__sf" keys are not among the columns, so CSV and workbook leave them out, while the JSON
// export keeps them.
inline const char* kFixtureRowsJson = R"json([
{"__sfType":"Account","__sfUrl":"/services/data/v60.0/sobjects/Account/001","Name":"Acme, Inc.","Quote":"say \"hi\"","Note":"line1\nline2","Amount":2.50,"Count":5,"Active":true,"Empty":null,"Owner":{"Name":"Ann","Id":"005"},"Tags":["a",1,2.0],"Contacts":{"totalSize":1,"done":true,"records":[{"attributes":{"type":"Contact"},"LastName":"Lee"}]},"Spaces":"  padded  "},
{"Name":"Plain","Amount":100.0,"Count":-3,"Active":false,"Big":1e21,"Tiny":1e-7,"Note":"crlf\r\nend","Empty":{}}
])json";

// Each array element becomes one row through makeRow, in file order.
inline Rows fixtureRows() {
  Rows rows;
  for (const Json& r : parseJson(QByteArray(kFixtureRowsJson))) rows.push_back(makeRow(r));
  return rows;
}

// Row 2 holds its keys in another order than the columns ask for them.
inline const QStringList kFixtureColumns = {"Name",     "Quote",  "Note", "Amount", "Count",
                                            "Active",   "Empty",  "Owner", "Tags",  "Contacts",
                                            "Spaces",   "Big",    "Tiny", "Missing", "Odd,Key"};

inline const char* kFixtureCsv =
    "Name,Quote,Note,Amount,Count,Active,Empty,Owner,Tags,Contacts,Spaces,Big,Tiny,Missing,\"Odd,Key\"\r\n"
    "\"Acme, Inc.\",\"say \"\"hi\"\"\",\"line1\nline2\",2.5,5,true,,"
    "\"{\"\"Name\"\":\"\"Ann\"\",\"\"Id\"\":\"\"005\"\"}\",\"[\"\"a\"\",1,2.0]\","
    "\"{\"\"totalSize\"\":1,\"\"done\"\":true,\"\"records\"\":[{\"\"attributes\"\":{\"\"type\"\":\"\"Contact\"\"},"
    "\"\"LastName\"\":\"\"Lee\"\"}]}\",  padded  ,,,,\r\n"
    "Plain,,\"crlf\r\nend\",100.0,-3,false,{},,,,,1e+21,1e-7,,";

// The same cells as the reader of a workbook sees them.
inline const QList<QStringList> kFixtureCells = {
    kFixtureColumns,
    {"Acme, Inc.", "say \"hi\"", "line1\nline2", "2.5", "5", "true", "", "{\"Name\":\"Ann\",\"Id\":\"005\"}",
     "[\"a\",1,2.0]",
     "{\"totalSize\":1,\"done\":true,\"records\":[{\"attributes\":{\"type\":\"Contact\"},\"LastName\":\"Lee\"}]}",
     "  padded  "},
    {"Plain", "", "crlf\r\nend", "100.0", "-3", "false", "{}", "", "", "", "", "1e+21", "1e-7"},
};

// Written with two-space indentation, keys in input order, and numbers spelled as in the CSV.
inline const char* kFixtureJson = R"json([
  {
    "__sfType": "Account",
    "__sfUrl": "/services/data/v60.0/sobjects/Account/001",
    "Name": "Acme, Inc.",
    "Quote": "say \"hi\"",
    "Note": "line1\nline2",
    "Amount": 2.5,
    "Count": 5,
    "Active": true,
    "Empty": null,
    "Owner": {
      "Name": "Ann",
      "Id": "005"
    },
    "Tags": [
      "a",
      1,
      2.0
    ],
    "Contacts": {
      "totalSize": 1,
      "done": true,
      "records": [
        {
          "attributes": {
            "type": "Contact"
          },
          "LastName": "Lee"
        }
      ]
    },
    "Spaces": "  padded  "
  },
  {
    "Name": "Plain",
    "Amount": 100.0,
    "Count": -3,
    "Active": false,
    "Big": 1e+21,
    "Tiny": 1e-7,
    "Note": "crlf\r\nend",
    "Empty": {}
  }
])json";

}  // namespace tavrel::test
