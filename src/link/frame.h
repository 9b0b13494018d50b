#pragma once
// The KWP2000 byte layer: builds request frames, writes them and consumes their echo, and
// parses the ECU's answer byte by byte.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "link/link_connection.h"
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
  int interByteDelayMs = 0;  // P4 > 0: each byte written by itself, followed by this pause
};

// Builds the frame of header mode 2 (addressed) or 0 (length only) into `out`, which holds
// kMaxFrameLength bytes. Returns the frame length, or 0 for another mode or a count outside
// 1..63.
int BuildFrame(int headerMode, const uint8_t* service, int n, uint8_t source, uint8_t* out);

// What came back of a frame while its echo was awaited.
struct FrameEcho {
  int bytes = 0;      // how many of the frame's length were there
  bool same = false;  // all of them, each as sent
};

// Writes the frame and reads its echo back: 1 when both succeeded, 0 otherwise. A
// `giveUpAtMs` > 0 (on the NowMs clock) ends the echo wait then, as a stop would. The echo is
// not compared with the frame; `echo`, when given, tells how it came.
int SendFrame(SerialPort& port, int headerMode, const uint8_t* service, int n, uint8_t source,
              const FrameStyle& style = {}, const StopFlag* stop = nullptr, int64_t giveUpAtMs = 0,
              FrameEcho* echo = nullptr);

// Reads one response frame into `response`, skipping stray bytes before it (FrameParser): the
// count of data bytes stored, or ResultNegativeResponse, ResultChecksumError, ResultFrameTooLong
// or ResultTimeout. `expectedService` is the request's service id (0xFF: any positive answer);
// a negative answer counts only when it names that service. The timeout runs from the last
// byte received; a line that never stops chattering ends the call after kChatterLimit
// timeouts, or at `giveUpAtMs` when that is > 0.
int ReceiveFrame(SerialPort& port, std::span<uint8_t> response, int expectedService,
                 uint8_t testerAddress, int timeoutMs, const StopFlag* stop = nullptr,
                 int64_t giveUpAtMs = 0);
inline constexpr int kChatterLimit = 5;

// One byte (0..255) within the timeout, or -1.
int ReadByteWithTimeout(SerialPort& port, int timeoutMs, const StopFlag* stop = nullptr);

// Reads and drops every byte waiting.
void DiscardInput(SerialPort& port);

// The receive state machine of ReceiveFrame without the port, one byte at a time. A header
// that cannot be one, or a checksum that fails, was no frame start (a stray byte on the line,
// ignition noise): the machine drops that first byte and reads the bytes after it again.
class FrameParser {
 public:
  FrameParser(std::span<uint8_t> response, int expectedService, uint8_t testerAddress)
      : response_(response), expected_(expectedService), tester_(testerAddress) {}

  // Takes one byte; ResultTimeout while no frame is complete, the outcome once one is.
  int Feed(uint8_t b);
  // How many bytes the machine can take before a frame can end: the shortest frame, the rest of
  // a header, or the rest of a frame whose header fits. An answer's bytes come back to back, so
  // a receiver waits for them in one go.
  int BytesToDecision() const;
  // The outcome when the bytes stop here. Without a frame yet, the bytes of an unfinished one
  // are looked through once more for a whole frame behind its start (a length-only header read
  // from inside another frame would hide it). A negative answer seen overrides everything, and
  // a frame that failed its checksum with no good one after it is a checksum error.
  int Finish(int result);

 private:
  enum State { kFormat, kTarget, kSource, kLength, kService, kData, kChecksum };
  static constexpr int kNoFrameStart = -1000;

  // One step of the machine; kNoFrameStart when the frame read so far cannot be one.
  int Step(uint8_t b);
  // Drops the first byte of the frame being read and feeds the others again.
  int Resynchronise();

  std::span<uint8_t> response_;
  int expected_;
  uint8_t tester_;
  std::vector<uint8_t> frame_;  // the bytes since the format byte of the frame being read
  State state_ = kFormat;
  uint8_t sum_ = 0;
  int count_ = 0;
  int remaining_ = 0;
  bool lengthFollows_ = false;
  bool negative_ = false;        // a negative answer was seen during the call
  bool frameNegative_ = false;   // the frame being read is one
  bool negativeBefore_ = false;  // negative_ before this frame, should it prove no answer
  bool checksumFailed_ = false;
  bool overflow_ = false;
};

}  // namespace korvex
