/*
 * Plays the ECU end of a K-line for tests: it is woken by a fast pulse or a 5-baud address byte
 * and then answers request frames from a script. Breaks and bytes from the port move phase_ from
 * idle through the wake-up to awake, and answers are queued in pending_ with the time they are
 * due. OnTick sends what is due, and NextTick says when there is work again. The port callbacks
 * and the getters take lock_, while the helpers they call expect it to be held already.
 */
#include "scripted_ecu.h"

#include <algorithm>

namespace korvex::test {

namespace {

using Ms = std::chrono::milliseconds;
// One bit at 5 baud: 1000 ms / 5.
constexpr int kBitMs = 200;
constexpr auto kFrameGap = Ms(50);  // a longer pause starts a new frame

// The checksum is the sum of the bytes before it, modulo 256: 82 10 F1 21 30 adds up to 0x1D4, so
// D4.
uint8_t Sum(const std::vector<uint8_t>& bytes, size_t count) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum;
}

// Length of the frame whose first bytes are in `rx`, or 0 while not yet known.
size_t FrameLength(const std::vector<uint8_t>& rx) {
  if (rx.empty()) return 0;
  const uint8_t f = rx[0];
  // Length-only header: one length byte, the data, the checksum. 02 21 30 53 gives 2 + 2 = 4.
  if (f < 0x80) return static_cast<size_t>(f) + 2;
  // The low six bits hold the data length; format, target, source and checksum add 4, so 0x82
  // means 6 bytes.
  if ((f & 0x3F) != 0) return static_cast<size_t>(f & 0x3F) + 4;
  // With those bits zero, the length is in the fourth byte and the frame cannot be measured before
  // that has come.
  return rx.size() < 4 ? 0 : static_cast<size_t>(rx[3]) + 5;
}

}  // namespace

int64_t ToMs(KLinePeer::Clock::time_point t) {
  return std::chrono::duration_cast<Ms>(t.time_since_epoch()).count();
}

std::vector<uint8_t> ScriptedEcu::ServiceOf(const std::vector<uint8_t>& frame) {
  if (frame.size() < 2) return {};
  size_t header = 1;
  if (frame[0] >= 0x80) header = (frame[0] & 0x3F) != 0 ? 3 : 4;
  // A frame shorter than header plus checksum would make the range below run backwards. One of
  // exactly that size gives an empty result.
  if (frame.size() < header + 1) return {};
  return {frame.begin() + static_cast<long>(header), frame.end() - 1};
}

void ScriptedEcu::OnPortOpen(Clock::time_point) {
  std::lock_guard<std::mutex> guard(lock_);
  ++opens_;
}

void ScriptedEcu::OnPortClose(Clock::time_point) {
  std::lock_guard<std::mutex> guard(lock_);
  ++closes_;
}

void ScriptedEcu::OnBreak(bool on, Clock::time_point when) {
  std::lock_guard<std::mutex> guard(lock_);
  breaks_.push_back({on, when});
  if (on) {
    lowSince_ = when;
    return;
  }
  // While an address byte is being sent, its own data bits also end breaks; they must not start a
  // new wake-up. An awake ECU can be woken again.
  if (phase_ != Phase::kIdle && phase_ != Phase::kAwake) return;
  const auto low = when - lowSince_;
  // Lenient about the pulse, which a busy machine stretches: the tests measure it themselves.
  if (low >= Ms(5) && low <= Ms(125)) {
    phase_ = Phase::kFastInitSeen;
  } else if (low >= Ms(150)) {
    // This low is the start bit, longer when zero bits follow it: 200 ms for 0x33, 1600 ms for
    // 0x80. The byte is therefore timed from the falling edge, not from this rise.
    phase_ = Phase::kAddressByte;
    addressStart_ = lowSince_;
  }
}

