#pragma once
// The demo org's search and anonymous Apex. A search finds the Accounts and
// Contacts whose Name holds the FIND term; RETURNING picks the objects, their
// fields and an overall LIMIT. Anonymous Apex is not run: a script that ends
// in ";" (or "}") compiles and succeeds, any other one has a compile problem
// at its end.
#include "core/json.h"
#include "support/demo_org/demo_data.h"

#include <QString>

namespace tavrel::demo {

// {"searchRecords": [...]}; throws DemoError for a search it cannot read.
Json demoSearch(const QString& sosl, const DemoDataSet& data, const QString& apiPath);
// The execute-anonymous answer object.
Json demoExecuteAnonymous(const QString& apex);

}  // namespace tavrel::demo
