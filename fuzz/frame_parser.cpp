// The KWP2000 receive state machine on any byte stream. However the stream is split into the
// reads of ReceiveFrame (one byte each, all at once, or pieces of the input's choosing), the
// outcome, the response buffer and the bytes left unread are those of FrameParser fed byte by
// byte; nothing is written past the 128-byte response buffer; and a positive count is backed
// by a well-formed frame for the request among the bytes read.
//
// Input: the stream, then (read from the end) the expected service id, the tester address
// (0xF1 or 0x01), and up to eight piece lengths.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "link/frame.h"

namespace korvex {
namespace {

using fuzz::Require;

constexpr size_t kResponseBytes = 128;  // the mailbox's response field

// A port on which the stream arrives in pieces, each right after the one before: a wait ends
// once enough bytes have come, or when the stream has ended.
class PiecewisePort final : public SerialPort {
 public:
  PiecewisePort(std::span<const uint8_t> stream, std::vector<size_t> pieces)
      : stream_(stream), pieces_(std::move(pieces)) {}

  size_t Unread() const { return stream_.size() - read_; }

  int WaitForInput(int count, int, int64_t) override {
    while (Waiting() < count && arrived_ < stream_.size()) Arrive();
    return Waiting();
  }
  int BytesWaiting() override { return Waiting(); }
  int Read(uint8_t* data, int n) override {
    const int count = std::min(n, Waiting());
    if (count > 0) std::memcpy(data, stream_.data() + read_, static_cast<size_t>(count));
    read_ += static_cast<size_t>(count);
    return count;
  }

  bool Open(const std::string&, int, int, int) override { return true; }
  bool IsOpen() const override { return true; }
  bool SetBaudRate(int) override { return true; }
  int Write(const uint8_t*, int) override { return -1; }
  int OutputPending() override { return 0; }
  bool SetBreak(bool) override { return true; }
  int WaitForOutputSent(int64_t) override { return 0; }
  void Interrupt() override {}
  void ClearInterrupt() override {}
  void Close() override {}
  std::string LastError() const override { return ""; }

 private:
  int Waiting() const { return static_cast<int>(arrived_ - read_); }
  void Arrive() {
    const size_t piece = pieces_.empty() ? stream_.size() : pieces_[next_++ % pieces_.size()];
    arrived_ = std::min(stream_.size(), arrived_ + piece);
  }

  std::span<const uint8_t> stream_;
  std::vector<size_t> pieces_;
  size_t next_ = 0;
  size_t arrived_ = 0;
  size_t read_ = 0;
};

struct Outcome {
  int result = ResultTimeout;
  std::vector<uint8_t> response;
  size_t consumed = 0;

