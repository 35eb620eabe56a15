#pragma once
// The responses behind a result, for the raw JSON view and the plan view:
// kept as the bytes that came (compressed when that saves memory) and
// decoded only when one of them asks.
#include "core/json.h"

#include <QByteArray>
#include <QString>
#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace tavrel {

class RawResponses {
 public:
  // A response body as it is kept: compressed when that saves memory.
  struct Page {
    QByteArray bytes;
    qsizetype size = 0;  // of the body; bytes are compressed when smaller
  };
  // On any thread.
  static Page pack(QByteArray body);
  // The same, off the UI thread for a large body, which takes longer than a
  // frame to compress.
  static QCoro::Task<Page> packInBackground(QByteArray body);

  void clear();
  // One more query page, as its response body or packed.
  void addPage(QByteArray body) { addPage(pack(std::move(body))); }
  void addPage(Page page);
  // The query plan (replaces everything kept).
  void setPlan(Json plan);

  bool empty() const { return _pages.empty() && !_plan; }
  // Pages kept, or 1 for a plan.
  size_t size() const { return _plan ? 1 : _pages.size(); }
  bool isPlan() const { return bool(_plan); }
  // Bytes held for the pages, and the bytes of their bodies.
  size_t heldBytes() const;
  size_t bodyBytes() const;

  // The plan, or the list of the decoded pages; null when empty.
  std::shared_ptr<const Json> document() const;
  // The same as indented JSON (two spaces).
  QString indentedText() const;

 private:
  std::vector<Page> _pages;
  std::shared_ptr<const Json> _plan;
};

}  // namespace tavrel
