#include "sim/kwp_peer.h"

#include <cstdio>

#include "sim/kwp_model.h"

namespace korvex::sim {

namespace {

constexpr uint8_t kStartCommunication = 0x81;
constexpr uint8_t kSyncByte = 0x55;

std::chrono::milliseconds Ms(int ms) {
  return std::chrono::milliseconds(ms);
}

const char* CheckText(FrameCheck check) {
  switch (check) {
    case FrameCheck::Ok:
      return "";
    case FrameCheck::BadHeader:
      return " (bad header, ignored)";
    case FrameCheck::BadChecksum:
      return " (bad checksum, ignored)";
    case FrameCheck::NotForUs:
      return " (other target, ignored)";
  }
  return "";
}

std::string HexByte(uint8_t b) {
  return HexBytes(&b, 1);
}

}  // namespace

KwpPeer::KwpPeer(std::shared_ptr<VirtualEcu> ecu, PeerOptions options, KwpPeerTiming timing)
    : ecu_(std::move(ecu)), options_(options), timing_(timing), services_(*ecu_) {}

int KwpPeer::P2() const {
  int delay = ecu_->knobs().answerDelayMs;
  return delay >= 0 ? delay : timing_.defaultP2;
}

void KwpPeer::Schedule(Clock::time_point due, std::vector<uint8_t> bytes) {
  pending_.push_back({due, std::move(bytes)});
}

void KwpPeer::SendDue(Clock::time_point now) {
  while (!pending_.empty() && pending_.front().due <= now) {
    const auto& bytes = pending_.front().bytes;
    if (wire_) wire_->Send(bytes.data(), static_cast<int>(bytes.size()));
    pending_.pop_front();
  }
}

void KwpPeer::Sleep() {
  state_ = State::Asleep;
  collector_.Reset();
}

void KwpPeer::OnPortOpen(Clock::time_point when) {
  if (options_.breaksVisible) return;
  // A new tester on the line: whatever session there was has ended.
  Sleep();
  pending_.clear();
  fiveBaudAnswerArmed_ = options_.fiveBaudOnOpen;
  fiveBaudAnswerAt_ = when + Ms(1800 + ecu_->kwp()->syncDelayMs);
}

void KwpPeer::OnBreak(bool on, Clock::time_point when) {
  lineLow_ = on;
  if (on) {
    pending_.clear();
    collector_.Reset();
    if (state_ != State::Asleep) ecu_->Log("break: the session ends");
    state_ = State::Asleep;
  }
  auto pattern = detector_.OnBreak(on, when);
  if (detector_.rejected()) ecu_->Log("break pattern not recognised");
  if (!pattern || ecu_->knobs().silent) return;
  ecu_->Log("fast init pulse");
  state_ = State::AwaitStartCommunication;
  fastRelease_ = when;
  deadline_ = when + Ms(timing_.startCommunicationWindow);
}

void KwpPeer::AnswerFiveBaud(Clock::time_point syncAt) {
  std::vector<uint8_t> keys = {kKeyByte1, kKeyByte2};
  if (ecu_->knobs().threeKeyBytes) keys.push_back(kKeyByte3);
  Schedule(syncAt, {kSyncByte});
  Clock::time_point at = syncAt + Ms(timing_.w2);
  for (uint8_t key : keys) {
    Schedule(at, {key});
    at += Ms(timing_.w3);
  }
  keyComplement_ = static_cast<uint8_t>(~kKeyByte2);
  address_ = ecu_->kwp()->fiveBaudAddress;
  state_ = State::AwaitComplement;
  deadline_ = at + Ms(timing_.complementTimeout);
  ecu_->Log("<- 55 " + HexBytes(keys.data(), keys.size()) + " (5-baud answer)");
}

void KwpPeer::OnTick(Clock::time_point now) {
  if (auto pattern = detector_.Poll(now)) {
    char text[48];
    std::snprintf(text, sizeof text, "5-baud address %02X", pattern->address);
    ecu_->Log(text);
    if (pattern->address == ecu_->kwp()->fiveBaudAddress && !ecu_->knobs().silent) {
      AnswerFiveBaud(pattern->at + Ms(ecu_->kwp()->syncDelayMs));
    }
  }
  if (fiveBaudAnswerArmed_ && now >= fiveBaudAnswerAt_) {
    fiveBaudAnswerArmed_ = false;
    if (state_ == State::Asleep && !ecu_->knobs().silent) AnswerFiveBaud(now);
  }
  SendDue(now);
  bool waiting = state_ == State::AwaitStartCommunication ||
                 (state_ == State::AwaitComplement && options_.breaksVisible);
  if (waiting && now > deadline_) {
    ecu_->Log("wake-up not completed in time");
    Sleep();
  }
  if (state_ == State::Awake && timing_.p3Max > 0 && pending_.empty() &&
      now - lastRequest_ > Ms(timing_.p3Max)) {
    ecu_->Log("no request for too long: the session ends");
    Sleep();
  }
}

void KwpPeer::OnByte(uint8_t byte, Clock::time_point when) {
  if (lineLow_) return;
  if (state_ == State::AwaitComplement && byte == keyComplement_) {
    ecu_->Log("-> " + HexByte(byte) + " (key complement)");
    Schedule(when + Ms(timing_.w4), {static_cast<uint8_t>(~address_)});
    ecu_->Log("<- " + HexByte(static_cast<uint8_t>(~address_)));
    WakeUp(when);
    return;
  }
  if (state_ == State::AwaitComplement && options_.breaksVisible) {
    ecu_->Log("-> " + HexByte(byte) + " (not the key complement: wake-up aborted)");
    Sleep();
    return;
  }
  if (collector_.collecting() && when - lastByte_ > Ms(timing_.p4Gap)) collector_.Reset();
  if (!collector_.collecting()) frameStart_ = when;
  lastByte_ = when;
  if (collector_.Add(byte)) OnFrame(when);
}

void KwpPeer::OnFrame(Clock::time_point when) {
  const auto& frame = collector_.frame();
  FrameCheck check = CheckFrame(frame);
  ecu_->Log("-> " + HexBytes(frame.data(), frame.size()) + CheckText(check));
  if (check != FrameCheck::Ok) return;
  KwpRequest request = DecodeFrame(frame);
  bool startCommunication = request.service[0] == kStartCommunication;
  switch (state_) {
    case State::Asleep:
    case State::AwaitComplement:
      // Only where breaks cannot be seen does a StartCommunication wake the ECU by itself.
      if (startCommunication && !options_.breaksVisible) {
        WakeUp(when);
        Answer(request, when, false);
      }
      return;
    case State::AwaitStartCommunication:
      if (startCommunication &&
          frameStart_ - fastRelease_ >= Ms(timing_.startCommunicationMinGap)) {
        WakeUp(when);
        Answer(request, when, false);
      } else {
        ecu_->Log("no StartCommunication after the fast init pulse");
        Sleep();
      }
      return;
    case State::Awake:
      lastRequest_ = when;
      Answer(request, when, true);
      return;
  }
}

void KwpPeer::WakeUp(Clock::time_point when) {
  state_ = State::Awake;
  lastRequest_ = when;
  ecu_->OnWakeUp();
  ecu_->Log("awake");
}

void KwpPeer::Answer(const KwpRequest& request, Clock::time_point when, bool counted) {
  EcuKnobs knobs = ecu_->knobs();
  if (counted ? !ecu_->MayAnswer() : knobs.silent) {
    ecu_->Log("   (silent)");
    return;
  }
  KwpAnswer answer = services_.Handle(request.service, when);
  if (!answer.answer) return;
  uint8_t target = request.addressed ? request.source : kTesterAddress;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < knobs.garbageBytes; ++i) bytes.push_back(i % 2 == 0 ? 0xFF : 0x00);
  auto frame = EncodeAnswer(answer.payload, target, knobs.wrongChecksum);
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  ecu_->Log("<- " + HexBytes(bytes.data(), bytes.size()));
  Schedule(when + Ms(P2()), std::move(bytes));
  if (answer.endSession) Sleep();
}

}  // namespace korvex::sim
