#include "link/mailbox.h"

#include <algorithm>
#include <cassert>

#include "link/clock.h"

namespace korvex {

namespace {

// Client poll periods while an answer is outstanding: a KWP2000 frame, a legacy byte.
constexpr int kClientPollMs = 10;
constexpr int kLegacyClientPollMs = 1;
constexpr int kRequestCapacity = static_cast<int>(sizeof(LinkMailbox{}.request));

}  // namespace

LinkGlobals& TheLink() {
  static LinkGlobals globals;
  return globals;
}

void MarkConnecting() {
  LinkGlobals& g = TheLink();
  g.portLost = 0;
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
  g.portLost = 0;
  g.answers = 0;
  g.connectTime = 0;
  ResetPrompt();
}

namespace {

// Under the lock: whether another client's request is still pending.
bool RefuseSecondClient(const LinkGlobals& g, bool pending) {
  if (g.clientWaiting || pending) {
    assert(!"a second request while one is pending");
    return true;
  }
  return false;
}

// Waits for the outcome of the request just posted; `taken` runs under the lock with it.
template <typename Taken>
int AwaitOutcome(LinkGlobals& g, int pollMs, Taken taken) {
  int outcome = ResultNoLink;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(g.mailboxLock, std::try_to_lock);
      if (lock.owns_lock() && g.mailbox.result != -1) {
        outcome = g.mailbox.result;
        taken(g.mailbox);
        break;
      }
    }
    // A link thread that has ended can no longer answer.
    if (g.stopRequested != 0 || g.linkState != 1) break;
    SleepMs(pollMs);
  }
  std::lock_guard<std::mutex> lock(g.mailboxLock);
  g.clientWaiting = false;
  return outcome;
}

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
    if (RefuseSecondClient(g, g.mailbox.requestLength > 0)) return ResultBusy;
    if (request) std::copy_n(request, n, g.mailbox.request);
    if (replaceHeader) {
      savedHeader = g.mailbox.headerMode;
      g.mailbox.headerMode = headerMode;
    }
    g.mailbox.requestLength = n;
    g.mailbox.result = -1;
    g.clientWaiting = true;
  }
  return AwaitOutcome(g, kClientPollMs, [&](LinkMailbox& mailbox) {
    if (replaceHeader) mailbox.headerMode = savedHeader;
  });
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

int LegacyTransceive(int request) {
  LinkGlobals& g = TheLink();
  if (g.linkState != 1) return ResultNoLink;
  if (request != kRequestCollect && (request < 0 || request > 0xFF)) return ResultSendFailed;
  {
    std::lock_guard<std::mutex> lock(g.mailboxLock);
    if (RefuseSecondClient(g, false)) return ResultBusy;
    g.mailbox.requestLength = request;
    g.mailbox.result = -1;
    g.clientWaiting = true;
  }
  return AwaitOutcome(g, kLegacyClientPollMs, [](LinkMailbox&) {});
}

}  // namespace korvex
