#include "results/raw_responses.h"

#include "core/background.h"

namespace tavrel {

namespace {

// Bodies below this size are kept as they are: compressing saves little.
constexpr qsizetype kCompressFrom = 16 * 1024;

}  // namespace

void RawResponses::clear() {
  _pages.clear();
  _plan.reset();
}

RawResponses::Page RawResponses::pack(QByteArray body) {
  Page page;
  page.size = body.size();
  if (body.size() >= kCompressFrom) {
    // The fastest level: org JSON repeats its keys and attributes on every
    // record, so even that keeps a fraction of the text.
    QByteArray packed = qCompress(body, 1);
    if (packed.size() < body.size() / 2) body = std::move(packed);
  }
  body.squeeze();
  page.bytes = std::move(body);
  return page;
}

QCoro::Task<RawResponses::Page> RawResponses::packInBackground(QByteArray body) {
  constexpr qsizetype kInlineBytes = 256 * 1024;
  if (body.size() < kInlineBytes) co_return pack(std::move(body));
  // A named job: GCC 12 destroys a capturing lambda written inside a
  // co_await expression twice.
  auto job = [body = std::move(body)]() mutable { return pack(std::move(body)); };
  co_return co_await runInBackground(std::move(job));
}

void RawResponses::addPage(Page page) {
  _plan.reset();
  _pages.push_back(std::move(page));
}

void RawResponses::setPlan(Json plan) {
  _pages.clear();
  _plan = std::make_shared<const Json>(std::move(plan));
}

size_t RawResponses::heldBytes() const {
  size_t bytes = 0;
  for (const Page& page : _pages) bytes += size_t(page.bytes.capacity());
  return bytes;
}

size_t RawResponses::bodyBytes() const {
  size_t bytes = 0;
  for (const Page& page : _pages) bytes += size_t(page.size);
  return bytes;
}

std::shared_ptr<const Json> RawResponses::document() const {
  if (_plan) return _plan;
  if (_pages.empty()) return nullptr;
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(_pages.size());
  for (const Page& page : _pages) {
    const bool packed = page.bytes.size() != page.size;
    // The bytes were read once already, so they parse again.
    list.push_back(parseJsonOrDiscarded(packed ? qUncompress(page.bytes) : page.bytes));
  }
  return std::make_shared<const Json>(std::move(list));
}

QString RawResponses::indentedText() const {
  const auto doc = document();
  return doc ? qs(prettyJsonText(*doc)) : QString();
}

}  // namespace tavrel
