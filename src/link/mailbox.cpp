#include "link/mailbox.h"

#include <algorithm>
#include <cassert>

#include "link/clock.h"

namespace korvex {

namespace {

// Client poll period while an answer is outstanding.
constexpr int kClientPollMs = 10;
constexpr int kRequestCapacity = static_cast<int>(sizeof(LinkMailbox{}.request));

}  // namespace

LinkGlobals& TheLink() {
  static LinkGlobals globals;
  return globals;
}

void MarkConnecting() {
  LinkGlobals& g = TheLink();
  g.stopRequested = 0;
  g.linkState = -1;
}

void ResetLink() {
  LinkGlobals& g = TheLink();
  {
    std::lock_guard<std::mutex> lock(g.mailboxLock);
    g.mailbox = LinkMailbox{};
    g.clientWaiting = false;
  }
  g.linkState = 0;
  g.stopRequested = 0;
  g.connectTime = 0;
  ResetPrompt();
}

namespace {

// Posts the request (copying `request` first when given) and waits for its outcome. One client
// at a time: a second request while one is pending is refused and leaves the first untouched.
int PostAndWait(const uint8_t* request, int n, int headerMode) {
  LinkGlobals& g = TheLink();
  if (n == -3 || g.linkState != 1) return ResultNoLink;
  // A length the link thread would never serve (or could not read) would leave the client
  // waiting until Disconnect.
  if (n < 1 || n > kRequestCapacity) return ResultSendFailed;

  const bool replaceHeader = headerMode != -1;
  int32_t savedHeader = -1;
  {
    std::lock_guard<std::mutex> lock(g.mailboxLock);
    if (g.clientWaiting || g.mailbox.requestLength > 0) {
      assert(!"a second request while one is pending");
      return ResultBusy;
    }
    if (request) std::copy_n(request, n, g.mailbox.request);
    if (replaceHeader) {
      savedHeader = g.mailbox.headerMode;
      g.mailbox.headerMode = headerMode;
    }
    g.mailbox.requestLength = n;
    g.mailbox.result = -1;
    g.clientWaiting = true;
  }

  int outcome = ResultNoLink;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(g.mailboxLock, std::try_to_lock);
      if (lock.owns_lock() && g.mailbox.result != -1) {
        outcome = g.mailbox.result;
        if (replaceHeader) g.mailbox.headerMode = savedHeader;
        break;
      }
    }
    // A link thread that has ended can no longer answer.
    if (g.stopRequested != 0 || g.linkState != 1) break;
    SleepMs(kClientPollMs);
  }
  std::lock_guard<std::mutex> lock(g.mailboxLock);
  g.clientWaiting = false;
  return outcome;
}

}  // namespace

int Transceive(int n) {
  return Transceive(n, -1);
}

int Transceive(int n, int headerMode) {
  return PostAndWait(nullptr, n, headerMode);
}

int Exchange(const uint8_t* request, int n, int headerMode) {
  return PostAndWait(request, n, headerMode);
}

}  // namespace korvex
