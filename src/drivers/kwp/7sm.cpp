/*
 * Builds the driver row for the 7SM by taking the 5DM measurement and actuator tables, replacing
 * or appending what differs, and handing the results to Make7smDriver. The tables are put together
 * at compile time, and a static assertion ties each LID to its row id. The driver row holds only
 * views of the tables, so they are namespace constants that live as long as the row. The runners
 * and text functions are reached through pointers in the table entries.
 */
#include "drivers/kwp/7sm.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "drivers/kwp/5dm.h"
#include "drivers/kwp/5dm_tables.h"
#include "drivers/kwp/kwp_common.h"
#include "drivers/kwp_exchange.h"

namespace korvex {

namespace {

// Used for both the catalogue reads and the rider aid switches, so the two go out with the same
// header mode.
constexpr int kAddressedHeader = 2;

// Three characters with the codes of the answer bytes; there is no number behind them.
void HwVersionText(const Catalogue&, const CatalogueRow&, MeasurementRecord& record,
                   int64_t& value) {
  // The highest byte comes first: 0x414243 is taken apart by shifts of 16, 8 and 0 and gives
  // "ABC".
  std::string text;
  for (int shift = 16; shift >= 0; shift -= 8) {
    AppendLatin1(text, static_cast<uint8_t>(value >> shift));
  }
  record.valueText = text;
  record.raw = -1;
}

// Metres: the text in kilometres with one decimal, raw in whole kilometres.
void DistanceText(const Catalogue&, const CatalogueRow&, MeasurementRecord& record,
                  int64_t& value) {
  // The text is rounded but raw is cut off: 12960 gives "13.0" and raw 12. The largest 32-bit
  // distance, 4294967295, gives 4294967.3, which fits both the buffer and, in whole kilometres, an
  // int32_t.
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value) / 1000.0);
  record.valueText = text;
  record.raw = static_cast<int32_t>(value / 1000);
}

constexpr size_t kRowCount = 115;  // ids 0 to 114

// The index in the array is the measurement id, so a replacement must be assigned to the id it
// stands for. The copy has to come first, or it would overwrite the replacements. As this runs at
// compile time, a 5DM table of more than 115 rows would stop the build instead of writing past the
// end.
constexpr std::array<CatalogueRow, kRowCount> Make7smRows() {
  using namespace m5dm_rows;
  std::array<CatalogueRow, kRowCount> rows{};
  std::copy(std::begin(k5dmRows), std::end(k5dmRows), rows.begin());
  // The rows that differ from the 5DM's.
  rows[33] = Injection(" 1", 0x4F).Graph(1000);
  rows[34] = Injection(" 2", 0x50).Graph(1000);
  rows[35] = Injection(" 3", 0x51).Graph(1000);
  rows[36] = Injection(" 4", 0x52).Graph(1000);
  rows[49] = Raw8(0x5F);
  rows[50] = Raw8(0x60).Flag(kRowAlwaysOk);
  rows[51] = Raw8(0x61);
  rows[55] = Raw8(0x65).Scaled(10, 1).Unit("%");
  rows[66] = Raw8(0x70);
  rows[67] = Raw16(0x71).Scaled(40000, 3);
  rows[68] = Raw16Marked(0x72);
  rows[82] = Row("Value_7", 0x80, Width::U8).Bits();
  // 98 to 114: rider aids, wheel, hardware version, distances. LID 0x99 is never read.
  rows[98] = Raw8(0x90);
  rows[99] = Raw8(0x91).Bits();
  rows[100] = Raw8(0x92);
  rows[101] = Row("Value_43", 0x93, Width::U8);
  rows[102] = Row("Value_44", 0x94, Width::U8);
  rows[103] = Row("Value_45", 0x95, Width::U16);
  rows[104] = Row("Value_42", 0x96, Width::U8);
  rows[105] = Row("Value_29", 0x97, Width::U16).Unit("mm");
  rows[106] = Row("Value_30", 0x98, Width::U16).Scaled(10000, 3);
  rows[107] = Row("Value_87", 0x9A, Width::U24).Special(HwVersionText);
  rows[108] = Raw8(0x9B);
  rows[109] = Raw8(0x9C);
  rows[110] = Raw8(0x9D);
  rows[111] = Raw16(0x9E);
  rows[112] = Row("Value_85", 0x9F, Width::U32Le).Special(DistanceText).Unit("km");
  rows[113] = Row("Value_84", 0xA0, Width::U32Le).Special(DistanceText).Unit("km");
  rows[114] = Row("Value_86", 0xA1, Width::U8);
  return rows;
}

constexpr std::array<CatalogueRow, kRowCount> k7smRows = Make7smRows();

// The step in the numbering lies between id 106, which reads 0x98, and id 107, which reads 0x9A.
// The first 107 rows are checked by the shared helper and the rest here, so a row assigned to the
// wrong id breaks the build.
constexpr bool LidsSkip99() {
  if (!LidsFollowIds(k7smRows.data(), 107)) return false;
  for (size_t id = 107; id < kRowCount; ++id) {
    if (k7smRows[id].lid != 0x2F + id) return false;
  }
  return true;
}
static_assert(LidsSkip99(), "7SM ids 2 to 106 read 0x2E + id, 107 to 114 read 0x2F + id");

// A switch of the rider aids: done when the ECU answers exactly `okResult` bytes.
int RunSwitch(const KwpDriverRow&, const KwpActuatorRow& entry, int, ActuatorTask&) {
  // Unlike RunService, this returns the outcome itself, 1 or 0, and leaves the task message alone.
  // The entry must have its service set, because the pointer is followed without a test.
  const KwpService& service = *entry.service;
  return KwpExchange(service.request, service.length, kAddressedHeader).result == service.okResult
             ? 1
             : 0;
}

