/*
 * Creates a virtual ECU from a model and variant code, gives it made-up identification fields and
 * picks the peer that speaks its protocol. Whether kwp_ is set decides both the fields and the
 * peer. The knobs, the answer count, the line memory, the trace and the replay share mutex_, and
 * their getters return copies, so a caller works on a snapshot.
 */
#include "sim/virtual_ecu.h"

#include <cstdio>

#include "sim/kwp_model.h"
#include "sim/kwp_peer.h"
#include "sim/legacy_model.h"
#include "sim/legacy_peer.h"

namespace korvex::sim {

namespace {

std::string Cut(std::string text, size_t n) {
  if (text.size() > n) text.resize(n);
  return text;
}

std::vector<std::string> KwpIdentFields(const std::string& code, const std::string& variant) {
  // "5AM" with "PF3C" gives "IAW5AMPF3C", "HW 5AM.01" and "SW PF3C.17", the last just filling its
  // 10 characters. Without a variant the software field falls back to the model code: "SW 5AM.17".
  return {Cut("IAW" + code + variant, 11),
          Cut("HW " + code + ".01", 11),
          Cut("SW " + (variant.empty() ? code : variant) + ".17", 10),
          "240315",
          "0012345678",
          "V2.1.0"};
}

// Digit characters are sent as their digit values by the ECUs that show them so.
std::vector<std::string> LegacyIdentFields(const std::string& code, const std::string& variant) {
  // Padding before the cut makes the tail exactly 8 characters: "15P" and "PF1C" give "15PPF1C"
  // and one space, so the whole field has 18.
  std::string tail = Cut(code + variant + "        ", 8);
  if (code == "P7") return {"478000503"};
  if (code == "P8") return {"0047800503"};
  if ((code == "15P" || code == "15RC") && variant == "PF1C") return {"CB0112345B" + tail};
  return {"4800124502" + tail};
}

}  // namespace

VirtualEcu::VirtualEcu(std::string modelCode, std::string variantCode, const KwpModel* kwp,
                       const LegacyModel* legacy)
    : modelCode_(std::move(modelCode)),
      variantCode_(std::move(variantCode)),
      kwp_(kwp),
      legacy_(legacy) {
  auto fields =
      kwp_ ? KwpIdentFields(modelCode_, variantCode_) : LegacyIdentFields(modelCode_, variantCode_);
  engine_.Change([&](EngineState& s) { s.identFields = fields; });
}

EcuKnobs VirtualEcu::knobs() const {
  std::lock_guard lock(mutex_);
  return knobs_;
}

void VirtualEcu::SetKnobs(const EcuKnobs& knobs) {
  {
    // The lock ends with this block, so mutex_ is not held while the engine is changed below.
    std::lock_guard lock(mutex_);
    knobs_ = knobs;
    answered_ = 0;
  }
  if (knobs.controlCharsInIdentification) {
    // Sets the terminal's title to "KVX" and rubs out a character, if shown unfiltered. Once
    // put in, it stays for the life of this ECU.
    static const std::string kHostile = "\x1B]0;KVX\x07\x7F";
    engine_.Change([](EngineState& s) {
      // The prefix is looked for at position 0 only, and its presence keeps a second SetKnobs from
      // adding it again.
      if (!s.identFields.empty() && s.identFields[0].rfind(kHostile, 0) != 0) {
        s.identFields[0] = kHostile + s.identFields[0];
      }
    });
  }
}

// With a limit of 2 the first two calls return true and later ones false until OnWakeUp or
// SetKnobs resets the count. A limit of 0 refuses the first request, a negative one sets no limit.
// Refused requests are not counted.
bool VirtualEcu::MayAnswer() {
  std::lock_guard lock(mutex_);
  if (knobs_.silent) return false;
  if (knobs_.silentAfterRequests >= 0 && answered_ >= knobs_.silentAfterRequests) return false;
  ++answered_;
  return true;
}

void VirtualEcu::OnWakeUp() {
  std::lock_guard lock(mutex_);
  answered_ = 0;
}

VirtualEcu::LineMemory VirtualEcu::line() const {
  std::lock_guard lock(mutex_);
  return line_;
}

void VirtualEcu::SetLine(LineMemory line) {
  std::lock_guard lock(mutex_);
  line_ = line;
}

void VirtualEcu::SetTrace(Trace trace) {
  std::lock_guard lock(mutex_);
  trace_ = std::move(trace);
}

void VirtualEcu::Log(const std::string& line) const {
  // The trace is called on a copy, outside the lock, so it may call back into this ECU without a
  // deadlock.
  Trace trace;
  {
    std::lock_guard lock(mutex_);
    trace = trace_;
  }
  if (trace) trace(line);
}

void VirtualEcu::SetReplay(std::shared_ptr<Replay> replay) {
  std::lock_guard lock(mutex_);
  replay_ = std::move(replay);
}

std::shared_ptr<Replay> VirtualEcu::replay() const {
  std::lock_guard lock(mutex_);
  return replay_;
}

std::shared_ptr<VirtualEcu> MakeVirtualEcu(std::string_view modelCode,
                                           std::string_view variantCode) {
  const KwpModel* kwp = FindKwpModel(modelCode);
  // A KWP2000 model takes precedence; the legacy table is searched only when none was found.
  const LegacyModel* legacy = kwp ? nullptr : FindLegacyModel(modelCode, variantCode);
  if (!kwp && !legacy) return nullptr;
  return std::make_shared<VirtualEcu>(std::string(modelCode), std::string(variantCode), kwp,
                                      legacy);
}

std::unique_ptr<KLinePeer> MakePeer(std::shared_ptr<VirtualEcu> ecu, PeerOptions options) {
  if (!ecu) return nullptr;
  if (ecu->kwp()) return std::make_unique<KwpPeer>(std::move(ecu), options);
  return std::make_unique<LegacyPeer>(std::move(ecu), options);
}

}  // namespace korvex::sim
