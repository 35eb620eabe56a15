#pragma once
// A record holding every kind of value a row can carry, and texts it gives.

namespace {

// One record holding every kind of value a row can carry, as an org sends it.
const char* const kRecord = R"({
  "attributes": {"type": "Account", "url": "/services/data/v60.0/sobjects/Account/001A"},
  "Id": "001A",
  "Nothing": null,
  "Yes": true,
  "No": false,
  "One": 1,
  "OnePointZero": 1.0,
  "Negative": -42,
  "BeyondDouble": 9007199254740993,
  "LargestSigned": -9223372036854775808,
  "LargestUnsigned": 18446744073709551615,
  "Tiny": 1e-7,
  "Unicode": "Zürich ✓ 😀",
  "Escaped": "a\"b\\c\nd\t\u0001",
  "Empty": "",
  "Address": {"city": "Bern", "geo": {"lat": 46.9, "lng": 7}},
  "Tags": ["x", 2, null],
  "Owner": {"attributes": {"type": "User", "url": "/u"}, "Name": "Bo"},
  "Contacts": {"totalSize": 3, "done": false, "nextRecordsUrl": "/next",
               "records": [{"attributes": {"type": "Contact", "url": "/c1"}, "Name": "A", "Age": 1.5},
                           {"attributes": {"type": "Contact", "url": "/c2"}, "Name": "B", "Age": null}]},
  "Cases": null
})";
const char* const kAddress = R"({"city":"Bern","geo":{"lat":46.9,"lng":7}})";
const char* const kTags = R"(["x",2,null])";
const char* const kContacts =
    R"({"totalSize":3,"done":false,"nextRecordsUrl":"/next","records":[{"attributes":{"type":"Contact","url":"/c1"},)"
    R"("Name":"A","Age":1.5},{"attributes":{"type":"Contact","url":"/c2"},"Name":"B","Age":null}]})";
const char* const kTwiceGiven = R"({"Id":7,"Name":"y"})";

}  // namespace
