#include "link/frame.h"

#include <algorithm>
#include <string>

#include "base/clock.h"
#include "link/debug_log.h"
#include "link/link_connection.h"

namespace korvex {

namespace {

// The echo of each byte may take this long to come back (it comes at once on a cable).
constexpr int kEchoMsPerByte = 500;

bool Stopped(const StopFlag* stop) {
  return stop != nullptr && stop->load() != 0;
}

void LogBytes(const char* prefix, const uint8_t* data, int n) {
  for (int i = 0; i < n; ++i) WriteDebugLine(prefix + HexByte(data[i]));
}

int WriteFrame(SerialPort& port, const uint8_t* frame, int length, int interByteDelayMs) {
  if (interByteDelayMs <= 0) return port.Write(frame, length);
  int written = 0;
  for (int i = 0; i < length; ++i) {
    const int w = port.Write(frame + i, 1);
    if (w != 1) break;
    ++written;
    SleepMs(interByteDelayMs);
  }
  return written;
}

// Waits for the whole echo, then reads it back over the frame.
bool ReadEcho(SerialPort& port, uint8_t* frame, int length, const StopFlag* stop,
              int64_t giveUpAtMs, FrameEcho& echo) {
  // A stop set before the port was interrupted must not wait out the echo.
  if (Stopped(stop)) return false;
  int64_t deadline = NowMs() + int64_t{length} * kEchoMsPerByte;
  if (giveUpAtMs > 0) deadline = std::min(deadline, giveUpAtMs);
  const int waiting = port.WaitForInput(length, 0, deadline);
  echo.bytes = std::clamp(waiting, 0, length);
  if (waiting < length || Stopped(stop)) return false;
  uint8_t sent[kMaxFrameLength];
  std::copy_n(frame, length, sent);
  if (port.Read(frame, length) != length) return false;
  echo.same = std::equal(frame, frame + length, sent);
  return true;
}

}  // namespace

int BuildFrame(int headerMode, const uint8_t* service, int n, uint8_t source, uint8_t* out) {
  if (n < 1 || n > kMaxServiceBytes || (headerMode != 0 && headerMode != 2)) return 0;
  int length = 0;
  if (headerMode == 2) {
    // In hex, service bytes 21 01 from source F1 give 82 10 F1 21 01, then the sum 1A5 cut to A5.
    // The limit of 63 keeps n within the low six bits.
    out[length++] = static_cast<uint8_t>(0x80 + n);
    out[length++] = EcuAddress;
    out[length++] = source;
  } else {
    out[length++] = static_cast<uint8_t>(n);
  }
  for (int i = 0; i < n; ++i) out[length++] = service[i];
  uint8_t sum = 0;
  for (int i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + out[i]);
  out[length++] = sum;
  return length;
}

int SendFrame(SerialPort& port, int headerMode, const uint8_t* service, int n, uint8_t source,
              const FrameStyle& style, const StopFlag* stop, int64_t giveUpAtMs, FrameEcho* echo) {
  FrameEcho ignored;
  FrameEcho& came = echo != nullptr ? *echo : ignored;
  came = {};
  uint8_t frame[kMaxFrameLength];
  const int length = BuildFrame(headerMode, service, n, source, frame);
  if (length == 0) return 0;

  if (style.txLog == TxLogPoint::BeforeWrite) LogBytes("Tx: ", frame, length);
  if (WriteFrame(port, frame, length, style.interByteDelayMs) != length) return 0;
  const bool echoed = ReadEcho(port, frame, length, stop, giveUpAtMs, came);
  if (style.txLog == TxLogPoint::AfterEcho) LogBytes("Tx: ", frame, length);
  return echoed ? 1 : 0;
}

// Each call leaves at least one byte fewer in frame_, so the loops that repeat it come to an end.
// It needs a non-empty frame_, because the copy starts behind the first byte.
int FrameParser::Resynchronise() {
  const std::vector<uint8_t> rest(frame_.begin() + 1, frame_.end());
  frame_.clear();
  state_ = kFormat;
  int result = ResultTimeout;
  std::size_t i = 0;
  for (; i < rest.size() && result == ResultTimeout; ++i) {
    frame_.push_back(rest[i]);
    result = Step(rest[i]);
  }
  // Bytes not yet fed go back behind the rejected ones, so the next attempt moves on by one byte
  // and loses none.
  if (result == kNoFrameStart) frame_.insert(frame_.end(), rest.begin() + i, rest.end());
  return result;
}

int FrameParser::Feed(uint8_t b) {
  frame_.push_back(b);
  int result = Step(b);
  while (result == kNoFrameStart) result = Resynchronise();
  return result;
}

int FrameParser::Finish(int result) {
  while (result == ResultTimeout && frame_.size() > 1) {
    do {
      result = Resynchronise();
    } while (result == kNoFrameStart);
  }
  // A complete negative frame comes out of Step as a plain data count; here it becomes the
  // negative result.
  if (negative_) return ResultNegativeResponse;
  return result == ResultTimeout && checksumFailed_ ? ResultChecksumError : result;
}

int FrameParser::BytesToDecision() const {
  switch (state_) {
    case kFormat:
      return 3;  // no frame is shorter: format, service id, checksum
    case kTarget:
      return lengthFollows_ ? 4 : 3;
    case kSource:
      return lengthFollows_ ? 3 : 2;
    case kLength:
      return 2;
    case kService:
      // After a header that fits, the rest of its frame is on its way.
      return remaining_ + 2;
    case kData:
      // The first data byte of a negative answer says whether it is this request's.
      if (frameNegative_ && count_ == 0 && expected_ != 0xFF) return 1;
      return remaining_ + 1;
    case kChecksum:
      return 1;
  }
  return 1;
}

int FrameParser::Step(uint8_t b) {
  // The format byte seeds the sum in kFormat, and the checksum byte stays out of it. The range
  // test relies on the order of State.
  if (state_ >= kTarget && state_ <= kData) sum_ = static_cast<uint8_t>(sum_ + b);
  switch (state_) {
    case kFormat:
      sum_ = b;
      count_ = 0;
      overflow_ = false;
      frameNegative_ = false;
      lengthFollows_ = false;
      if (b == 0) return kNoFrameStart;  // a frame without even a service id
      if (b < 0x40) {
        // The length counts the service id, which has a state of its own: 0x03 leaves 2 data
        // bytes, and 0x83 does the same below.
        remaining_ = b - 1;
        state_ = kService;
      } else {
        remaining_ = b & 0x3F;
        if (remaining_ == 0) {
          lengthFollows_ = true;
        } else {
          --remaining_;
        }
        state_ = kTarget;
      }
      break;
    case kTarget:
      if (b != tester_) return kNoFrameStart;
      state_ = kSource;
      break;
    case kSource:
      if (b != EcuAddress) return kNoFrameStart;
      state_ = lengthFollows_ ? kLength : kService;
      break;
    case kLength:
      if (b == 0) return kNoFrameStart;
      remaining_ = b - 1;
      state_ = kService;
      break;
    case kService:
      // Tested first because 0x7F is also above 0x40 and would pass as a positive answer when
      // expected_ is 0xFF. Otherwise a positive answer is the request's id plus 0x40, so 0x21 is
      // answered by 0x61.
      if (b == 0x7F) {
        frameNegative_ = true;
        negativeBefore_ = negative_;
        negative_ = true;
      } else if (!(expected_ == 0xFF ? b > 0x40 : b == expected_ + 0x40)) {
        return kNoFrameStart;
      }
      state_ = remaining_ > 0 ? kData : kChecksum;
      break;
    case kData:
      // A negative answer names the service it refuses: to another request it is no answer.
      if (frameNegative_ && count_ == 0 && expected_ != 0xFF && b != expected_) {
        negative_ = negativeBefore_;
        return kNoFrameStart;
      }
      if (count_ < static_cast<int>(response_.size())) {
        response_[count_++] = b;
      } else {
        // Bytes beyond the buffer are still summed and counted down, so the end of the frame is
        // found.
        overflow_ = true;
      }
      if (--remaining_ <= 0) state_ = kChecksum;
      break;
    case kChecksum:
      if (overflow_) return ResultFrameTooLong;
      if (b != sum_) {
        checksumFailed_ = true;
        return kNoFrameStart;
      }
      return count_;
  }
  return ResultTimeout;
}

int ReceiveFrame(SerialPort& port, std::span<uint8_t> response, int expectedService,
                 uint8_t testerAddress, int timeoutMs, const StopFlag* stop, int64_t giveUpAtMs) {
  FrameParser parser(response, expectedService, testerAddress);
  int result = ResultTimeout;
  const int64_t start = NowMs();
  int64_t end = start + static_cast<int64_t>(timeoutMs) * kChatterLimit;
  if (giveUpAtMs > 0) end = std::min(end, giveUpAtMs);
  while (result == ResultTimeout && !Stopped(stop) && NowMs() < end) {
    // The timeout runs from the last byte received: the port's gap.
    const int wanted = parser.BytesToDecision();
    const int waiting = port.WaitForInput(wanted, timeoutMs, end);
    if (waiting <= 0 || Stopped(stop)) break;
    for (int i = 0; i < waiting && result == ResultTimeout; ++i) {
      uint8_t b = 0;
      if (port.Read(&b, 1) != 1) break;
      WriteDebugLine("Rx: " + HexByte(b));
      result = parser.Feed(b);
    }
    // Fewer than wanted: the line fell silent for the timeout (or the end came).
    if (waiting < wanted) break;
  }
  return parser.Finish(result);
}

int ReadByteWithTimeout(SerialPort& port, int timeoutMs, const StopFlag* stop) {
  if (Stopped(stop)) return -1;
  const int waiting = port.WaitForInput(1, 0, NowMs() + timeoutMs);
  if (waiting <= 0 || Stopped(stop)) return -1;
  uint8_t b = 0;
  return port.Read(&b, 1) == 1 ? b : -1;
}

void DiscardInput(SerialPort& port) {
  uint8_t b = 0;
  // Bounded so that a line that chatters faster than we read cannot keep us here.
  for (int i = 0; i < 4096 && port.BytesWaiting() > 0; ++i) {
    if (port.Read(&b, 1) != 1) break;
  }
}

}  // namespace korvex
