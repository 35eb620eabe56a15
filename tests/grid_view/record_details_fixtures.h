#pragma once
// Rows for the record details tests (kept out of the Q_OBJECT file so moc
// never sees the JSON literals).
#include "core/json.h"
#include "results/record_flattening.h"
#include "results/result_row.h"

namespace tavrel::detailsfix {

inline Json subquery(int totalSize, const Json& records) {
  return Json{{"totalSize", totalSize}, {"done", totalSize == int(records.size())}, {"records", records}};
}

inline Json contact(const std::string& id, const std::string& name, const std::string& owner) {
  return Json{{"attributes", {{"type", "Contact"}, {"url", "/services/data/v60.0/sobjects/Contact/" + id}}},
              {"Id", id},
              {"Name", name},
              {"Owner", {{"attributes", {{"type", "User"}}}, {"Name", owner}}}};
}

// An Account as the query controller keeps it: flattened, with the hidden
// keys, a related record, a null, a number, a boolean and two subqueries.
inline Row account() {
  Json record = {
      {"attributes", {{"type", "Account"}, {"url", "/services/data/v60.0/sobjects/Account/001000000000001AAA"}}},
      {"Id", "001000000000001AAA"},
      {"Name", "Acme \"East\""},
      {"Owner", {{"attributes", {{"type", "User"}}}, {"Name", "Ann"}}},
      {"Phone", nullptr},
      {"AnnualRevenue", 1200.5},
      {"IsDeleted", false},
      {"Contacts", subquery(5, Json::array({contact("003000000000001AAA", "Zed", "Bo"),
                                             contact("003000000000002AAA", "Amy", "Cy"),
                                             contact("003000000000003AAA", "Lee", "Di")}))},
      {"Cases", subquery(1, Json::array({Json{{"Id", "500000000000001AAA"}, {"Subject", "Broken"}}}))},
  };
  return makeRow(flattenRecord(record));
}

// What "Copy" gives for account() with the columns Id, Name, Owner.Name
// and Website.
inline const char* kAccountCopyText = R"copy(Id: 001000000000001AAA
Name: Acme "East"
Owner.Name: Ann
Website: 
Phone: 
AnnualRevenue: 1200.5
IsDeleted: false
Contacts: {"totalSize":5,"done":false,"records":[{"attributes":{"type":"Contact","url":"/services/data/v60.0/sobjects/Contact/003000000000001AAA"},"Id":"003000000000001AAA","Name":"Zed","Owner":{"attributes":{"type":"User"},"Name":"Bo"}},{"attributes":{"type":"Contact","url":"/services/data/v60.0/sobjects/Contact/003000000000002AAA"},"Id":"003000000000002AAA","Name":"Amy","Owner":{"attributes":{"type":"User"},"Name":"Cy"}},{"attributes":{"type":"Contact","url":"/services/data/v60.0/sobjects/Contact/003000000000003AAA"},"Id":"003000000000003AAA","Name":"Lee","Owner":{"attributes":{"type":"User"},"Name":"Di"}}]}
Cases: {"totalSize":1,"done":true,"records":[{"Id":"500000000000001AAA","Subject":"Broken"}]})copy";

}  // namespace tavrel::detailsfix