// Differs from the shared RunStoredDataDownload only in the last argument, which makes the message
// name the file without its folder.
int RunStoredDataDownloadByName(const KwpDriverRow& driver, const KwpActuatorRow&, int,
                                ActuatorTask& task) {
  return KwpStoredDataDownload(task, driver.storedDataSuffix, true);
}

// In these services the number after the bytes is how many of them are sent, and the last number
// is the exact exchange result that counts as success. The request array has room for 7 bytes and
// is filled up with zeros, so the length must be kept in step with the bytes.
constexpr KwpService kStoredDataClear = {"View_69", {0x14, 0xFF, 0x24}, 3, 2};
constexpr KwpService kExhaustValveLearning = {"View_71", {0x31, 0x25}, 2, 1};
// The three requests share 31 28 03 and differ in the last three bytes: AA FF AA here, then AA AA
// AA, then FF FF FF.
constexpr KwpService kAprcWithoutAbs = {"View_72", {0x31, 0x28, 0x03, 0xAA, 0xFF, 0xAA}, 6, 1};
constexpr KwpService kAprcWithAbs = {"View_73", {0x31, 0x28, 0x03, 0xAA, 0xAA, 0xAA}, 6, 1};
constexpr KwpService kAprcOff = {"View_74", {0x31, 0x28, 0x03, 0xFF, 0xFF, 0xFF}, 6, 1};
// The third byte alone carries the state, AA for on and FF for off.
constexpr KwpService kQuickShiftOn = {"View_75", {0x31, 0x29, 0xAA}, 3, 1};
constexpr KwpService kQuickShiftOff = {"View_76", {0x31, 0x29, 0xFF}, 3, 1};
constexpr KwpService kTrackCounterReset = {"View_78", {0x31, 0x2E}, 2, 2};

// Fields not named keep their defaults: engineOff stays 1, and variants stays 0, so no entry is
// hidden from a variant.
constexpr KwpActuatorRow k7smOwnActuators[] = {
    {.nameKey = "View_68", .kind = kActuatorWorker, .run = RunStoredDataDownloadByName},
    {.nameKey = "View_69",
     .kind = kActuatorWorker,
     .run = RunService,
     .service = &kStoredDataClear},
    {.nameKey = "View_70", .kind = kActuatorOnce, .run = RunAddressedOutputTest, .lid = 0x28},
    {.nameKey = "View_71",
     .kind = kActuatorWorker,
     .run = RunService,
     .service = &kExhaustValveLearning},
    {.nameKey = "View_72",
     .kind = kActuatorOnceThenEnd,
     .run = RunSwitch,
     .service = &kAprcWithoutAbs},
    {.nameKey = "View_73",
     .kind = kActuatorOnceThenEnd,
     .run = RunSwitch,
     .service = &kAprcWithAbs},
    {.nameKey = "View_74", .kind = kActuatorOnceThenEnd, .run = RunSwitch, .service = &kAprcOff},
    {.nameKey = "View_75",
     .kind = kActuatorOnceThenEnd,
     .run = RunSwitch,
     .service = &kQuickShiftOn},
    {.nameKey = "View_76",
     .kind = kActuatorOnceThenEnd,
     .run = RunSwitch,
     .service = &kQuickShiftOff},
    {.nameKey = "View_77", .kind = kActuatorOnce, .run = RunAddressedOutputTest, .lid = 0x29},
    {.nameKey = "View_78",
     .kind = kActuatorWorker,
     .run = RunService,
     .service = &kTrackCounterReset},
};

// The 5DM entries first, then the 7SM's own.
constexpr auto Make7smActuators() {
  // BuildKwpLists numbers entries by their position, so appending the 7SM entries leaves the
  // numbers of the 5DM entries unchanged.
  constexpr size_t first = std::size(k5dmActuators);
  std::array<KwpActuatorRow, first + std::size(k7smOwnActuators)> all{};
  std::copy(std::begin(k5dmActuators), std::end(k5dmActuators), all.begin());
  std::copy(std::begin(k7smOwnActuators), std::end(k7smOwnActuators), all.begin() + first);
  return all;
}

constexpr auto k7smActuators = Make7smActuators();

// The 5DM fields, then bytes 62 to 67 without a line feed.
std::string IdentificationLines(const uint8_t* data, int count) {
  // IdentificationField stops at count, so an answer of exactly 67 bytes gives bytes 62 to 66 at
  // most.
  return LocalIdIdentificationFields(data, count) + IdentificationField(data, count, 62, 67);
}

KwpDriverRow Make7smDriver() {
  // Fields not set here stay at zero, null or empty. BindKwpDriver therefore fills no slot for the
  // status block, the engine temperature, the CO trim or its control.
  KwpDriverRow row;
  row.code = "7SM";
  row.link = link_rows::Family5dm("7SM", KeepAliveRule::IdleAndMailboxIdle,
                                  ConnectTimeMoment::BeforePause);
  row.catalogue = {k7smRows, kAddressedHeader, FetchLocalIdentifier};
  row.actuators = k7smActuators;
  row.identification = {
      .request = {0x21, 0xB0},
      .minimumBytes = 67,
      .lines = IdentificationLines,
      .onlineWhenShort = true,
  };
  row.storedDataSuffix = "_7SM_StoredData.bin";
  row.checkTestResult = CheckSelfLearningResult;
  return row;
}

}  // namespace

const KwpDriverRow k7smDriver = Make7smDriver();

}  // namespace korvex
