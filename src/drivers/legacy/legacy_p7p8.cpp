// P7 and P8: no wake-up, no status, no fault clearing, no CO trim. They differ in the
// engine-speed constant, the entries after id 11 and one output fault name.

#include <array>

#include "drivers/legacy/legacy_decodings.h"
#include "drivers/legacy/legacy_models.h"

namespace korvex {

namespace {

// Every measurement row of OldestRows carries this flag; the UnknownLid and "Unknown" rows added
// behind them do not.
constexpr uint8_t kFills = kRowSpecialFills;

// Shorthand for a row that takes one exchange, as opposed to the two of a U16 row.
constexpr CatalogueRow Byte(const char* key, uint8_t address) {
  return Row(key, address, Width::U8);
}

// Keeps the two temperature rows identical in decoding, unit and diagram scale, so a change here
// reaches both ids on both models.
constexpr CatalogueRow Temperature(const char* key, uint8_t address) {
  return Byte(key, address).Special(TableTemperature).Unit("°C").Graph(1500).Flag(kFills);
}

// Ids 1 to 11, the same for both but for the engine-speed constant.
template <const LegacyScales& S>
constexpr std::array<CatalogueRow, 12> OldestRows() {
  // The empty row at index 0 makes a row's index equal its id, so inserting or moving a row
  // renumbers those after it. Several ids share an address and differ only in decoding: 1 and 2
  // both read 0x01 and 0x02, and 8 and 9 both read 0x09.
  return {{
      {},
      Row("Value_1", 0x01, Width::U16)
          .Special(EngineSpeed<S>)
          .BarFirst(10000, 1, 10000)
          .Graph(10000)
          .Flag(kFills),
      Row("Value_1", 0x01, Width::U16, " #")
          .Special(FilteredSpeed<S>)
          .BarFirst(10000, 1, 10000)
          .Graph(10000)
          .Flag(kFills),
      Row("Value_2", 0x03, Width::U16)
          .Reject(0)
          .Special(InjectionTime<S>)
          .Unit("ms")
          .Graph(1000)
          .Flag(kFills),
      Byte("Value_3", 0x05)
          .Reject(0)
          .Special(Advance<S>)
          .Unit("°")
          .BarFirst(90, 1, 100)
          .Graph(90)
          .Flag(kFills),
      Byte("Value_4", 0x06).Reject(255).Special(AirPressure).Graph(1100).Flag(kFills),
      Temperature("Value_5", 0x07),
      Temperature("Value_6", 0x08),
      Byte("Value_7", 0x09)
          .Special(ThrottleTwoSegment)
          .Unit("°")
          .BarFirst(9000, 100)
          .Graph(100)
          .Flag(kFills),
      Byte("Value_8", 0x09)
          .Special(ThrottleVoltage)
          .Unit("V")
          .BarFirst(5000, 1000)
          .Graph(6)
          .Flag(kFills),
      Byte("Value_9", 0x0A).Special(BatteryVoltage<S>).Unit("V").Graph(16).Flag(kFills),
      Byte("Value_11", 0x0B).Special(SignedByte).Flag(kFills),
  }};
}

// Joins the common rows and a model's own rows at compile time. The caller names the total N, M is
// deduced from the head, and the tail type must hold N - M rows, so a wrong total does not
// compile. With N = 15 and M = 12 the three tail rows become ids 12 to 14.
template <size_t N, size_t M>
constexpr std::array<CatalogueRow, N> Extended(const std::array<CatalogueRow, M>& head,
                                               const std::array<CatalogueRow, N - M>& tail) {
  std::array<CatalogueRow, N> rows{};
  for (size_t i = 0; i < M; ++i) rows[i] = head[i];
  for (size_t i = 0; i < N - M; ++i) rows[M + i] = tail[i];
  return rows;
}

// Address 0x14 is id 12 here but id 14 in the P8 rows, so an id above 11 means nothing without its
// model.
constexpr std::array<CatalogueRow, 13> kP7Rows =
    Extended<13>(OldestRows<kScalesP7>(), std::array<CatalogueRow, 1>{UnknownLid(0x14, Width::U8)});
// The two-byte row at 0x12 is fetched from 0x12 and then 0x13, high byte first: replies 0x01 and
// 0x02 make 0x0102.
constexpr std::array<CatalogueRow, 15> kP8Rows = Extended<15>(
    OldestRows<kScalesP8>(), std::array<CatalogueRow, 3>{UnknownLid(0x0C, Width::U8),
                                                         Row("Unknown", 0x12, Width::U16, " 1213"),
                                                         UnknownLid(0x14, Width::U8).Bits()});

// The catalogue refers to the rows through a span and does not own them, so they must outlive it,
// as the constants above do. GraphZero makes a reset set both graph fields to 0 and not to the "no
// value" mark.
constexpr Catalogue Oldest(std::span<const CatalogueRow> rows) {
  return {rows, 0, FetchLegacyAddress, ResetRule::GraphZero};
}

// The position in the list is the bit number, so the order must follow the register: a reading of
// 0x84 has bits 2 and 7 set and names FaultI_5 and FaultI_1. The " I" endings keep the unnamed
// bits apart on screen.
constexpr LegacyFaultNames kInputNames = {{{"Unknown", " I1"},
                                           {"FaultI_7"},
                                           {"FaultI_5"},
                                           {"Unknown", " I2"},
                                           {"FaultI_4"},
                                           {"Unknown", " I3"},
                                           {"FaultI_2"},
                                           {"FaultI_1"}}};
// Indexed by bit like the input names, with " O" endings so that an unnamed output cannot be
// confused with an unnamed input.
constexpr LegacyFaultNames kP7OutputNames = {{{"FaultF_6"},
                                              {"Unknown", " O1"},
                                              {"FaultF_7"},
                                              {"FaultF_4"},
                                              {"Unknown", " O2"},
                                              {"Unknown", " O3"},
                                              {"FaultF_2"},
                                              {"Unknown", " O4"}}};
// Equal to the P7 list except for bit 7, which has a name of its own here; a change to the other
// seven entries usually concerns both lists.
constexpr LegacyFaultNames kP8OutputNames = {{{"FaultF_6"},
                                              {"Unknown", " O1"},
                                              {"FaultF_7"},
                                              {"FaultF_4"},
                                              {"Unknown", " O2"},
                                              {"Unknown", " O3"},
                                              {"FaultF_2"},
                                              {"FaultO_7"}}};

// Which bit of the detail register qualifies each input fault bit, and how.
constexpr LegacyQualifier Voltage(uint8_t mask) {
  // Both states of the detail bit yield a text, so a qualified fault line always gets an ending:
  // Fault_4 when the bit is set, Fault_3 when it is clear.
  return {mask, " : V ", "Fault_4", " : V ", "Fault_3"};
}
// Same scheme as Voltage, with Fault_7 for a set bit and Fault_8 for a clear one.
constexpr LegacyQualifier Short(uint8_t mask) {
  return {mask, " : ", "Fault_7", " : ", "Fault_8"};
}
// The position is the fault bit and the argument is the mask in the detail register; the two
// orders are unrelated. If fault bit 2 is set and the detail register reads 0x02, the FaultI_5
// line gets " : " and the text of Fault_7; with detail 0x00 it gets Fault_8. Bits 3 and 5 have
// mask 0 and stay without an ending.
constexpr LegacyQualifiers kInputDetails = {
    {Voltage(0x40), Voltage(0x20), Short(0x02), {}, Short(0x04), {}, Short(0x80), Short(0x08)}};

// Given to the fault group and not to a single register, so it costs one exchange per reading of
// the faults, even when no fault bit is set.
constexpr uint8_t kDetailRegister = 0x11;

// The 0 in third place means no detail register of its own: the input lines take their details
// from the group's shared one. The output register has no qualifiers, so its lines are bare names.
constexpr LegacyFaultRegister kP7Registers[] = {{0x0F, &kInputNames, 0, &kInputDetails},
                                                {0x10, &kP7OutputNames}};
// Differs from the P7 registers only in the names of the output bits; addresses and input details
// are the same.
constexpr LegacyFaultRegister kP8Registers[] = {{0x0F, &kInputNames, 0, &kInputDetails},
                                                {0x10, &kP8OutputNames}};
// Current faults only; the one detail register is read after both registers.
constexpr LegacyFaultGroup kP7Faults[] = {{false, kP7Registers, kDetailRegister}};
constexpr LegacyFaultGroup kP8Faults[] = {{false, kP8Registers, kDetailRegister}};

// The variants mask is left at 0, which lists the actuators for every variant. The codes do not
// follow the order of the rows.
constexpr LegacyActuatorRow kActuators[] = {
    {{"View_42"}, 0x80},
    {{"View_62"}, 0x82},
    {{"View_63"}, 0x81},
};

// P7's replies only prove that the ECU answers.
constexpr LegacyIdentRule kP7Ident{0x36, 0x3E, IdentReply::Hidden, {0, 0}, 0, false};
// Ten addresses, with points after the fifth and the eighth and a line feed after the tenth.
// Replies 1 to 9 and then 0 become "12345.678.90" and a line feed.
constexpr LegacyIdentRule kP8Ident{0x36, 0x3F, IdentReply::DigitOrChar, {0x3A, 0x3D}, 0x3F, false};

// Fills only what these two models have. The fields left at their defaults mean absence: no status
// style, and id, job or command 0 for engine temperature, fault clearing and CO trim, which leaves
// those slots out. Rows and faults are kept as spans, so the arrays passed in need static
// lifetime.
LegacyDriverRow OldestDriver(const char* code, const LegacyLinkProfile& link,
                             std::span<const CatalogueRow> rows,
                             std::span<const LegacyFaultGroup> faults,
                             const LegacyIdentRule& identification) {
  LegacyDriverRow row;
  row.code = code;
  row.link = link;
  row.catalogue = Oldest(rows);
  row.faults = faults;
  row.actuators = kActuators;
  row.identification = identification;
  // LegacyCommand then sends the actuator code alone, without 0xAA before it.
  row.commandPrefix = false;
  return row;
}

}  // namespace

// Both answer at 7812 baud from the start; P7 has its waiting input dropped first and takes
// longer between exchanges.
constexpr LegacyLinkProfile kP7Link{
    "P7", LegacyWakeUp::WakeNone, true, {.replyTimeoutMs = 500, .pauseAfterExchangeMs = 50}};
constexpr LegacyLinkProfile kP8Link{"P8", LegacyWakeUp::WakeNone, false, {.replyTimeoutMs = 1000}};

// The header's extern declaration gives these const objects external linkage, which the model
// table needs. They are filled by an ordinary function call, possibly only at program start, so
// initialisers of statics in other files may take their address but must not read their fields.
const LegacyDriverRow kP7Driver = OldestDriver("P7", kP7Link, kP7Rows, kP7Faults, kP7Ident);
const LegacyDriverRow kP8Driver = OldestDriver("P8", kP8Link, kP8Rows, kP8Faults, kP8Ident);

}  // namespace korvex
