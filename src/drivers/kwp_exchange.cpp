/*
 * Sends a KWP2000 request through Transceive, unless the memo active on the calling thread already
 * holds the answer to an equal request. Memos that are on form a stack per thread through
 * activeMemo and outer_, so they must be destroyed in reverse order of creation, on the thread
 * that made them.
 */
#include "drivers/kwp_exchange.h"

#include <algorithm>

namespace korvex {

namespace {

thread_local ExchangeMemo* activeMemo = nullptr;

bool SameRequest(const LinkRequest& a, const LinkRequest& b) {
  // Length comes first, so bytes past the used part don't count.
  return a.length == b.length && a.headerMode == b.headerMode &&
         std::equal(a.bytes.begin(), a.bytes.begin() + a.length, b.bytes.begin());
}

}  // namespace

ExchangeMemo::ExchangeMemo(bool on) : on_(on), outer_(activeMemo) {
  if (on_) activeMemo = this;
}

ExchangeMemo::~ExchangeMemo() {
  if (on_) activeMemo = outer_;
}

const LinkAnswer* ExchangeMemo::Find(const LinkRequest& request) const {
  for (const Entry& entry : entries_) {
    if (SameRequest(entry.request, request)) return &entry.answer;
  }
  return nullptr;
}

void ExchangeMemo::Keep(const LinkRequest& request, const LinkAnswer& answer) {
  entries_.push_back({request, answer});
}

LinkAnswer KwpExchange(const uint8_t* request, int length, int headerMode) {
  // Bounds the copy into key.bytes; a zero or negative length bypasses the memo.
  const int n = std::clamp(length, 0, kRequestCapacity);
  if (!activeMemo || n < 1) return Transceive(request, n, headerMode);
  LinkRequest key;
  key.length = n;
  key.headerMode = headerMode;
  std::copy_n(request, n, key.bytes.begin());
  if (const LinkAnswer* kept = activeMemo->Find(key)) return *kept;
  const LinkAnswer answer = Transceive(request, n, headerMode);
  // A failed exchange is asked again: the next slot may get its answer.
  if (answer.result >= 0) activeMemo->Keep(key, answer);
  return answer;
}

}  // namespace korvex