// The last edge at or before t decides, and before the first edge the line is high. This relies on
// breaks_ being in time order.
bool ScriptedEcu::LowAt(Clock::time_point t) const {
  bool low = false;
  for (const Edge& e : breaks_) {
    if (e.when > t) break;
    low = e.on;
  }
  return low;
}

void ScriptedEcu::DecodeAddressByte() {
  int address = 0;
  for (int bit = 0; bit < 8; ++bit) {
    // Samples the middle of each bit, lowest bit first. The start bit fills 0 to 200 ms, so bit 0
    // is read at 300 ms and bit 7 at 1700 ms; high means 1.
    if (!LowAt(addressStart_ + Ms(kBitMs * (bit + 1) + kBitMs / 2))) address |= 1 << bit;
  }
  const bool stopBitHigh = !LowAt(addressStart_ + Ms(kBitMs * 9 + kBitMs / 2));
  address_ = stopBitHigh ? address : -1;
  if (address_ < 0 || script_.silent || script_.keyBytes.empty()) {
    phase_ = Phase::kIdle;
    return;
  }
  // The delay counts from the beginning of the stop bit, at 1800 ms. Decoding happens at 1900 ms,
  // so a sync due earlier goes out then.
  Clock::time_point at = addressStart_ + Ms(kBitMs * 9 + script_.syncAfterStopBitMs);
  Schedule(at, {0x55});
  for (uint8_t key : script_.keyBytes) {
    at += Ms(script_.keyByteGapMs);
    Schedule(at, {key});
  }
  // The tester confirms with the last key byte inverted: 0x8F is answered by 0x70.
  expectedComplement_ = static_cast<uint8_t>(~script_.keyBytes.back());
  phase_ = Phase::kWaitComplement;
}

void ScriptedEcu::OnByte(uint8_t byte, Clock::time_point when) {
  std::lock_guard<std::mutex> guard(lock_);
  bytesSeen_.push_back(byte);
  if (phase_ == Phase::kWaitComplement) {
    if (byte == expectedComplement_) {
      Schedule(when + Ms(script_.complementAnswerMs), {static_cast<uint8_t>(~address_)});
      phase_ = Phase::kAwake;
    }
    // In this phase a wrong byte is dropped and the wait goes on; nothing enters rx_.
    return;
  }
  if (!rx_.empty() && when - lastByte_ > kFrameGap) rx_.clear();
  lastByte_ = when;
  if (rx_.empty()) frameStart_ = when;
  rx_.push_back(byte);
  const size_t length = FrameLength(rx_);
  if (length != 0 && rx_.size() >= length) {
    std::vector<uint8_t> frame;
    frame.swap(rx_);
    // Recorded before any check, so Frames also shows those with a bad checksum and those that get
    // no answer.
    frames_.push_back({frame, frameStart_, when});
    HandleFrame(frame, when);
  }
}

void ScriptedEcu::HandleFrame(const std::vector<uint8_t>& frame, Clock::time_point when) {
  if (Sum(frame, frame.size() - 1) != frame.back()) return;
  const std::vector<uint8_t> service = ServiceOf(frame);
  if (service.empty()) return;
  if (phase_ == Phase::kFastInitSeen && service[0] == 0x81) {
    if (script_.silent) return;
    std::vector<uint8_t> answer{0xC1};
    answer.insert(answer.end(), script_.keyBytes.begin(), script_.keyBytes.end());
    Reply(frame, {answer, false, script_.keyByteGapMs}, when);
    phase_ = Phase::kAwake;
    return;
  }
  if (phase_ != Phase::kAwake) return;
  // The responder runs with lock_ held, so it must not call this object's getters, which would
  // lock again. No value from it means the default answer; a reply with empty bytes means silence.
  std::optional<EcuReply> reply = script_.responder ? script_.responder(service) : std::nullopt;
  if (!reply) {
    std::vector<uint8_t> answer = service;
    // The default is a positive answer that repeats the request's data: 21 30 becomes 61 30.
    answer[0] = static_cast<uint8_t>(service[0] + 0x40);
    reply = EcuReply{answer, false, 2};
  }
  Reply(frame, *reply, when);
  // The ECU sleeps from here on, yet the answer queued above still goes out, as OnTick sends in
  // any phase.
  if (service[0] == 0x82) phase_ = Phase::kIdle;
}

