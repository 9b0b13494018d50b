#include "drivers/kwp/5dm.h"

#include "base/language.h"
#include "drivers/kwp/5dm_tables.h"
#include "drivers/kwp/kwp_common.h"
#include "drivers/kwp_exchange.h"

namespace korvex {

namespace {

constexpr int kAddressedHeader = 2;  // every request of these models
constexpr int kSelfLearningPolls = 20;

struct IdField {
  int first;
  int last;
};
constexpr IdField k21B0Fields[] = {{1, 11}, {12, 22}, {24, 33}, {36, 41}, {53, 61}};

KwpDriverRow Make5dmDriver() {
  KwpDriverRow row;
  row.code = "5DM";
  // Its link's time origin is the start of the 5-baud address byte.
  row.link = link_rows::Family5dm("5DM", KeepAliveRule::IdleOnly, ConnectTimeMoment::FiveBaudStart);
  row.catalogue = {k5dmRows, kAddressedHeader, FetchLocalIdentifier};
  row.actuators = k5dmActuators;
  row.identification = {
      .request = {0x21, 0xB0},
      .minimumBytes = 61,
      .lines = LocalIdIdentificationFields,
      .onlineWhenShort = true,
  };
  row.checkTestResult = CheckSelfLearningResult;
  return row;
}

}  // namespace

// Integer arithmetic keeps the tie exact: 64 counts are 312.5 mV and give 312, 192 counts are
// 937.5 mV and give 938. The top count 1023 gives 4995. The rounding expects counts of 0 or more,
// since a negative remainder never rounds.
int64_t CountsToMillivolts(int64_t counts) {
  const int64_t scaled = counts * 5000;
  int64_t mv = scaled / 1024;
  const int64_t rest = scaled % 1024;
  if (rest > 512 || (rest == 512 && (mv & 1))) ++mv;
  return mv;
}

void MillivoltText(const Catalogue&, const CatalogueRow&, MeasurementRecord& record,
                   int64_t& value) {
  // Replacing the value makes bar and diagram work in millivolts rather than counts.
  value = CountsToMillivolts(value);
  record.valueText = FormatDecimal(value);
}

void MillivoltTextAndGraph(const Catalogue& catalogue, const CatalogueRow& row,
                           MeasurementRecord& record, int64_t& value) {
  MillivoltText(catalogue, row, record, value);
  // Adding half the full scale rounds the division: 4995 mV gives 200, where plain division would
  // give 199. Rows using this need a graphScale of 0 or kRowSpecialFills, so that the engine
  // leaves the position alone.
  record.graphPos =
      static_cast<int32_t>((value * 200 + kMillivoltFullScale / 2) / kMillivoltFullScale);
}

// The lowest set bit wins, so 0x06 shows Status_44. The value itself stays as read.
void ThrottleStateText(const Catalogue&, const CatalogueRow&, MeasurementRecord& record,
                       int64_t& value) {
  if (value & 0x01) {
    record.valueText = Text("Status_43");
  } else if (value & 0x02) {
    record.valueText = Text("Status_44");
  } else if (value & 0x04) {
    record.valueText = Text("Status_42");
  }
}

int RunAddressedOutputTest(const KwpDriverRow&, const KwpActuatorRow& entry, int argument,
                           ActuatorTask&) {
  const uint8_t control = argument ? 0x07 : 0x00;
  const int result = KwpExchange({0x30, entry.lid, control}, kAddressedHeader).result;
  return result > 0 ? result : 0;
}

int RunSelfLearning(const KwpDriverRow&, const KwpActuatorRow& entry, int, ActuatorTask& task) {
  task.message = Text(entry.nameKey) + ": ";
  if (KwpExchange({0x31, entry.lid}, kAddressedHeader).result > 0) {
    task.parameter = entry.lid;
    task.retryCounter = kSelfLearningPolls;
  }
  return 0;
}

int CheckSelfLearningResult(ActuatorTask& task) {
  const uint8_t routine = static_cast<uint8_t>(task.parameter);
  const bool answered = KwpExchange({0x33, routine}, kAddressedHeader).result > 0;
  task.message += Text(answered ? "View_102" : "View_103");
  return answered ? 1 : 0;
}

std::string LocalIdIdentificationFields(const uint8_t* data, int count) {
  std::string text;
  for (const IdField& field : k21B0Fields) {
    const std::string line = IdentificationField(data, count, field.first, field.last);
    // An empty field is skipped, so it leaves no blank line in the text.
    if (!line.empty()) text += line + "\n";
  }
  return text;
}

const KwpDriverRow k5dmDriver = Make5dmDriver();

}  // namespace korvex
