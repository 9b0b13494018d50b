#include "link/mailbox.h"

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
  g.portLost = 0;
  g.stopRequested = 0;
  g.linkState = -1;
}

void ResetLink() {
  LinkGlobals& g = TheLink();
  {
    std::lock_guard<std::mutex> lock(g.mailboxLock);
    g.mailbox = LinkMailbox{};
  }
  g.linkState = 0;
  g.stopRequested = 0;
  g.quitRequested = 0;
  g.portLost = 0;
  g.answers = 0;
  g.connectTime = 0;
  while (g.promptSemaphore.try_acquire()) {
  }
}

int Transceive(int n) {
  return Transceive(n, -1);
}

int Transceive(int n, int headerMode) {
  LinkGlobals& g = TheLink();
  if (n == -3 || g.linkState != 1) return ResultNoLink;
  // A length the link thread would never serve (or could not read) would leave the client
  // waiting until Disconnect.
  if (n < 1 || n > kRequestCapacity) return ResultSendFailed;

  const bool replaceHeader = headerMode != -1;
  int32_t savedHeader = -1;
  {
    std::lock_guard<std::mutex> lock(g.mailboxLock);
    if (replaceHeader) {
      savedHeader = g.mailbox.headerMode;
      g.mailbox.headerMode = headerMode;
    }
    g.mailbox.requestLength = n;
    g.mailbox.result = -1;
  }

  for (;;) {
    {
      std::unique_lock<std::mutex> lock(g.mailboxLock, std::try_to_lock);
      if (lock.owns_lock() && g.mailbox.result != -1) {
        const int outcome = g.mailbox.result;
        if (replaceHeader) g.mailbox.headerMode = savedHeader;
        return outcome;
      }
    }
    // A link thread that has ended can no longer answer.
    if (g.stopRequested != 0 || g.linkState != 1) return ResultNoLink;
    SleepMs(kClientPollMs);
  }
}

}  // namespace korvex
