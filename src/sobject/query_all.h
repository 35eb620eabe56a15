#pragma once
// Every record of a query, read page after page as the org hands them out.
#include "core/json.h"

#include <QString>
#include <QCoro/QCoroTask>
#include <functional>
#include <vector>

namespace tavrel {

// The most pages one read follows by itself; a permission set's grants fill
// a few.
inline constexpr qsizetype kMaxQueryPages = 500;

// Fetches the page at the path and query the org gave as "nextRecordsUrl".
using QueryPageAt = std::function<QCoro::Task<Json>(QString pathAndQuery)>;

// The records (the maps of "records") of `firstPage` and of every next page
// `pageAt` fetches, in order, until a page is done or names no next page.
// Throws StateError for a page that is not a map, a next page that repeats
// an earlier one and a read of more than kMaxQueryPages pages.
QCoro::Task<std::vector<Json>> readAllQueryRecords(Json firstPage, QueryPageAt pageAt);

}  // namespace tavrel
