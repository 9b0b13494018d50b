// 16M: the 15M's numbering and status with decodings of its own, detail registers that
// qualify every fault, and no CO trim. A read leaves the diagram position as it was.

#include "drivers/legacy/legacy_decodings.h"
#include "drivers/legacy/legacy_models.h"

namespace korvex {

namespace {

constexpr uint8_t kFills = kRowSpecialFills;

constexpr CatalogueRow Byte(const char* key, uint8_t address, const char* suffix = "") {
  return Row(key, address, Width::U8, suffix);
}

// Both ends of the byte are refused as readings, which leaves 1 to 254, or -54 to 199 °C after the
// offset.
constexpr CatalogueRow Temperature(const char* key, uint8_t address) {
  return Byte(key, address).Reject(0, 0xFF).Offset(-55).Unit("°C").Graph(150);
}

// The index of a row is its id, in the same order as k15MRows. Ids 8 and 9 decode the one byte at
// 0x09 twice, as degrees and as volts. kScales16M differs from kScales15 only in the injection
// divisor, 500 against 409.6, so the injection rows can't be exchanged between the two models.
constexpr CatalogueRow k16MRows[] = {
    {},
    Row("Value_1", 0x01, Width::U16)
        .Special(EngineSpeed<kScales16M>)
        .BarFirst(10000, 1, 10000)
        .Graph(10000)
        .Flag(kFills),
    Row("Value_1", 0x01, Width::U16, " #")
        .Special(FilteredSpeed<kScales16M>)
        .BarFirst(10000, 1, 10000)
        .Graph(10000)
        .Flag(kFills),
    Row("Value_2", 0x03, Width::U16)
        .Reject(0xFFFF)
        .Special(InjectionTime<kScales16M>)
        .Unit("ms")
        .Graph(1000)
        .Flag(kFills),
    Byte("Value_3", 0x05)
        .Reject(0xFF)
        .Special(Advance<kScales16M>)
        .Unit("°")
        .BarFirst(90, 1, 100)
        .Graph(90)
        .Flag(kFills),
    Byte("Value_4", 0x06).Reject(0xFF).Special(AirPressure).Graph(1100).Flag(kFills),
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
    Byte("Value_9", 0x0A).Special(BatteryVoltage<kScales16M>).Unit("V").Graph(16).Flag(kFills),
    Byte("Unknown", 0x0B, " 1"),
    Byte("Value_11", 0x0F),  // the byte as it is, without the 128 taken off
    Byte("Value_13", 0x13).Bits(),
};
// Checks the number of rows, not their order.
static_assert(std::size(k16MRows) == 14, "16M ids 0 to 13");

constexpr LegacyFaultNames kInputNames = {{{"FaultI_1"},
                                           {"FaultI_2"},
                                           {"FaultI_3"},
                                           {"FaultI_4"},
                                           {"FaultI_5"},
                                           {"FaultI_6"},
                                           {"Unknown", " I1"},
                                           {"Unknown", " I2"}}};
// The last two bits are not those of 15M: FaultO_5 is bit 6 here and bit 7 there, and FaultO_4
// doesn't occur.
constexpr LegacyFaultNames kOutputNames = {{{"FaultO_1"},
                                            {"FaultO_2"},
                                            {"FaultO_3"},
                                            {"Unknown", " O1"},
                                            {"Unknown", " O2"},
                                            {"FaultO_6"},
                                            {"FaultO_5"},
                                            {"Unknown", " O4"}}};
constexpr LegacyFaultNames kFunctionNames = {{{"FaultF_1"},
                                              {"FaultF_2"},
                                              {"FaultF_3"},
                                              {"FaultF_4"},
                                              {"FaultF_5"},
                                              {"FaultF_6"},
                                              {"Unknown", " F1"},
                                              {"Unknown", " F2"}}};

// Detail bit i qualifies fault bit i.
constexpr LegacyQualifier Volts(uint8_t mask, const char* set, const char* clear) {
  // Builds a qualifier of plain text. The null keys make QualifierText return the literal without
  // a translated word, so the literal must bring its own " : " separator.
  return {mask, set, nullptr, clear, nullptr};
}
// An empty entry has mask 0 and adds nothing to the name, as for bits 2, 6 and 7. With fault bits
// 0x21 and detail 0x20 the lines are FaultI_1 with " : 5V", since detail bit 0 is clear, and
// FaultI_6 with " : V " followed by the text of Fault_3.
constexpr LegacyQualifiers kInputDetails = {{Volts(0x01, " : 0V", " : 5V"),
                                             Volts(0x02, " : 0V", " : 5V"),
                                             {},
                                             Volts(0x08, " : 0V", " : 5V"),
                                             Volts(0x10, " : 0V", " : 5V"),
                                             {0x20, " : V ", "Fault_3", " : V ", "Fault_4"},
                                             {},
                                             {}}};
// The sense is the reverse of the inputs: a set detail bit means the higher voltage here and 0V
// there. Bit 3 alone has no qualifier.
constexpr LegacyQualifiers kOutputDetails = {{Volts(0x01, " : 12V", " : 0V"),
                                              Volts(0x02, " : 12V", " : 0V"),
                                              Volts(0x04, " : 12V", " : 0V"),
                                              {},
                                              Volts(0x10, " : 12V", " : 0V"),
                                              Volts(0x20, " : 12V", " : 0V"),
                                              Volts(0x40, " : 12V", " : 0V"),
                                              Volts(0x80, " : 12V", " : 0V")}};

// The function faults' detail register is read too, though nothing uses it.
constexpr LegacyFaultRegister kCurrent[] = {{0x10, &kInputNames, 0x2B, &kInputDetails},
                                            {0x11, &kOutputNames, 0x2C, &kOutputDetails},
                                            {0x12, &kFunctionNames, 0x2D}};
// Each fault register is paired with its own detail register, which ReadGroup requests right after
// it and only if a fault bit is set. The name and detail tables are those of kCurrent, so both
// lists word a fault alike.
constexpr LegacyFaultRegister kStored[] = {{0x14, &kInputNames, 0x2E, &kInputDetails},
                                           {0x15, &kOutputNames, 0x2F, &kOutputDetails},
                                           {0x16, &kFunctionNames, 0x30}};
// The flag sends each group to its list; current faults are requested first, as for 15M.
constexpr LegacyFaultGroup kFaults[] = {{false, kCurrent}, {true, kStored}};

// The codes differ from 15M's for the same names.
constexpr LegacyActuatorRow kActuators[] = {
    {{"View_42"}, 0x80}, {{"View_43"}, 0x82}, {{"View_44"}, 0x83},
    {{"View_45"}, 0x81}, {{"View_46"}, 0x87}, {{"View_47"}, 0x86},
};

// Sets only what this model has. Fields not assigned here, among them variantMask, coTrimId and
// coTrimCommand, keep what LegacyDriverRow declares for them, and BindLegacyDriver installs the
// optional entries by testing such fields. commandPrefix isn't assigned either, unlike in the 15M
// row, so a changed default would alter how the actuator and clear codes are sent.
LegacyDriverRow Driver16M() {
  LegacyDriverRow row;
  row.code = "16M";
  row.link = {"16M", LegacyWakeUp::WakeOnSync, false, {}};
  row.catalogue = {k16MRows, 0, FetchLegacyAddress, ResetRule::KeepGraph};
  row.status = LegacyStatusLines::EngineSignalThrottle;
  row.faults = kFaults;
  row.actuators = kActuators;
  row.clearCode = 0x84;
  row.identification = {0x17, 0x28, IdentReply::DashBlankOrChar, {0x1B, 0x1E}, 0x20, false};
  return row;
}

}  // namespace

// Filled by an ordinary function call, so initialisers of static objects in other source files
// can't count on its contents yet. Taking its address or a reference is fine at that stage.
const LegacyDriverRow k16MDriver = Driver16M();

}  // namespace korvex
