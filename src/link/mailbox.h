#pragma once
// The one request mailbox between the client threads and the link thread, and the link's
// shared flags.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/shell.h"

namespace korvex {

// Result codes of an exchange (a count >= 0 is a complete positive answer).
enum : int32_t {
  ResultNoLink = -1,
  ResultNegativeResponse = -2,
  ResultChecksumError = -3,
  ResultFrameTooLong = -4,  // announced more data bytes than `response` holds; none stored past it
  ResultSendFailed = -5,
  ResultBusy = -6,  // another client's request is still pending; it was left untouched
  ResultTimeout = -99,
};

// The legacy link's reading of requestLength: a byte 0..255 to send (0x00 included), or one of
// these. It serves a request only while its client waits for it (clientWaiting), so a value
// left behind (the -3 of the start, the 0 of a served KWP2000 request) is never sent.
inline constexpr int32_t kRequestIdle = -1;
inline constexpr int32_t kRequestCollect = -3;  // a byte the ECU sent by itself, if one waits

struct LinkMailbox {
  int32_t requestLength = -3;  // KWP: > 0 pending, 0 idle; -1 cleared by Disconnect; -3 at start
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
  // The link ended because the port failed (cable pulled, device gone); set before the stop.
  std::atomic<int32_t> portLost{0};
  // Requests the ECU answered with a frame of any kind (positive, negative, garbled).
  std::atomic<int64_t> answers{0};
  std::atomic<int64_t> connectTime{0};
  std::mutex mailboxLock;
  bool clientWaiting = false;  // under mailboxLock: a client waits for the outcome of its request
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
// Copies the n request bytes into the mailbox under the lock, then as Transceive. Drivers use
// this: a request written outside the lock could overwrite one still pending.
int Exchange(const uint8_t* request, int n, int headerMode = -1);

// The legacy link's exchange: `request` is a byte 0..255 to send or kRequestCollect. Returns
// the reply byte, ResultTimeout (no reply, or nothing to collect), or ResultNoLink when the
// link is not up or a stop came before the answer.
int LegacyTransceive(int request);

// All forms serve one client at a time: a second request while one is pending returns
// ResultBusy (and asserts in debug builds).

}  // namespace korvex
