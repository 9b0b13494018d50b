#pragma once
// KWP2000 frames as the ECU sees them: collecting the tester's bytes into frames, checking a
// frame, decoding it into a request, and encoding answers.

#include <cstdint>
#include <span>
#include <vector>

namespace korvex::sim {

inline constexpr uint8_t kEcuAddress = 0x10;
inline constexpr uint8_t kTesterAddress = 0xF1;
inline constexpr uint8_t kFunctionalAddress = 0x33;

// Low 8 bits of the sum of the bytes.
uint8_t Checksum(std::span<const uint8_t> bytes);

// Collects bytes into one frame, its length taken from the header. A byte that cannot start a
// frame is dropped; the caller resets the collector when the line pauses.
class FrameCollector {
 public:
  // True when `b` completed a frame; frame() holds it until the next Add.
  bool Add(uint8_t b);
  const std::vector<uint8_t>& frame() const { return bytes_; }
  // A frame has begun and more of its bytes are awaited.
  bool collecting() const { return !bytes_.empty() && !complete_; }
  void Reset();

 private:
  std::vector<uint8_t> bytes_;
  int total_ = 0;  // 0 while the header does not tell yet
  bool complete_ = false;
};

enum class FrameCheck { Ok, BadHeader, BadChecksum, NotForUs };

// Whether a complete frame is well formed, carries the right checksum and is meant for us: for
// the ECU's own address, the functional address or `alsoFor` (the address a 5-baud
// initialisation woke it by).
FrameCheck CheckFrame(std::span<const uint8_t> frame, uint8_t alsoFor = kEcuAddress);

// The target byte of an addressed frame, or the ECU's address for a length-only one.
uint8_t TargetOf(std::span<const uint8_t> frame);

struct KwpRequest {
  std::vector<uint8_t> service;  // service id, then its parameters
  bool addressed = true;         // false: the length-only header
  uint8_t source = kTesterAddress;
};

// The request of a frame that passed CheckFrame.
KwpRequest DecodeFrame(std::span<const uint8_t> frame);

// An addressed answer frame from `source` to `target`; a separate length byte once the
// payload passes 63.
std::vector<uint8_t> EncodeAnswer(std::span<const uint8_t> payload, uint8_t target,
                                  bool corruptChecksum = false, uint8_t source = kEcuAddress);

}  // namespace korvex::sim
