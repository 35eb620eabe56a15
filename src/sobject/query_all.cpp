#include "sobject/query_all.h"

#include "core/errors.h"

#include <QSet>

namespace tavrel {

QCoro::Task<std::vector<Json>> readAllQueryRecords(Json firstPage, QueryPageAt pageAt) {
  Json page = std::move(firstPage);
  std::vector<Json> records;
  // An org that hands out a next page it gave before, or pages without end,
  // would keep this read growing until memory runs out.
  QSet<QString> followed;
  while (true) {
    if (!page.is_object()) throw StateError("Unexpected query response.");
    if (const auto list = page.find("records"); list != page.end() && list->is_array()) {
      for (Json& record : *list)
        if (record.is_object()) records.push_back(std::move(record));
    }
    const auto done = page.find("done");
    if (done != page.end() && done->is_boolean() && done->get<bool>()) break;
    const auto next = page.find("nextRecordsUrl");
    if (next == page.end() || !next->is_string() || next->get_ref<const std::string&>().empty()) break;
    const QString path = qs(next->get<std::string>());
    if (followed.contains(path))
      throw StateError("Unexpected query response: the next page repeats an earlier one.");
    // Pages read so far: the first and every one followed.
    if (followed.size() + 1 >= kMaxQueryPages)
      throw StateError(QStringLiteral("Unexpected query response: more than %1 pages.").arg(kMaxQueryPages));
    followed.insert(path);
    page = co_await pageAt(path);
  }
  co_return records;
}

}  // namespace tavrel
