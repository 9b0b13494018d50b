/*
 * Turns an engine state into the single byte that a legacy ECU model answers at an address.
 * FindAddress finds the row in the model's table, then EncodeAddress reads the row's quantity
 * through Value and lets the row's encoding choose a scaling, the sensor table, a fault register
 * or an identification character. The functions keep no state of their own, so the byte depends
 * only on the model, the row and the engine state passed in.
 */
#include "sim/legacy_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace korvex::sim {

namespace {

uint8_t ClampByte(double v) {
  // Rounding comes before clamping, so a result outside the byte saturates instead of wrapping:
  // 300.4 gives 255 and -3 gives 0.
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// The temperature sensor table of the oldest ECUs: tenths of a degree for the bytes 32..220.
constexpr int16_t kNtcTable[] = {
    1250, 1221, 1192, 1163, 1134, 1105, 1076, 1047, 1018, 989,  960,  931,  902,  873,  844,  815,
    786,  774,  762,  750,  738,  725,  713,  701,  689,  677,  665,  653,  641,  628,  616,  604,
    592,  585,  577,  570,  563,  555,  548,  541,  534,  526,  519,  512,  504,  497,  490,  482,
    475,  469,  463,  457,  451,  445,  439,  433,  427,  421,  415,  409,  403,  397,  391,  385,
    379,  374,  369,  363,  358,  353,  348,  342,  337,  332,  327,  321,  316,  311,  306,  300,
    295,  290,  286,  281,  276,  272,  267,  262,  258,  253,  248,  243,  239,  234,  229,  225,
    220,  215,  210,  205,  200,  195,  190,  185,  180,  175,  170,  165,  160,  155,  150,  145,
    140,  135,  130,  125,  121,  116,  111,  106,  101,  96,   91,   86,   82,   77,   72,   67,
    62,   57,   52,   47,   42,   37,   32,   27,   22,   17,   12,   7,    2,    -3,   -8,   -13,
    -18,  -24,  -31,  -37,  -43,  -49,  -56,  -62,  -68,  -74,  -81,  -87,  -93,  -99,  -106, -112,
    -118, -129, -139, -150, -160, -171, -181, -192, -203, -213, -224, -234, -245, -255, -266, -276,
    -287, -303, -320, -336, -353, -369, -386, -402, -419, -435, -451, -468, -484};
constexpr int kNtcFirstByte = 32;
static_assert(std::size(kNtcTable) == 220 - 32 + 1);

// The throttle sensor byte: a shallow slope up to byte 170, a steep one above.
uint8_t TwoSegmentByte(double degrees) {
  // The two lines meet near 30 degrees. For example 0 degrees gives 1.41 / 0.1848 = 7.6, so byte
  // 8, and 90 degrees gives 180 / 0.7058, so byte 255.
  if (degrees < 30.35) return ClampByte((degrees + 1.41) / 0.1848);
  return ClampByte((degrees + 90) / 0.7058);
}

uint8_t NtcByte(double celsius) {
  int tenths = static_cast<int>(std::lround(celsius * 10));
  // The table falls as the byte rises, and on a tie the first entry wins, which is the lower byte.
  // 20.0 degrees becomes 200 tenths, found at index 100, so byte 132. Temperatures beyond the ends
  // stick to bytes 32 and 220.
  auto nearest = std::min_element(
      std::begin(kNtcTable), std::end(kNtcTable),
      [tenths](int16_t x, int16_t y) { return std::abs(x - tenths) < std::abs(y - tenths); });
  return static_cast<uint8_t>(kNtcFirstByte + (nearest - std::begin(kNtcTable)));
}

// Two-byte values stay clear of 0xFFFF, which the ECU uses for "no value".
uint16_t ClampWord(double v) {
  return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 0xFFFEL));
}

// Tells whether a fault's symptom sets the detail bit of a fault bit. A symptom other than High or
// Low leaves it clear, so the detail byte alone can't tell "too low" from "no qualifier".
bool DetailSet(const LegacyModel& model, FaultKind kind, int bit, Symptom symptom) {
  const DetailRule& rule = kind == FaultKind::Input ? model.inputDetail : model.outputDetail;
  bool setMeansHigh = (rule.setMeansHigh >> bit) & 1;
  if (symptom == Symptom::High) return setMeansHigh;
  if (symptom == Symptom::Low) return !setMeansHigh;
  return false;
}

uint8_t FaultBits(const LegacyModel& model, int reg, const EngineState& s, bool detail) {
  // Undoes Register(): 3 splits into kind 1 (Output) and stored.
  auto kind = static_cast<FaultKind>(reg / 2);
  bool stored = reg % 2 == 1;
  const DetailRule& rule = kind == FaultKind::Input ? model.inputDetail : model.outputDetail;
  uint8_t out = 0;
  for (const Fault& f : s.faults) {
    // A fault shows in one register only: the current one while it is current, the stored one
    // afterwards.
    if (f.current == stored) continue;
    for (const FaultBit& fb : model.faultBits) {
      if (fb.source != f.source || fb.kind != kind) continue;
      if (!detail) {
        out |= static_cast<uint8_t>(1 << fb.bit);
      } else if (kind != FaultKind::Function && DetailSet(model, kind, fb.bit, f.symptom)) {
        // A zero mask adds nothing, so that fault bit stays unqualified.
        out |= rule.mask[static_cast<size_t>(fb.bit)];
      }
    }
  }
  return out;
}

}  // namespace

const AddressRow* FindAddress(const LegacyModel& model, uint8_t address) {
  // The first row with the address wins, and the pointer is valid only while the model's row
  // vector is unchanged.
  auto it = std::find_if(model.addresses.begin(), model.addresses.end(),
                         [address](const AddressRow& r) { return r.address == address; });
  return it == model.addresses.end() ? nullptr : &*it;
}

uint8_t EncodeAddress(const LegacyModel& model, const AddressRow& row, const EngineState& s) {
  double v = Value(row.q, s);
  switch (row.encoding) {
    case Encoding::Linear:
      return ClampByte(v * row.a + row.b);
    case Encoding::PeriodHigh:
    case Encoding::PeriodLow: {
      // The guard avoids dividing by a standing engine's zero. With a = 15000000, 3000 rpm gives
      // 5000 = 0x1388, answered as 0x13 and 0x88.
      uint16_t period = v > 0 ? ClampWord(row.a / v) : 0;
      return static_cast<uint8_t>(row.encoding == Encoding::PeriodHigh ? period >> 8 : period);
    }
    case Encoding::WordHigh:
    case Encoding::WordLow: {
      uint16_t word = ClampWord(v * row.a + row.b);
      return static_cast<uint8_t>(row.encoding == Encoding::WordHigh ? word >> 8 : word);
    }
    case Encoding::NtcTable:
      return NtcByte(v);
    case Encoding::TwoSegment:
      return TwoSegmentByte(v);
    case Encoding::FaultRegister:
      return FaultBits(model, row.arg, s, false);
    case Encoding::FaultDetail:
      return FaultBits(model, row.arg, s, true);
    case Encoding::Identification: {
      const std::string text = s.identFields.empty() ? std::string() : s.identFields[0];
      auto at = static_cast<size_t>(row.arg);
      // Positions past the end of the text answer as spaces, so a short or absent identification
      // still fills its addresses.
      char c = at < text.size() ? text[at] : ' ';
      if (model.digitsAsValues && c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
      return static_cast<uint8_t>(c);
    }
  }
  return 0;
}

}  // namespace korvex::sim
