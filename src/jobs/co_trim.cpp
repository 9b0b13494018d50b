/*
 * Runs a CO trim adjustment over two kinds of driver: one takes the trim as a value, the other as
 * command bytes inside a mode. CheckCoTrimEntry reads temperature and present trim first; start,
 * steps with sends, and finish follow. Nothing is kept here between calls, so the caller carries
 * group and value along, and the group must come from the same table.
 */
#include "jobs/co_trim.h"

#include <cstdlib>
#include <string>

#include "base/language.h"
#include "base/shell.h"
#include "drivers/models/model_table.h"
#include "jobs/measurement_cycle.h"

namespace korvex {

namespace {

constexpr int kColdestWarmEngine = 60;  // °C
constexpr int kReadStatusCommand = 19;
constexpr int kStartAdjustmentMode = 1;
constexpr int kCommandOffset = 128;
constexpr int kStoreFlag = 256;

// The temperature text as an integer the way the ECU tools read numbers: leading digits, 0
// for none.
int LeadingInteger(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

void Tell(const std::string& text) {
  TheShell().ShowMessage(text);
}

}  // namespace

CoTrimGroup CoTrimGroupOf(int modelIndex, const DriverTable& table) {
  if (!table.CoTrimControl) return CoTrimGroup::None;
  return ModelHas(modelIndex, kAbilityCoTrimCommands) ? CoTrimGroup::Commands
                                                      : CoTrimGroup::DirectWrite;
}

CoTrimEntry CheckCoTrimEntry(const DriverTable& table) {
  WaitForMeasurementThread();
  if (!table.ReadEngineTemp || !table.ReadCoTrim) return {};
  MeasurementRecord record;
  if (table.ReadEngineTemp(record) != 1) return {};
  // Decimals are cut off, so "59.9" counts as 59 and is refused; text without leading digits gives
  // 0 and is refused too.
  if (LeadingInteger(record.valueText) < kColdestWarmEngine) {
    Tell(Text("Value_6") + " " + Text("Fault_4") + " (<60°C)");
    return {};
  }
  if (table.ReadCoTrim(record) != 1) return {};
  Tell(Text("View_41"));
  return {true, record.raw};
}

int CoTrimStep(int value, int step) {
  // Only the sign of `step` counts.
  if (step < 0) return value > kCoTrimMin ? value - 1 : value;
  return value < kCoTrimMax ? value + 1 : value;
}

void SendCoTrim(CoTrimGroup group, const DriverTable& table, int value) {
  if (group == CoTrimGroup::DirectWrite) {
    table.CoTrimControl(value & 0xFF);
  } else if (group == CoTrimGroup::Commands && table.SendCommand) {
    // Shifts the signed trim into one byte: -128 becomes 0, 0 becomes 128, 127 becomes 255.
    table.SendCommand(value + kCommandOffset);
  }
}

bool StartCoTrimAdjustment(CoTrimGroup group, const DriverTable& table) {
  if (group == CoTrimGroup::Commands) {
    if (table.SendCommand) table.SendCommand(kReadStatusCommand);
    // For the direct-write group the same call would write a trim of 1, hence the group check.
    if (table.CoTrimControl(kStartAdjustmentMode) != 1) {
      Tell(Text("View_54"));
      return false;
    }
  }
  Tell(Text("View_53"));
  return true;
}

CoTrimFinish FinishCoTrimAdjustment(CoTrimGroup group, const DriverTable& table, int value) {
  if (group == CoTrimGroup::DirectWrite) {
    // Masking comes first: -1 gives 255 + 256 = 511, while unmasked it would give 255, a plain
    // write without storing.
    table.CoTrimControl((value & 0xFF) + kStoreFlag);
    return CoTrimFinish::Stored;
  }
  // A missing StopTest counts as a refusal; no message is shown here, so the caller has only the
  // result.
  if (group != CoTrimGroup::Commands || !table.StopTest || table.StopTest() == 0) {
    return CoTrimFinish::NotStopped;
  }
  table.StopTest();
  Tell(Text("View_55"));
  TheShell().Disconnect(true);
  Tell(Text("View_57"));
  return CoTrimFinish::ProgramEnds;
}

}  // namespace korvex
