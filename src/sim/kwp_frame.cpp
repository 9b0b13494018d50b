/*
 * Turns the tester's byte stream into checked requests and payloads into answer frames.
 * FrameCollector::Add gathers bytes until the length in the header is reached; the frame then goes
 * through CheckFrame, and only one that passes may go to DecodeFrame, which trusts the lengths.
 * All of them take the positions from LayoutOf.
 */
#include "sim/kwp_frame.h"

namespace korvex::sim {

namespace {

constexpr uint8_t kModeMask = 0xC0;
constexpr uint8_t kLengthMask = 0x3F;

bool HasAddresses(uint8_t format) {
  return (format & 0x80) != 0;
}
bool CanStartFrame(uint8_t format) {
  return (format & kModeMask) != 0x40;
}

// Offset of the first service byte, and the service byte count (-1: not known yet).
struct Layout {
  int serviceAt;
  int count;
};

// Needs at least one byte. 82 10 F1 21 A6 plus checksum gives {3, 2}; a format byte 02 has no
// addresses and gives {1, 2}. Zero length bits mean a separate length byte after the header, so 80
// 10 F1 yields -1 until the fourth byte arrives.
Layout LayoutOf(std::span<const uint8_t> f) {
  int header = HasAddresses(f[0]) ? 3 : 1;
  int length = f[0] & kLengthMask;
  if (length != 0) return {header, length};
  if (static_cast<int>(f.size()) <= header) return {header + 1, -1};
  return {header + 1, f[header]};
}

}  // namespace

uint8_t Checksum(std::span<const uint8_t> bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  return static_cast<uint8_t>(sum);
}

bool FrameCollector::Add(uint8_t b) {
  if (complete_) Reset();
  if (bytes_.empty() && !CanStartFrame(b)) return false;
  bytes_.push_back(b);
  if (total_ == 0) {
    Layout layout = LayoutOf(bytes_);
    // The 1 is the checksum: {3, 2} makes a frame of 6 bytes.
    if (layout.count >= 0) total_ = layout.serviceAt + layout.count + 1;
  }
  complete_ = total_ > 0 && static_cast<int>(bytes_.size()) == total_;
  return complete_;
}

void FrameCollector::Reset() {
  bytes_.clear();
  total_ = 0;
  complete_ = false;
}

FrameCheck CheckFrame(std::span<const uint8_t> f, uint8_t alsoFor) {
  // The shortest valid frame is format, one service byte and checksum.
  if (f.size() < 3 || !CanStartFrame(f[0])) return FrameCheck::BadHeader;
  Layout layout = LayoutOf(f);
  if (layout.count <= 0 || static_cast<int>(f.size()) != layout.serviceAt + layout.count + 1) {
    return FrameCheck::BadHeader;
  }
  if (Checksum(f.first(f.size() - 1)) != f.back()) return FrameCheck::BadChecksum;
  // A length-only frame names no target and is taken as ours.
  if (HasAddresses(f[0]) && f[1] != kEcuAddress && f[1] != kFunctionalAddress && f[1] != alsoFor) {
    return FrameCheck::NotForUs;
  }
  return FrameCheck::Ok;
}

uint8_t TargetOf(std::span<const uint8_t> f) {
  return HasAddresses(f[0]) && f.size() > 1 ? f[1] : kEcuAddress;
}

KwpRequest DecodeFrame(std::span<const uint8_t> f) {
  Layout layout = LayoutOf(f);
  KwpRequest r;
  r.addressed = HasAddresses(f[0]);
  r.source = r.addressed ? f[2] : kTesterAddress;
  auto service = f.subspan(layout.serviceAt, layout.count);
  r.service.assign(service.begin(), service.end());
  return r;
}

std::vector<uint8_t> EncodeAnswer(std::span<const uint8_t> payload, uint8_t target,
                                  bool corruptChecksum, uint8_t source) {
  std::vector<uint8_t> f;
  // The format byte has 6 bits for the length: 63 bytes give BF, 64 give 80 with a length byte 40.
  bool lengthByte = payload.size() > kLengthMask;
  f.push_back(static_cast<uint8_t>(0x80 | (lengthByte ? 0 : payload.size())));
  f.push_back(target);
  f.push_back(source);
  if (lengthByte) f.push_back(static_cast<uint8_t>(payload.size()));
  f.insert(f.end(), payload.begin(), payload.end());
  uint8_t sum = Checksum(f);
  f.push_back(corruptChecksum ? static_cast<uint8_t>(sum + 1) : sum);
  return f;
}

}  // namespace korvex::sim
