/*
 * Plays the ECU's end of a protocol in which the tester sends single bytes and each gets a short
 * reply. Until the wake code is complete, bytes go to TakeWakeCode; after that Exchange reads them
 * as trim values, commands, a stop or addresses, depending on the mode the earlier bytes left.
 * Replies are queued with a due time and sent by OnTick, which also offers the sync and ends jobs
 * whose time is up. One job at most is active: StartJob ends the previous one, and EndJob undoes
 * its output and applies its effect.
 */
#include "sim/legacy_peer.h"

#include <algorithm>

#include "sim/replay.h"

namespace korvex::sim {

namespace {

std::chrono::milliseconds Ms(int ms) {
  return std::chrono::milliseconds(ms);
}

std::string Hex(uint8_t b) {
  return HexBytes(&b, 1);
}

// What follows the sync byte; the testers ignore it.
const std::vector<uint8_t> kSyncSequence = {kLegacySync, 0x16, 0x4D, 0x10, 0x00, 0x01};

constexpr uint8_t kUnknownAddressReply = 0x00;
constexpr uint8_t kGarbage = 0xF0;

}  // namespace

// The ECU must have a legacy model, as legacy() is dereferenced here. A model without a wake-up is
// awake from the start.
LegacyPeer::LegacyPeer(std::shared_ptr<VirtualEcu> ecu, PeerOptions /*options*/,
                       LegacyPeerTiming timing)
    : ecu_(std::move(ecu)),
      model_(*ecu_->legacy()),
      timing_(timing),
      awake_(model_.wake == WakeMode::None) {}

void LegacyPeer::OnPortOpen(Clock::time_point when) {
  pending_.clear();
  prefix_ = false;
  coTrimMode_ = false;
  if (job_.active) EndJob(false, when);
  if (model_.wake == WakeMode::None) return;
  VirtualEcu::LineMemory line = ecu_->line();
  // The ECU remembers when it was woken, so a port reopened within reopenWindow of the wake code
  // carries on without a new one. Modes and jobs have been dropped above in either case.
  if (line.awake && when - line.since < Ms(timing_.reopenWindow)) {
    awake_ = true;
    return;
  }
  // A new connection: the ignition is switched on again.
  awake_ = false;
  ecu_->SetLine({});
  codeIndex_ = 0;
  syncSent_ = false;
  syncArmed_ = model_.wake == WakeMode::OnSync;
  syncDue_ = when + Ms(timing_.syncAfterOpen);
}

// A job runs its time and ends by itself; with its tester gone nothing is left to time it, so
// it ends now.
void LegacyPeer::OnPortClose(Clock::time_point when) {
  if (job_.active) EndJob(false, when);
}

// The queue is served strictly from the front, so a job outcome that is due before an earlier
// reply still waits behind it.
void LegacyPeer::Send(std::vector<uint8_t> bytes, Clock::time_point due) {
  pending_.push_back({due, std::move(bytes)});
}

void LegacyPeer::OnTick(Clock::time_point now) {
  // A wake code that stopped half way is forgotten, so the sync is offered again.
  if (codeIndex_ > 0 && now - lastCodeByte_ > Ms(timing_.wakeCodeGap)) codeIndex_ = 0;
  if (SyncWaits() && now >= syncDue_ && !ecu_->knobs().silent) {
    ecu_->Log("<- " + HexBytes(kSyncSequence.data(), kSyncSequence.size()) + " (sync)");
    Send(kSyncSequence, now);
    syncSent_ = true;
    // Six bytes of ten bits at 1200 baud take 50 ms; the window for the wake code opens from their
    // end, not from the moment of sending.
    syncEnd_ = now + static_cast<int>(kSyncSequence.size()) * WireByteTime(kWakeBaud);
    syncDue_ = now + Ms(timing_.syncRepeat);
  }
  // Stands before the send loop so that the outcome leaves in the same tick.
  if (job_.active && now >= job_.endsAt) EndJob(true, now);
  while (!pending_.empty() && pending_.front().due <= now) {
    const auto& bytes = pending_.front().bytes;
    if (wire_) wire_->Send(bytes.data(), static_cast<int>(bytes.size()));
    pending_.pop_front();
  }
}

// The moments OnTick acts at, each from the same condition it tests. A sync held back only by
// the silence knob, which a test may turn at any time, is looked at every millisecond.
KLinePeer::Clock::time_point LegacyPeer::NextTick(Clock::time_point now) const {
  Clock::time_point next = Clock::time_point::max();
  if (codeIndex_ > 0) next = Past(lastCodeByte_, Ms(timing_.wakeCodeGap));
  if (SyncWaits()) {
    const bool heldBack = now >= syncDue_ && ecu_->knobs().silent;
    next = std::min(next, heldBack ? now + Ms(1) : syncDue_);
  }
  if (job_.active) next = std::min(next, job_.endsAt);
  if (!pending_.empty()) next = std::min(next, pending_.front().due);
  return next;
}

bool LegacyPeer::SyncWaits() const {
  return !awake_ && syncArmed_ && codeIndex_ == 0;
}

void LegacyPeer::OnByte(uint8_t byte, Clock::time_point when) {
  if (awake_) {
    Exchange(byte, when);
  } else {
    TakeWakeCode(byte, when);
  }
}

// A UART cannot read a byte sent at another rate: a framing error, nothing the ECU acts on.
void LegacyPeer::OnForeignByte(uint8_t byte, int baud, Clock::time_point) {
  ecu_->Log("-> " + Hex(byte) + " at " + std::to_string(baud) + " baud (not understood, dropped)");
}

bool LegacyPeer::InSyncWindow(Clock::time_point when) const {
  // There is no lower bound: a byte that arrives while the sync is still going out also passes.
  return syncSent_ && when - syncEnd_ <= Ms(timing_.syncWindow);
}

void LegacyPeer::TakeWakeCode(uint8_t byte, Clock::time_point when) {
  ecu_->Log("-> " + Hex(byte) + " (1200 baud)");
  if (codeIndex_ > 0 && when - lastCodeByte_ > Ms(timing_.wakeCodeGap)) codeIndex_ = 0;
  // Only the first byte of the code needs the window; the later ones have to keep within
  // wakeCodeGap.
  if (model_.wake == WakeMode::OnSync && codeIndex_ == 0 && !InSyncWindow(when)) {
    ecu_->Log("   (not in the window after the sync)");
    return;
  }
  if (byte == kWakeCode[codeIndex_]) {
    ++codeIndex_;
  } else {
    // A wrong byte may itself begin a new code. With 0F 0F AA CC the second 0F keeps the index at
    // 1, and the code still completes.
    codeIndex_ = byte == kWakeCode[0] ? 1 : 0;
  }
  lastCodeByte_ = when;
  if (codeIndex_ < kWakeCode.size()) return;
  // Complete: the next byte starts a new code, also when a silent ECU ignored this one.
  codeIndex_ = 0;
  if (ecu_->knobs().silent) return;
  awake_ = true;
  ecu_->SetLine({true, when});
  ecu_->OnWakeUp();
  ecu_->Log("awake, 7812 baud");
}

const CommandRow* LegacyPeer::FindCommand(uint8_t code) const {
  auto it = std::find_if(model_.commands.begin(), model_.commands.end(),
                         [code](const CommandRow& c) { return c.code == code; });
  return it == model_.commands.end() ? nullptr : &*it;
}

void LegacyPeer::Reply(uint8_t byte, Clock::time_point when) {
  EcuKnobs knobs = ecu_->knobs();
  // The max matters because a negative count cast to size_t would ask for an enormous vector.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(knobs.garbageBytes, 0)), kGarbage);
  bytes.push_back(byte);
  ecu_->Log("<- " + HexBytes(bytes.data(), bytes.size()));
  int delay = knobs.answerDelayMs >= 0 ? knobs.answerDelayMs : timing_.defaultReply;
  Send(std::move(bytes), when + Ms(delay));
}

void LegacyPeer::Exchange(uint8_t byte, Clock::time_point when) {
  ecu_->Log("-> " + Hex(byte));
  if (!ecu_->MayAnswer()) {
    ecu_->Log("   (silent)");
    return;
  }
  // With a log loaded, the bytes never reach the modes and commands below, so no job starts and
  // the engine state stays as it is.
  if (const std::shared_ptr<Replay> replay = ecu_->replay()) {
    ReplyFromReplay(*replay, byte, when);
    return;
  }
  // Comes before the other cases because here nearly every value is data: 0x80 sets a trim of 0,
  // 0x00 sets -128 and 0xFE sets 126. 0xFF ends the mode, so 127 cannot be set.
  if (coTrimMode_) {
    if (byte == kLegacyStop) {
      coTrimMode_ = false;
    } else {
      ecu_->engine().Change([byte](EngineState& s) { s.coTrim = byte - 128; });
    }
    Reply(byte, when);
    return;
  }
  if (prefix_) {
    // Cleared before the lookup, so an unknown command also uses up the prefix and the next byte
    // is read normally.
    prefix_ = false;
    const CommandRow* command = FindCommand(byte);
    Reply(command ? byte : kUnknownAddressReply, when);
    if (command) StartJob(*command, when);
    return;
  }
  if (byte == kLegacyStop) {
    if (job_.active) EndJob(false, when);
    Reply(kLegacyStop, when);
    return;
  }
  if (model_.commandPrefix && byte == kLegacyPrefix) {
    prefix_ = true;
    Reply(kLegacyPrefix, when);
    return;
  }
  // Without a prefix, commands are looked up before addresses, so a code present in both tables
  // starts the command.
  if (const CommandRow* command = model_.commandPrefix ? nullptr : FindCommand(byte)) {
    Reply(byte, when);
    StartJob(*command, when);
    return;
  }
  const AddressRow* row = FindAddress(model_, byte);
  if (!row) {
    Reply(kUnknownAddressReply, when);
    return;
  }
  int identified = ecu_->knobs().identificationLength;
  // With a length of 5, positions 0 to 4 are answered and later ones stay silent; a negative
  // length sets no limit.
  if (row->encoding == Encoding::Identification && identified >= 0 && row->arg >= identified) {
    ecu_->Log("   (identification cut short)");
    return;
  }
  Reply(EncodeAddress(model_, *row, ecu_->engine().Read(when)), when);
}

// The log's reply byte, with the outcome of a job the ECU sent after it on its own.
void LegacyPeer::ReplyFromReplay(Replay& replay, uint8_t byte, Clock::time_point when) {
  const uint8_t request[] = {byte};
  const std::optional<std::vector<uint8_t>> bytes = replay.Answer(request);
  if (!bytes) {
    ecu_->Log("   (not in the log: no answer)");
    return;
  }
  ecu_->Log("<- " + HexBytes(bytes->data(), bytes->size()) + " (from the log)");
  const int delay = ecu_->knobs().answerDelayMs;
  Send(*bytes, when + Ms(delay >= 0 ? delay : timing_.defaultReply));
}

void LegacyPeer::StartJob(const CommandRow& command, Clock::time_point when) {
  // This mode takes no job slot: a running job goes on, and no outcome follows.
  if (command.kind == JobKind::CoTrimMode) {
    coTrimMode_ = true;
    return;
  }
  if (job_.active) EndJob(false, when);
  job_ = {true, command, when + Ms(ecu_->knobs().legacyJobMs)};
  if (command.kind == JobKind::Output) {
    ecu_->engine().Change([&](EngineState& s) { s.outputOn[command.code] = true; });
  }
}

void LegacyPeer::EndJob(bool withOutcome, Clock::time_point when) {
  job_.active = false;
  uint8_t code = job_.command.code;
  JobKind kind = job_.command.kind;
  bool fails = ecu_->knobs().legacyJobFails;
  // The effect of a job comes at its end. One that is stopped early or set to fail only switches
  // its output off and leaves faults and adaptations as they were.
  ecu_->engine().Change([&](EngineState& s) {
    s.outputOn[code] = false;
    if (!withOutcome || fails) return;
    if (kind == JobKind::ClearFaults) s.faults.clear();
    if (kind == JobKind::ResetAdaptation) {
      s.fuelAdaptPct = {0, 0};
      s.idleAdapt = 0;
    }
    if (kind == JobKind::ResetThrottle) s.throttleTrim = 0;
  });
  if (!withOutcome) return;
  uint8_t outcome = fails ? kJobFailed : kJobDone;
  ecu_->Log("<- " + Hex(outcome) + " (job outcome)");
  // Sent directly rather than through Reply, so neither the answer delay nor garbage bytes apply
  // to an outcome.
  Send({outcome}, when);
}

}  // namespace korvex::sim