  bool operator==(const Outcome&) const = default;
};

// An allocation of exactly the buffer's size, so that AddressSanitizer sees any byte past it.
std::unique_ptr<uint8_t[]> ResponseBuffer() {
  auto buffer = std::make_unique<uint8_t[]>(kResponseBytes);
  std::memset(buffer.get(), 0xEE, kResponseBytes);
  return buffer;
}

Outcome ByteByByte(std::span<const uint8_t> stream, int expected, uint8_t tester) {
  auto buffer = ResponseBuffer();
  FrameParser parser(std::span<uint8_t>(buffer.get(), kResponseBytes), expected, tester);
  Outcome outcome;
  while (outcome.result == ResultTimeout && outcome.consumed < stream.size())
    outcome.result = parser.Feed(stream[outcome.consumed++]);
  outcome.result = parser.Finish(outcome.result);
  outcome.response.assign(buffer.get(), buffer.get() + kResponseBytes);
  return outcome;
}

Outcome ThroughPort(std::span<const uint8_t> stream, std::vector<size_t> pieces, int expected,
                    uint8_t tester) {
  auto buffer = ResponseBuffer();
  PiecewisePort port(stream, std::move(pieces));
  Outcome outcome;
  outcome.result =
      ReceiveFrame(port, std::span<uint8_t>(buffer.get(), kResponseBytes), expected, tester, 1000);
  outcome.consumed = stream.size() - port.Unread();
  outcome.response.assign(buffer.get(), buffer.get() + kResponseBytes);
  return outcome;
}

bool Accepted(uint8_t serviceId, int expected) {
  if (serviceId == 0x7F) return false;  // a negative answer
  return expected == 0xFF ? serviceId > 0x40 : serviceId == expected + 0x40;
}

// Whether the `header` bytes before the service id, the service id, the n data bytes stored
// and a checksum over all of them are the last bytes read.
bool FrameEndsHere(std::span<const uint8_t> read, const std::vector<uint8_t>& header, int n,
                   const Outcome& outcome, int expected) {
  const size_t length = header.size() + 1 + static_cast<size_t>(n) + 1;
  if (read.size() < length) return false;
  const std::span<const uint8_t> frame = read.subspan(read.size() - length);
  if (!std::equal(header.begin(), header.end(), frame.begin())) return false;
  if (!Accepted(frame[header.size()], expected)) return false;
  const auto data = frame.subspan(header.size() + 1, static_cast<size_t>(n));
  if (!std::equal(data.begin(), data.end(), outcome.response.begin())) return false;
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < frame.size(); ++i) sum = static_cast<uint8_t>(sum + frame[i]);
  return sum == frame.back();
}

// The three headers a frame may have: length only, addressed with the length in the format
// byte (any of the three address-mode values), addressed with a length byte.
bool FrameEndsAt(std::span<const uint8_t> read, const Outcome& outcome, int expected,
                 uint8_t tester) {
  const int n = outcome.result;
  const int length = n + 1;  // service id and data
  if (length < 0x40 && FrameEndsHere(read, {static_cast<uint8_t>(length)}, n, outcome, expected))
    return true;
  for (int mode = 0x40; mode <= 0xC0; mode += 0x40) {
    if (length < 0x40 &&
        FrameEndsHere(read, {static_cast<uint8_t>(mode + length), tester, EcuAddress}, n, outcome,
                      expected))
      return true;
    if (length <= 0xFF &&
        FrameEndsHere(
            read, {static_cast<uint8_t>(mode), tester, EcuAddress, static_cast<uint8_t>(length)}, n,
            outcome, expected))
      return true;
  }
  return false;
}

// A frame that ends a read ends the call at once; one found when the bytes stopped may lie
// anywhere in what was read.
bool BackedByFrame(std::span<const uint8_t> stream, const Outcome& outcome, int expected,
                   uint8_t tester) {
  for (size_t end = outcome.consumed; end > 0; --end) {
    if (FrameEndsAt(stream.first(end), outcome, expected, tester)) return true;
  }
  return false;
}

bool KnownResult(int result) {
  if (result >= 0) return result <= static_cast<int>(kResponseBytes);
  return result == ResultNegativeResponse || result == ResultChecksumError ||
         result == ResultFrameTooLong || result == ResultTimeout;
}

}  // namespace
}  // namespace korvex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvex;
  FuzzedDataProvider input(data, size);
  const int expected = input.ConsumeIntegral<uint8_t>();
  const uint8_t tester = input.ConsumeBool() ? TesterAddress : uint8_t{0x01};
  std::vector<size_t> pieces(input.ConsumeIntegralInRange<size_t>(1, 8));
  for (size_t& piece : pieces) piece = input.ConsumeIntegralInRange<size_t>(1, 64);
  const std::vector<uint8_t> stream = input.ConsumeRemainingBytes<uint8_t>();

  const Outcome reference = ByteByByte(stream, expected, tester);
  Require(KnownResult(reference.result), "the outcome is a count or a known result code");
  if (reference.result >= 0)
    Require(BackedByFrame(stream, reference, expected, tester),
            "a count comes from a whole frame for the request among the bytes read");

  Require(ThroughPort(stream, {1}, expected, tester) == reference,
          "read one byte at a time, the outcome is that of the parser");
  Require(ThroughPort(stream, {}, expected, tester) == reference,
          "read in one piece, the outcome is that of the parser");
  Require(ThroughPort(stream, pieces, expected, tester) == reference,
          "read in pieces, the outcome is that of the parser");
  return 0;
}
