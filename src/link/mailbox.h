#pragma once
// The one request mailbox between the client threads and the link thread, and the link's
// shared flags.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <semaphore>

namespace korvex {

// Result codes of an exchange (a count >= 0 is a complete positive answer).
enum : int32_t {
  ResultNoLink = -1,
  ResultNegativeResponse = -2,
  ResultChecksumError = -3,
  ResultFrameTooLong = -4,  // announced more data bytes than `response` holds; none stored past it
  ResultSendFailed = -5,
  ResultTimeout = -99,
};

struct LinkMailbox {
  int32_t requestLength = -3;  // > 0 pending; 0 idle; -1 cleared by Disconnect; -3 at start
  int32_t result = -100;       // -1 no outcome yet; >= 0 data bytes in response; < 0 a code
  int32_t headerMode = -1;     // 0 length only, 2 addressed, -1 default (addressed)
  uint8_t request[16] = {};
  uint8_t response[128] = {};
};

// The link globals of one program. Flags are atomics: written by one side, polled by the other.
// The mailbox fields requestLength, result and headerMode change only under mailboxLock.
struct LinkGlobals {
  std::atomic<int32_t> linkState{0};  // -1 connecting, 0 no link, 1 link up
  std::atomic<int32_t> stopRequested{0};
  std::atomic<int32_t> quitRequested{0};  // the program is ending: nobody waits for the user
  // The link ended because the port failed (cable pulled, device gone); set before the stop.
  std::atomic<int32_t> portLost{0};
  // Requests the ECU answered with a frame of any kind (positive, negative, garbled).
  std::atomic<int64_t> answers{0};
  std::atomic<int64_t> connectTime{0};
  std::mutex mailboxLock;
  std::counting_semaphore<1024> promptSemaphore{0};
  LinkMailbox mailbox;
};

LinkGlobals& TheLink();

// Back to the state of a fresh start (tests; the shell at start-up).
void ResetLink();

// What Connect does just before it starts the link thread: linkState -1, no stop pending, no
// port lost. A Disconnect from then on ends the connection, however early it comes.
void MarkConnecting();

// Hands the request of n bytes already in the mailbox to the link thread and waits for the
// outcome: a count, or a negative result code. -1 at once when n is -3 or the link is not up.
int Transceive(int n);
// The form with a header argument: a header mode other than -1 replaces the mailbox's for this
// request only.
int Transceive(int n, int headerMode);

}  // namespace korvex
