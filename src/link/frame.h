#pragma once
// The KWP2000 byte layer: builds request frames, writes them and consumes their echo, and
// parses the ECU's answer byte by byte.

#include <atomic>
#include <cstdint>
#include <span>

#include "link/mailbox.h"
#include "link/serial_port.h"

namespace korvex {

inline constexpr uint8_t TesterAddress = 0xF1;
inline constexpr uint8_t EcuAddress = 0x10;

inline constexpr int kMaxServiceBytes = 63;
inline constexpr int kMaxFrameLength = kMaxServiceBytes + 4;

// A flag that, once set, ends every wait of this layer early (the link's stopRequested).
using StopFlag = std::atomic<int32_t>;

// When the "Tx" lines of a frame go to the debug log.
enum class TxLogPoint {
  BeforeWrite,  // the frame as built, before it is written
  AfterEcho,    // the echoed bytes once read back (the frame as built when no echo came)
};

struct FrameStyle {
  TxLogPoint txLog = TxLogPoint::BeforeWrite;
  int interByteDelayMs = 0;  // > 0: each byte written by itself, followed by this pause
};

// Builds the frame of header mode 2 (addressed) or 0 (length only) into `out`, which holds
// kMaxFrameLength bytes. Returns the frame length, or 0 for another mode or a count outside
// 1..63.
int BuildFrame(int headerMode, const uint8_t* service, int n, uint8_t source, uint8_t* out);

// Writes the frame and reads its echo back: 1 when both succeeded, 0 otherwise. A
// `giveUpAtMs` > 0 (on the NowMs clock) ends the echo wait then, as a stop would.
int SendFrame(SerialPort& port, int headerMode, const uint8_t* service, int n, uint8_t source,
              const FrameStyle& style = {}, const StopFlag* stop = nullptr, int64_t giveUpAtMs = 0);

// Reads one response frame into `response`: the count of data bytes stored, or
// ResultNegativeResponse, ResultChecksumError, ResultFrameTooLong or ResultTimeout.
// `expectedService` is the request's service id (0xFF: any positive answer); a negative answer
// counts only when it names that service. The timeout runs
// from the last byte received; a line that never stops chattering ends the call after
// kChatterLimit timeouts, or at `giveUpAtMs` when that is > 0.
int ReceiveFrame(SerialPort& port, std::span<uint8_t> response, int expectedService,
                 uint8_t testerAddress, int timeoutMs, const StopFlag* stop = nullptr,
                 int64_t giveUpAtMs = 0);
inline constexpr int kChatterLimit = 5;

// One byte (0..255) within the timeout, or -1.
int ReadByteWithTimeout(SerialPort& port, int timeoutMs, const StopFlag* stop = nullptr);

// Reads and drops every byte waiting.
void DiscardInput(SerialPort& port);

// The receive state machine of ReceiveFrame without the port, one byte at a time.
class FrameParser {
 public:
  FrameParser(std::span<uint8_t> response, int expectedService, uint8_t testerAddress)
      : response_(response), expected_(expectedService), tester_(testerAddress) {}

  // Takes one byte; ResultTimeout while no frame is complete, the outcome once one is.
  int Feed(uint8_t b);
  // The outcome when the bytes stop here (a negative answer seen overrides everything).
  int Finish(int result) const { return negative_ ? ResultNegativeResponse : result; }

 private:
  enum State { kFormat, kTarget, kSource, kLength, kService, kData, kChecksum };

  std::span<uint8_t> response_;
  int expected_;
  uint8_t tester_;
  State state_ = kFormat;
  uint8_t sum_ = 0;
  int count_ = 0;
  int remaining_ = 0;
  bool lengthFollows_ = false;   // cleared only when the parser is made, i.e. per call
  bool negative_ = false;        // a negative answer was seen during the call
  bool frameNegative_ = false;   // the frame being read is one
  bool negativeBefore_ = false;  // negative_ before this frame, should it prove no answer
  bool overflow_ = false;
};

}  // namespace korvex