void ScriptedEcu::Reply(const std::vector<uint8_t>& frame, const EcuReply& reply,
                        Clock::time_point when) {
  if (reply.bytes.empty()) return;
  const Clock::time_point at = when + Ms(reply.delayMs);
  // Raw bytes go out without header or checksum, so a script can send a malformed frame.
  if (reply.raw) {
    Schedule(at, reply.bytes);
    return;
  }
  // The answer goes to the sender's address; a length-only request carries none, so 0xF1 is used.
  const uint8_t target = frame[0] >= 0x80 ? frame[2] : 0xF1;
  const size_t n = reply.bytes.size();
  std::vector<uint8_t> out;
  // 63 is the most that six length bits can hold; a longer answer gets the separate length byte.
  if (n <= 63) {
    out = {static_cast<uint8_t>(0x80 + n), target, 0x10};
  } else {
    out = {0x80, target, 0x10, static_cast<uint8_t>(n)};
  }
  out.insert(out.end(), reply.bytes.begin(), reply.bytes.end());
  out.push_back(Sum(out, out.size()));
  Schedule(at, out);
}

void ScriptedEcu::Schedule(Clock::time_point at, std::vector<uint8_t> bytes) {
  pending_.push_back({at, std::move(bytes)});
}

ScriptedEcu::Clock::time_point ScriptedEcu::AddressDecodedAt() const {
  return addressStart_ + Ms(kBitMs * 9 + kBitMs / 2);
}

void ScriptedEcu::OnTick(Clock::time_point now) {
  std::lock_guard<std::mutex> guard(lock_);
  // Decoding comes first, so a sync that is already due leaves in this same tick.
  if (phase_ == Phase::kAddressByte && now >= AddressDecodedAt()) DecodeAddressByte();
  for (size_t i = 0; i < pending_.size();) {
    if (pending_[i].at <= now) {
      wire_->Send(pending_[i].bytes.data(), static_cast<int>(pending_[i].bytes.size()));
      ++sends_;
      pending_.erase(pending_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

ScriptedEcu::Clock::time_point ScriptedEcu::NextTick(Clock::time_point) const {
  std::lock_guard<std::mutex> guard(lock_);
  // The maximum time means that nothing is planned.
  Clock::time_point next = Clock::time_point::max();
  if (phase_ == Phase::kAddressByte) next = AddressDecodedAt();
  for (const Pending& p : pending_) next = std::min(next, p.at);
  return next;
}

std::vector<ScriptedEcu::Edge> ScriptedEcu::Breaks() const {
  std::lock_guard<std::mutex> guard(lock_);
  return breaks_;
}

std::vector<ScriptedEcu::Frame> ScriptedEcu::Frames() const {
  std::lock_guard<std::mutex> guard(lock_);
  return frames_;
}

std::vector<uint8_t> ScriptedEcu::BytesSeen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return bytesSeen_;
}

int ScriptedEcu::FiveBaudAddress() const {
  std::lock_guard<std::mutex> guard(lock_);
  return address_;
}

bool ScriptedEcu::Awake() const {
  std::lock_guard<std::mutex> guard(lock_);
  return phase_ == Phase::kAwake;
}

int ScriptedEcu::PortOpens() const {
  std::lock_guard<std::mutex> guard(lock_);
  return opens_;
}

int ScriptedEcu::PortCloses() const {
  std::lock_guard<std::mutex> guard(lock_);
  return closes_;
}

// Counts queued items sent, not bytes: a 5-baud wake-up with two key bytes makes 4, the sync, both
// keys and the inverted address.
int ScriptedEcu::Sends() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sends_;
}

}  // namespace korvex::test
