/*
 * Answers KWP2000 requests from the state of a simulated engine. Handle gets a request without its
 * framing, finds the handler by the first byte and returns a positive or negative payload for the
 * wire side to send. Handlers work from one reading of the engine state per request and write to
 * the engine through Change, while the model's tables decide which identifiers, outputs and
 * routines exist. P3min and the progress of polled routines carry over from one request to the
 * next. Ending a session is only signalled in the answer; the caller carries it out.
 */
#include "sim/kwp_services.h"

#include <algorithm>
#include <iterator>

#include "sim/kwp_model.h"
#include "sim/virtual_ecu.h"

namespace korvex::sim {

namespace {

// Added to the service identifier in a positive answer: a request 0x21 is answered with 0x61.
constexpr uint8_t kPositive = 0x40;
constexpr uint8_t kNegative = 0x7F;

// Control parameters of InputOutputControlByLocalIdentifier.
constexpr uint8_t kReturnControl = 0x00;
constexpr uint8_t kResetToDefault = 0x04;
constexpr uint8_t kFreezeCurrentState = 0x05;
constexpr uint8_t kShortTermAdjustment = 0x07;

constexpr uint8_t kCoTrimOutput = 0x15;
constexpr uint8_t kServiceResetOutput = 0x20;
constexpr uint8_t kAdaptationOutput = 0x7E;

constexpr uint8_t kTractionControlRoutine = 0x28;
constexpr uint8_t kQuickShiftRoutine = 0x29;

constexpr uint8_t kStatusBlockLid = 0xA6;
constexpr uint8_t kIdentificationLid = 0xB0;
constexpr uint8_t kIdentificationOption = 0x80;

// Timing parameters in the units of the standard: P2min, P3min and P4min in 0.5 ms, P2max in
// 25 ms, P3max in 250 ms.
constexpr uint8_t kTimingLimits[] = {0x00, 0x01, 0x00, 0x14, 0x00};
constexpr uint8_t kDefaultP2Min = 50;   // 25 ms
constexpr uint8_t kDefaultP2Max = 2;    // 50 ms
constexpr uint8_t kDefaultP3Min = 110;  // 55 ms
constexpr uint8_t kDefaultP3Max = 20;   // 5000 ms
constexpr uint8_t kDefaultP4Min = 10;   // 5 ms

constexpr uint16_t kAllGroups = 0xFF00;
constexpr uint16_t kStoredDataGroup = 0xFF24;

// The data comes by value, so putting the service byte in front does not touch the caller's
// vector.
KwpAnswer Positive(uint8_t service, std::vector<uint8_t> data = {}) {
  data.insert(data.begin(), static_cast<uint8_t>(service + kPositive));
  return {true, std::move(data), false};
}

// The payload has three bytes: 7F, the refused service and the reason. The session stays open
// after a refusal.
KwpAnswer Negative(uint8_t service, uint8_t code) {
  return {true, {kNegative, service, code}, false};
}

struct FaultCode {
  FaultSource source;
  uint16_t code;
};

// The four hex digits are those of the standard trouble code, 0x0120 being P0120. A source needs a
// row here, or EncodeFault reports it with code 0.
const FaultCode kFaultCodes[] = {
    {FaultSource::ThrottleSensor, 0x0120},
    {FaultSource::MapSensor, 0x0105},
    {FaultSource::AirTempSensor, 0x0110},
    {FaultSource::EngineTempSensor, 0x0115},
    {FaultSource::LambdaSensor, 0x0130},
    {FaultSource::LambdaHeater, 0x0135},
    {FaultSource::BatteryVoltage, 0x0560},
    {FaultSource::InjectorLeft, 0x0201},
    {FaultSource::InjectorRight, 0x0202},
    {FaultSource::CoilLeft, 0x0351},
    {FaultSource::CoilRight, 0x0352},
    {FaultSource::FuelPumpRelay, 0x0230},
    {FaultSource::MainRelay, 0x0687},
    {FaultSource::RpmSensor, 0x0336},
    {FaultSource::Eeprom, 0x0601},
    {FaultSource::Ram, 0x0604},
    {FaultSource::Rom, 0x0605},
    {FaultSource::Cpu, 0x0606},
    {FaultSource::AutoCalibration, 0x0162},
};

// The symptoms use only the low four bits, which leaves bits 5 and 6 free for the state
// EncodeFault adds.
uint8_t SymptomBits(Symptom symptom) {
  switch (symptom) {
    case Symptom::None:
      return 0;
    case Symptom::High:
      return 0x01;
    case Symptom::Low:
      return 0x02;
    case Symptom::NoSignal:
      return 0x04;
    case Symptom::Invalid:
      return 0x08;
  }
  return 0;
}

bool Has(const std::vector<uint8_t>& list, uint8_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Returns a pointer into the model's own table, or null when the model lacks the routine; callers
// turn null into request out of range.
const RoutineRow* FindRoutine(const KwpModel& model, uint8_t lid) {
  auto it = std::find_if(model.routines.begin(), model.routines.end(),
                         [lid](const RoutineRow& r) { return r.lid == lid; });
  return it == model.routines.end() ? nullptr : &*it;
}

// Both bounds are inclusive. Longer text is cut and shorter text padded with zeros: "AB" in field
// 36 to 41 gives the two letters and four zero bytes. A field reaching past the end of the buffer
// is clipped.
void PutText(std::vector<uint8_t>& out, const std::string& text, IdentField field) {
  for (int i = field.first; i <= field.last && i < static_cast<int>(out.size()); ++i) {
    size_t k = static_cast<size_t>(i - field.first);
    out[static_cast<size_t>(i)] = k < text.size() ? static_cast<uint8_t>(text[k]) : 0x00;
  }
}

}  // namespace

TroubleCode EncodeFault(const Fault& fault) {
  uint16_t code = 0;
  for (const FaultCode& f : kFaultCodes) {
    if (f.source == fault.source) code = f.code;
  }
  // Bit 6: present now; bit 5: remembered only.
  auto status = static_cast<uint8_t>((fault.current ? 0x40 : 0x20) | SymptomBits(fault.symptom));
  return {code, status};
}

// Handle searches this table, so a new service needs both its handler and a row here; without the
// row it is answered as not supported.
const KwpServices::Service KwpServices::kServices[] = {
    {0x81, &KwpServices::StartCommunication},
    {0x82, &KwpServices::StopCommunication},
    {0x83, &KwpServices::AccessTimingParameters},
    {0x10, &KwpServices::StartDiagnosticSession},
    {0x3E, &KwpServices::TesterPresent},
    {0x1A, &KwpServices::ReadEcuIdentification},
    {0x21, &KwpServices::ReadDataByLocalId},
    {0x18, &KwpServices::ReadTroubleCodes},
    {0x14, &KwpServices::ClearDiagnosticInformation},
    {0x30, &KwpServices::InputOutputControl},
    {0x31, &KwpServices::StartRoutine},
    {0x33, &KwpServices::RoutineResults},
};

// Dereferences ecu.kwp(), so the ECU must have a KWP model before this object is built.
KwpServices::KwpServices(VirtualEcu& ecu)
    : ecu_(ecu), model_(*ecu.kwp()), p3MinHalfMs_(kDefaultP3Min) {}

// Runs at each wake-up and when a tester asks for the defaults, so a changed P3min does not
// outlive its session.
void KwpServices::ResetTiming() {
  p3MinHalfMs_ = kDefaultP3Min;
}

KwpAnswer KwpServices::Handle(std::span<const uint8_t> request, Engine::Clock::time_point now) {
  // With no service byte there is nothing to refuse by name, so the result is no answer at all.
  if (request.empty()) return {false, {}, false};
  uint8_t sid = request[0];
  EcuKnobs knobs = ecu_.knobs();
  // The forced refusal comes before the table search. It therefore also hits services the ECU does
  // not know and, with kAnyService, StartCommunication itself.
  if (knobs.negativeService == sid || knobs.negativeService == kAnyService) {
    return Negative(sid, knobs.negativeCode);
  }
  for (const Service& service : kServices) {
    if (service.id == sid) return (this->*service.handler)(request, ecu_.engine().Read(now));
  }
  return Negative(sid, kServiceNotSupported);
}

// Reports the same key bytes as the 5-baud answer, including the optional third, so both ways of
// waking describe the link alike.
KwpAnswer KwpServices::StartCommunication(Request r, const EngineState&) {
  std::vector<uint8_t> keys = {kKeyByte1, kKeyByte2};
  if (ecu_.knobs().threeKeyBytes) keys.push_back(kKeyByte3);
  return Positive(r[0], keys);
}

KwpAnswer KwpServices::StopCommunication(Request r, const EngineState&) {
  KwpAnswer a = Positive(r[0]);
  // The peer queues the positive answer first and goes to sleep afterwards.
  a.endSession = true;
  return a;
}

// The second byte selects what to do: 0 reads the limits, 1 restores the defaults, 2 reads the
// current values and 3 sets new ones.
KwpAnswer KwpServices::AccessTimingParameters(Request r, const EngineState&) {
  if (r.size() < 2) return Negative(r[0], kInvalidFormat);
  uint8_t tpi = r[1];
  // Of the values a tester may set, this ECU keeps only P3min; it reports the others as its
  // defaults.
  switch (tpi) {
    case 0x00: {
      std::vector<uint8_t> data = {tpi};
      data.insert(data.end(), std::begin(kTimingLimits), std::end(kTimingLimits));
      return Positive(r[0], data);
    }
    case 0x01:
      ResetTiming();
      return Positive(r[0], {tpi});
    case 0x02:
      return Positive(r[0], {tpi, kDefaultP2Min, kDefaultP2Max, static_cast<uint8_t>(p3MinHalfMs_),
                             kDefaultP3Max, kDefaultP4Min});
    case 0x03:
      if (r.size() != 7) return Negative(r[0], kInvalidFormat);
      // The seven bytes are service, selector, P2min, P2max, P3min, P3max and P4min, so P3min is
      // at index 4. A value of 20 means 10 ms. The other four are accepted without effect.
      p3MinHalfMs_ = r[4];
      return Positive(r[0], {tpi});
    default:
      return Negative(r[0], kInvalidFormat);
  }
}

KwpAnswer KwpServices::StartDiagnosticSession(Request r, const EngineState&) {
  if (r.size() != 2 || r[1] != 0x81) return Negative(r[0], kInvalidFormat);
  return Positive(r[0], {r[1]});
}

// Changes nothing in the engine. Its use lies in the answer, whose end restarts the P3max limit in
// the peer.
KwpAnswer KwpServices::TesterPresent(Request r, const EngineState&) {
  return Positive(r[0]);
}

// Builds a zeroed block of the layout's length and writes the parts over it. Both ways of reading
// the identification use it and differ only in the echoed byte.
std::vector<uint8_t> KwpServices::Identification(uint8_t echo, const EngineState& s) const {
  const IdentLayout& layout = model_.ident;
  std::vector<uint8_t> data(static_cast<size_t>(layout.length), 0x00);
  // The field positions of the layout count from this byte, so index 1 is the first place for
  // text.
  data[0] = echo;
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    // A field the engine has no text for is written as empty text and thus stays zero.
    PutText(data, i < s.identFields.size() ? s.identFields[i] : std::string(), layout.fields[i]);
  }
  if (layout.versionAt >= 0) {
    std::copy(s.swVersion.begin(), s.swVersion.end(), data.begin() + layout.versionAt);
  }
  int wanted = ecu_.knobs().identificationLength;
  // The forced length is applied last, so the parts above are written at their normal positions
  // first. A smaller number cuts the end off, a larger one adds zeros, and a negative one keeps
  // the layout's length.
  if (wanted >= 0) data.resize(static_cast<size_t>(wanted), 0x00);
  return data;
}

KwpAnswer KwpServices::ReadEcuIdentification(Request r, const EngineState& s) {
  // Models that identify themselves through local identifier 0xB0 do not have this service, so the
  // refusal comes before the format check.
  if (model_.ident.viaLocalId) return Negative(r[0], kServiceNotSupported);
  if (r.size() != 2 || r[1] != kIdentificationOption) return Negative(r[0], kInvalidFormat);
  return Positive(r[0], Identification(r[1], s));
}

// Tries the identification, then the status block, then the table. The first two apply only to
// models that have them; elsewhere 0xB0 and 0xA6 are looked up like other identifiers.
KwpAnswer KwpServices::ReadDataByLocalId(Request r, const EngineState& s) {
  if (r.size() != 2) return Negative(r[0], kInvalidFormat);
  uint8_t lid = r[1];
  if (lid == kIdentificationLid && model_.ident.viaLocalId) {
    return Positive(r[0], Identification(lid, s));
  }
  std::vector<uint8_t> data = {lid};
  // The rows are joined in list order behind the identifier, so their order in the model fixes the
  // byte positions the tester reads.
  if (lid == kStatusBlockLid && !model_.statusBlock.empty()) {
    for (const LidRow& byte : model_.statusBlock) {
      auto encoded = EncodeRow(byte, s);
      data.insert(data.end(), encoded.begin(), encoded.end());
    }
    return Positive(r[0], data);
  }
  const LidRow* row = FindLid(model_, lid);
  if (!row) return Negative(r[0], kRequestOutOfRange);
  auto encoded = EncodeRow(*row, s);
  data.insert(data.end(), encoded.begin(), encoded.end());
  return Positive(r[0], data);
}

KwpAnswer KwpServices::ReadTroubleCodes(Request r, const EngineState& s) {
  if (r.size() != 4) return Negative(r[0], kInvalidFormat);
  // Room for 42 codes in one frame, as many as a tester can take.
  size_t count = std::min<size_t>(s.faults.size(), 42);
  // The count comes first and is the limited one, so it matches the codes that follow. With 42
  // codes the payload is 1 + 1 + 42 * 3 = 128 bytes.
  std::vector<uint8_t> data = {static_cast<uint8_t>(count)};
  for (size_t i = 0; i < count; ++i) {
    TroubleCode t = EncodeFault(s.faults[i]);
    // Each fault takes three bytes, high byte of the code first: code 0x0120 with status 0x41 is
    // sent as 01 20 41.
    data.insert(data.end(),
                {static_cast<uint8_t>(t.code >> 8), static_cast<uint8_t>(t.code), t.status});
  }
  return Positive(r[0], data);
}

KwpAnswer KwpServices::ClearDiagnosticInformation(Request r, const EngineState&) {
  if (r.size() != 3) return Negative(r[0], kInvalidFormat);
  // The group arrives high byte first, so 14 FF 00 selects 0xFF00.
  auto group = static_cast<uint16_t>(r[1] << 8 | r[2]);
  if (group == kAllGroups) {
    ecu_.engine().Change([](EngineState& e) { e.faults.clear(); });
  } else if (group == kStoredDataGroup && model_.storedData) {
    ecu_.engine().Change([](EngineState& e) { e.storedData.clear(); });
  } else {
    // Also reached by group 0xFF24 on a model without stored data.
    return Negative(r[0], kRequestOutOfRange);
  }
  return Positive(r[0], {r[1], r[2]});
}

// Checks the output against the model first, then handles the three special outputs, each with its
// own accepted controls. What remains is a plain on and off switch. A positive answer repeats
// everything after the service byte.
KwpAnswer KwpServices::InputOutputControl(Request r, const EngineState&) {
  if (r.size() < 3) return Negative(r[0], kInvalidFormat);
  uint8_t lid = r[1];
  uint8_t control = r[2];
  if (!Has(model_.outputs, lid)) return Negative(r[0], kRequestOutOfRange);
  std::vector<uint8_t> echo(r.begin() + 1, r.end());
  Engine& engine = ecu_.engine();
  if (lid == kCoTrimOutput) {
    // The CO trim is the only output that needs a value, hence the fourth byte.
    if (r.size() != 4 || (control != kFreezeCurrentState && control != kShortTermAdjustment)) {
      return Negative(r[0], kInvalidFormat);
    }
    // The byte is taken as signed, so 0xF6 sets a trim of -10.
    engine.Change([&](EngineState& e) { e.coTrim = static_cast<int8_t>(r[3]); });
    return Positive(r[0], echo);
  }
  // From here on there is no value byte, so a longer request is refused.
  if (r.size() != 3) return Negative(r[0], kInvalidFormat);
  if (lid == kAdaptationOutput) {
    if (control != kResetToDefault) return Negative(r[0], kInvalidFormat);
    // Clears both fuel adaptations, the idle adaptation and the throttle trim in one change.
    // throttleLearned is not touched.
    engine.Change([](EngineState& e) {
      e.fuelAdaptPct = {0, 0};
      e.idleAdapt = 0;
      e.throttleTrim = 0;
    });
    return Positive(r[0], echo);
  }
  if (lid == kServiceResetOutput) {
    if (control != kShortTermAdjustment) return Negative(r[0], kInvalidFormat);
    engine.Change([](EngineState& e) { ++e.serviceResets; });
    return Positive(r[0], echo);
  }
  if (control != kShortTermAdjustment && control != kReturnControl) {
    return Negative(r[0], kInvalidFormat);
  }
  // 0x07 switches the output on and 0x00 gives it back, which is stored as off.
  engine.Change([&](EngineState& e) { e.outputOn[lid] = control == kShortTermAdjustment; });
  return Positive(r[0], echo);
}

// The kind of the routine in the model's table decides both the accepted length and the effect.
// Only the Switch kind takes parameters.
KwpAnswer KwpServices::StartRoutine(Request r, const EngineState& s) {
  if (r.size() < 2) return Negative(r[0], kInvalidFormat);
  uint8_t lid = r[1];
  const RoutineRow* routine = FindRoutine(model_, lid);
  if (!routine) return Negative(r[0], kRequestOutOfRange);
  Engine& engine = ecu_.engine();
  bool plain = r.size() == 2;
  switch (routine->kind) {
    case RoutineKind::Instant:
      if (!plain) return Negative(r[0], kInvalidFormat);
      // Applies to each Instant routine, so 0x21 and, on the 7SM, 0x25 have the same effect.
      engine.Change([](EngineState& e) { e.throttleLearned = true; });
      return Positive(r[0], {lid});
    case RoutineKind::Polled:
      if (!plain) return Negative(r[0], kInvalidFormat);
      // Starting the routine again while it is being polled sets the count back to zero.
      pollsDone_[lid] = 0;
      return Positive(r[0], {lid});
    case RoutineKind::StoredData:
      if (!plain) return Negative(r[0], kInvalidFormat);
      // The second byte is the number of stored blocks, which tells the tester how far the block
      // numbers for RoutineResults go.
      return Positive(r[0], {lid, static_cast<uint8_t>(s.storedData.size())});
    case RoutineKind::Switch:
      // 28: three traction-control settings after a count byte; 29: the quick shifter.
      if (lid == kTractionControlRoutine && r.size() == 6 && r[2] == 3) {
        engine.Change([&](EngineState& e) { std::copy(r.begin() + 3, r.end(), e.aprcMode); });
      } else if (lid == kQuickShiftRoutine && r.size() == 3) {
        // Only 0xAA switches the quick shifter on; other values switch it off.
        engine.Change([&](EngineState& e) { e.quickShift = r[2] == 0xAA; });
      } else {
        return Negative(r[0], kInvalidFormat);
      }
      return Positive(r[0], {lid});
    case RoutineKind::Counter: {
      if (!plain) return Negative(r[0], kInvalidFormat);
      int resets = 0;
      // resets is captured by reference and read after the call, so this depends on Change running
      // the function before it returns.
      engine.Change([&](EngineState& e) {
        e.trackPartialM = 0;
        resets = ++e.trackResets;
      });
      // Only the low byte of the counter is reported: 300 resets would show as 44.
      return Positive(r[0], {lid, static_cast<uint8_t>(resets)});
    }
  }
  return Negative(r[0], kRequestOutOfRange);
}

KwpAnswer KwpServices::RoutineResults(Request r, const EngineState& s) {
  if (r.size() < 2) return Negative(r[0], kInvalidFormat);
  uint8_t lid = r[1];
  const RoutineRow* routine = FindRoutine(model_, lid);
  if (!routine) return Negative(r[0], kRequestOutOfRange);
  if (routine->kind == RoutineKind::StoredData) {
    // Blocks are numbered from 1, so with three stored blocks 1 to 3 are valid and 0 is refused.
    // With none stored, every number is out of range. The subtraction below relies on this check.
    if (r.size() != 3 || r[2] < 1 || r[2] > s.storedData.size()) {
      return Negative(r[0], kRequestOutOfRange);
    }
    std::vector<uint8_t> data = {lid, r[2]};
    const auto& block = s.storedData[r[2] - 1u];
    data.insert(data.end(), block.begin(), block.end());
    return Positive(r[0], data);
  }
  if (r.size() != 2) return Negative(r[0], kInvalidFormat);
  if (routine->kind == RoutineKind::Polled) {
    auto running = pollsDone_.find(lid);
    // No entry means the routine was not started, or its result has already been fetched.
    if (running == pollsDone_.end()) return Negative(r[0], kConditionsNotCorrect);
    // The poll is counted before the comparison. With routinePolls at 3 the first two polls are
    // answered busy and the third succeeds; with 0 or 1 the first one succeeds.
    if (++running->second < ecu_.knobs().routinePolls) return Negative(r[0], kBusyRepeatRequest);
    // The result can be fetched once; the routine has to be started again before the next poll.
    pollsDone_.erase(running);
  }
  // Instant, Switch and Counter routines get here directly and report 0x00 whether or not they
  // were started before.
  return Positive(r[0], {lid, 0x00});
}

}  // namespace korvex::sim
