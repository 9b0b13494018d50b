/*
 * Plays the ECU's end of a K-line as a state machine that is driven by line events and ticks.
 * Breaks and slow bytes go to the wake-up detector, bytes at the normal rate to the frame
 * collector, and a complete frame is handled according to the current state. Answers are not sent
 * where they are made: they wait in pending_ with a due time until OnTick puts them on the wire.
 * lastAnswerEnd_ ties the two halves together, as both the shortest and the longest pause before a
 * request count from it.
 */
#include "sim/kwp_peer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "sim/kwp_model.h"
#include "sim/replay.h"

namespace korvex::sim {

namespace {

constexpr uint8_t kStartCommunication = 0x81;
constexpr uint8_t kStopCommunication = 0x82;
constexpr uint8_t kSyncByte = 0x55;
constexpr int kFiveBaudBitMs = 200;
// The start bit and eight data bits come before the stop bit: 9 × 200 = 1800 ms.
constexpr int kFiveBaudStopBitFromStartMs = 9 * kFiveBaudBitMs;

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

std::string AtBaud(uint8_t b, int baud) {
  return "-> " + HexByte(b) + " at " + std::to_string(baud) + " baud";
}

}  // namespace

// services_ is built from the member ecu_, since the parameter has been moved from by then. This
// relies on ecu_ being declared before services_ in the class.
KwpPeer::KwpPeer(std::shared_ptr<VirtualEcu> ecu, PeerOptions options, KwpPeerTiming timing)
    : ecu_(std::move(ecu)), options_(options), timing_(timing), services_(*ecu_) {}

// A negative knob means the default; 0 is a real setting and answers at once.
int KwpPeer::P2() const {
  int delay = ecu_->knobs().answerDelayMs;
  return delay >= 0 ? delay : timing_.defaultP2;
}

// Moves lastAnswerEnd_ already when the bytes are queued, so the pauses count from the end of an
// answer still to be sent. SendDue looks only at the front of the queue, so callers have to
// schedule in order of time.
void KwpPeer::Schedule(Clock::time_point due, std::vector<uint8_t> bytes) {
  const auto end = due + static_cast<int>(bytes.size()) * WireByteTime(kBaudRate);
  lastAnswerEnd_ = std::max(lastAnswerEnd_, end);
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
  // A session that ends for whatever reason hands every output back to the ECU's own control,
  // as a tester that can no longer be heard would otherwise leave a pump running.
  if (state_ == State::Awake) {
    bool released = false;
    ecu_->engine().Change([&](EngineState& e) {
      // The exchange has to stand left of the ||: the other way round, evaluation would stop after
      // the first output found on and leave the rest running.
      for (bool& on : e.outputOn) released = std::exchange(on, false) || released;
    });
    if (released) ecu_->Log("outputs back under the ECU's control");
  }
  // pending_ is left alone, because the answer to a StopCommunication is queued before the session
  // ends and must still go out. Callers that want the queue empty clear it themselves.
  state_ = State::Asleep;
  wokenAs_ = kEcuAddress;
  collector_.Reset();
}

void KwpPeer::OnPortOpen(Clock::time_point when) {
  if (options_.breaksVisible) return;
  // A new tester on the line: whatever session there was has ended.
  Sleep();
  pending_.clear();
  fiveBaudAnswerArmed_ = options_.fiveBaudOnOpen;
  // With breaks invisible, opening the port is taken as the start bit of a 5-baud address. The
  // sync is then due 1800 ms later plus what SyncAt adds, which is 120 ms if it falls in the stop
  // bit.
  fiveBaudAnswerAt_ = SyncAt(when + Ms(kFiveBaudStopBitFromStartMs));
}

// The tester is gone and nothing on this line will speak to the ECU again: its session ends
// now rather than P3max later.
void KwpPeer::OnPortClose(Clock::time_point /*when*/) {
  if (state_ != State::Awake) return;
  ecu_->Log("tester gone: the session ends");
  Sleep();
}

void KwpPeer::OnBreak(bool on, Clock::time_point when) {
  lineLow_ = on;
  fiveBaudAnswerArmed_ = false;  // the tester's real wake-up can be seen
  if (on) {
    pending_.clear();
    collector_.Reset();
    if (state_ != State::Asleep) ecu_->Log("break: the session ends");
    Sleep();
  }
  auto pattern = detector_.OnBreak(on, when);
  if (detector_.rejected()) ecu_->Log("break pattern not recognised");
  // A silent ECU stays asleep even after a valid pulse, so no wake-up deadline starts.
  if (!pattern || ecu_->knobs().silent) return;
  ecu_->Log("fast init pulse");
  state_ = State::AwaitStartCommunication;
  fastRelease_ = when;
  deadline_ = when + Ms(timing_.startCommunicationWindow);
}

// A UART at 10400 baud cannot read these bytes; what the ECU can see of them is the line held
// low for their 0 bits, so a slow 0x00 is a wake-up pulse and a 5-baud byte an address.
void KwpPeer::OnForeignByte(uint8_t byte, int baud, Clock::time_point end) {
  if (collector_.collecting()) DropPartialFrame("a byte at another baud rate");
  if (baud > timing_.levelBaud) {
    ecu_->Log(AtBaud(byte, baud) + " (not understood, dropped)");
    return;
  }
  ecu_->Log(AtBaud(byte, baud) + " (seen as line levels)");
  const auto bit = WireByteTime(baud) / 10;
  // The byte is reported at its end, so its edges are replayed with times in the past. For 0x01 at
  // 5 baud the line goes low at 0 ms, high at 200, low at 400 and high at 1800. OnBreak is called
  // only where the level changes.
  Clock::time_point t = end - 10 * bit;
  bool low = true;  // the start bit
  OnBreak(true, t);
  for (int i = 0; i < 9; ++i) {  // eight data bits, least significant first, then the stop bit
    const bool bitLow = i < 8 && ((byte >> i) & 1) == 0;
    t += bit;
    if (bitLow != low) OnBreak(bitLow, t);
    low = bitLow;
  }
}

// The sync comes either within the stop bit or after all 200 ms of it plus syncDelayMs. The model
// decides only while the knob is at ModelDefault.
KLinePeer::Clock::time_point KwpPeer::SyncAt(Clock::time_point stopBitStart) const {
  const EcuKnobs knobs = ecu_->knobs();
  const bool inStopBit =
      knobs.syncMoment == SyncMoment::InStopBit ||
      (knobs.syncMoment == SyncMoment::ModelDefault && ecu_->kwp()->syncInStopBit);
  if (inStopBit) return stopBitStart + Ms(timing_.syncInStopBit);
  return stopBitStart + Ms(kFiveBaudBitMs + knobs.syncDelayMs);
}

// The pauses are added to the due times, which are the starts of the bytes. With the default times
// the sync goes out at 0 ms, the key bytes at 10 and 15, a third one at 20, and the wait for the
// complement ends at 1020, or 1025 with three keys.
void KwpPeer::AnswerFiveBaud(Clock::time_point syncAt) {
  std::vector<uint8_t> keys = {kKeyByte1, kKeyByte2};
  if (ecu_->knobs().threeKeyBytes) keys.push_back(kKeyByte3);
  Schedule(syncAt, {kSyncByte});
  Clock::time_point at = syncAt + Ms(timing_.w2);
  for (uint8_t key : keys) {
    Schedule(at, {key});
    at += Ms(timing_.w3);
  }
  // 0x8F gives 0x70. It is taken from the second key byte even when a third is sent.
  keyComplement_ = static_cast<uint8_t>(~kKeyByte2);
  address_ = ecu_->kwp()->fiveBaudAddress;
  state_ = State::AwaitComplement;
  deadline_ = at + Ms(timing_.complementTimeout);
  ecu_->Log("<- 55 " + HexBytes(keys.data(), keys.size()) + " (5-baud answer)");
}

void KwpPeer::DropPartialFrame(const char* why) {
  const auto& bytes = collector_.frame();
  ecu_->Log("-> " + HexBytes(bytes.data(), bytes.size()) + " (incomplete, dropped: " + why + ")");
  collector_.Reset();
}

void KwpPeer::OnTick(Clock::time_point now) {
  if (auto pattern = detector_.Poll(now)) {
    ecu_->Log("5-baud address " + HexDigits(pattern->address, 2));
    if (pattern->address == ecu_->kwp()->fiveBaudAddress && !ecu_->knobs().silent) {
      // The address may be recognised only after its sync was due; max keeps the answer from being
      // scheduled in the past.
      AnswerFiveBaud(std::max(now, SyncAt(pattern->at)));
    }
  }
  if (fiveBaudAnswerArmed_ && now >= fiveBaudAnswerAt_) {
    fiveBaudAnswerArmed_ = false;
    if (state_ == State::Asleep && !ecu_->knobs().silent) AnswerFiveBaud(now);
  }
  // Runs after the 5-baud checks so that a sync scheduled for this very moment leaves in the same
  // tick.
  SendDue(now);
  if (WakeUpPending() && now > deadline_) {
    ecu_->Log("wake-up not completed in time");
    Sleep();
  }
  if (collector_.collecting() && now - lastByte_ > Ms(timing_.p4Max)) {
    DropPartialFrame("no next byte within P4max");
  }
  if (SessionTimerRuns() && now - lastAnswerEnd_ > Ms(timing_.p3Max)) {
    ecu_->Log("no request within P3max of the last answer: the session ends");
    Sleep();
  }
}

// The moments OnTick acts at, each from the same condition it tests.
KLinePeer::Clock::time_point KwpPeer::NextTick(Clock::time_point /*now*/) const {
  // Tests with a strict > go through Past(), those with >= use the moment itself. A bare deadline
  // would call OnTick while its test is still false.
  Clock::time_point next = detector_.NextPoll();
  if (fiveBaudAnswerArmed_) next = std::min(next, fiveBaudAnswerAt_);
  if (!pending_.empty()) next = std::min(next, pending_.front().due);
  if (WakeUpPending()) next = std::min(next, Past(deadline_, {}));
  if (collector_.collecting()) next = std::min(next, Past(lastByte_, Ms(timing_.p4Max)));
  if (SessionTimerRuns()) next = std::min(next, Past(lastAnswerEnd_, Ms(timing_.p3Max)));
  return next;
}

bool KwpPeer::WakeUpPending() const {
  return state_ == State::AwaitStartCommunication ||
         (state_ == State::AwaitComplement && options_.breaksVisible);
}

// The P3max clock stands still while an answer is queued or a request is coming in, and a p3Max of
// 0 turns it off.
bool KwpPeer::SessionTimerRuns() const {
  return state_ == State::Awake && timing_.p3Max > 0 && pending_.empty() &&
         !collector_.collecting();
}

void KwpPeer::OnByte(uint8_t byte, Clock::time_point when) {
  if (lineLow_) return;
  // Tested before the collector sees the byte, which would otherwise take the complement as the
  // start of a frame.
  if (state_ == State::AwaitComplement && byte == keyComplement_) {
    ecu_->Log("-> " + HexByte(byte) + " (key complement)");
    WakeUp(when);
    wokenAs_ = address_;
    if (ecu_->knobs().noAddressComplement) {
      ecu_->Log("   (no address complement)");
      return;
    }
    Schedule(when + Ms(timing_.w4), {static_cast<uint8_t>(~address_)});
    ecu_->Log("<- " + HexByte(static_cast<uint8_t>(~address_)));
    return;
  }
  // Where breaks are invisible a wrong byte falls through to the collector instead, so a
  // StartCommunication can still wake the ECU.
  if (state_ == State::AwaitComplement && options_.breaksVisible) {
    ecu_->Log("-> " + HexByte(byte) + " (not the key complement: wake-up aborted)");
    Sleep();
    return;
  }
  const Clock::time_point start = when - WireByteTime(kBaudRate);
  // OnTick makes the same check, but a late byte can arrive before the tick that would have
  // noticed the pause.
  if (collector_.collecting() && start - lastByte_ > Ms(timing_.p4Max)) {
    DropPartialFrame("pause over P4max");
  }
  if (!collector_.collecting()) frameStart_ = start;
  lastByte_ = when;
  if (collector_.Add(byte)) OnFrame(when);
}

bool KwpPeer::SoonerThanP3Min() const {
  // A request begun before the answer has ended gives a negative difference and so counts as too
  // soon.
  return ecu_->knobs().checkP3Min && frameStart_ - lastAnswerEnd_ < services_.p3Min();
}

void KwpPeer::OnFrame(Clock::time_point when) {
  const auto& frame = collector_.frame();
  FrameCheck check = CheckFrame(frame, wokenAs_);
  ecu_->Log("-> " + HexBytes(frame.data(), frame.size()) + CheckText(check));
  if (check != FrameCheck::Ok) return;
  KwpRequest request = DecodeFrame(frame);
  const uint8_t calledAs = TargetOf(frame);
  bool startCommunication = request.service[0] == kStartCommunication;
  switch (state_) {
    case State::Asleep:
    case State::AwaitComplement:
      // Only where breaks cannot be seen does a StartCommunication wake the ECU by itself.
      if (startCommunication && !options_.breaksVisible) {
        WakeUp(when);
        Answer(request, when, false, calledAs);
      }
      return;
    case State::AwaitStartCommunication:
      if (startCommunication &&
          frameStart_ - fastRelease_ >= Ms(timing_.startCommunicationMinGap)) {
        WakeUp(when);
        Answer(request, when, false, calledAs);
      } else {
        ecu_->Log("no StartCommunication after the fast init pulse");
        Sleep();
      }
      return;
    case State::Awake:
      if (SoonerThanP3Min()) {
        ecu_->Log("   (sooner than P3min after the answer: ignored)");
        return;
      }
      Answer(request, when, true, calledAs);
      return;
  }
}

void KwpPeer::WakeUp(Clock::time_point when) {
  state_ = State::Awake;
  fiveBaudAnswerArmed_ = false;
  // Starts the P3max clock afresh; with the time left from an earlier session, the next tick could
  // end this one at once.
  lastAnswerEnd_ = when;
  services_.ResetTiming();
  ecu_->OnWakeUp();
  ecu_->Log("awake");
}

void KwpPeer::Answer(const KwpRequest& request, Clock::time_point when, bool counted,
                     uint8_t calledAs) {
  EcuKnobs knobs = ecu_->knobs();
  // The StartCommunication that opens a session is not put to MayAnswer(); only the silent knob
  // can suppress its answer.
  if (counted ? !ecu_->MayAnswer() : knobs.silent) {
    ecu_->Log("   (silent)");
    return;
  }
  if (const std::shared_ptr<Replay> replay = ecu_->replay()) {
    AnswerFromReplay(*replay, request, when);
    return;
  }
  // The service runs as the request arrives, so its effects come before any pending responses
  // queued below.
  KwpAnswer answer = services_.Handle(request.service, when);
  if (!answer.answer) return;
  uint8_t target = request.addressed ? request.source : kTesterAddress;
  // Called by the address it was woken by, the ECU answers as that address.
  uint8_t source = calledAs == wokenAs_ && calledAs != kFunctionalAddress ? calledAs : kEcuAddress;
  const auto withGarbage = [&](const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < knobs.garbageBytes; ++i) bytes.push_back(i % 2 == 0 ? 0xFF : 0x00);
    auto frame = EncodeAnswer(payload, target, knobs.wrongChecksum, source);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    ecu_->Log("<- " + HexBytes(bytes.data(), bytes.size()));
    return bytes;
  };
  const uint8_t sid = request.service[0];
  const bool pending = knobs.pendingService == sid || knobs.pendingService == kAnyService;
  Clock::time_point at = when;
  // Each pending response pushes the answer back by one P2: with 25 ms and two repeats they are
  // due at 25 and 50 ms, the answer at 75.
  for (int i = 0; pending && i < knobs.pendingRepeats; ++i) {
    at += Ms(P2());
    Schedule(at, withGarbage({0x7F, sid, kResponsePending}));
  }
  Schedule(at + Ms(P2()), withGarbage(answer.payload));
  if (answer.endSession) Sleep();
}

// The bytes the ECU of the log sent after this frame, as they were: header, checksum and all.
void KwpPeer::AnswerFromReplay(Replay& replay, const KwpRequest& request, Clock::time_point when) {
  // Needs the request still in collector_, so nothing may reset it between OnFrame and here.
  const std::optional<std::vector<uint8_t>> bytes = replay.Answer(collector_.frame());
  if (!bytes) {
    ecu_->Log("   (not in the log: no answer)");
    return;
  }
  ecu_->Log("<- " + HexBytes(bytes->data(), bytes->size()) + " (from the log)");
  Schedule(when + Ms(P2()), *bytes);
  if (request.service[0] == kStopCommunication) Sleep();
}

}  // namespace korvex::sim
