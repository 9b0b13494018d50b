#include "drivers/kwp/miug3.h"

#include "app/language.h"
#include "drivers/fault_list.h"
#include "drivers/kwp/kwp_common.h"
#include "drivers/kwp/miug3_catalogue.h"
#include "link/mailbox.h"

namespace korvex {

namespace {

constexpr int kMeasurementHeader = 0;  // length-only header

constexpr StatusLine kMiuStatusLines[] = {
    {.kind = StatusLineKind::BitSet,
     .byte = 5,
     .operand = 0x04,
     .onKey = "Status_11",
     .offKey = "Status_12",
     .hexWhenOff = true},
    {.kind = StatusLineKind::Word, .byte = 6, .onKey = "Status_13"},
    {.kind = StatusLineKind::NonZero, .byte = 9, .onKey = "Status_52", .offKey = "Status_51"},
    {.kind = StatusLineKind::NonZero, .byte = 10, .onKey = "Status_62", .offKey = "Status_61"},
    {.kind = StatusLineKind::Choice,
     .byte = 11,
     .choices = {{1, "Status_43"}, {2, "Status_44"}, {4, "Status_42"}}},
    {.kind = StatusLineKind::NonZero, .byte = 13, .onKey = "Status_71", .offKey = "Status_72"},
    {.kind = StatusLineKind::NonZero, .byte = 14, .onKey = "Status_81", .offKey = "Status_82"},
    {.kind = StatusLineKind::NonZero, .byte = 15, .onKey = "Status_91", .offKey = "Status_92"},
    {.kind = StatusLineKind::Unknown, .byte = 8, .operand = 1},
    {.kind = StatusLineKind::Unknown, .byte = 12, .operand = 2},
    {.kind = StatusLineKind::Unknown, .byte = 16, .operand = 3},
};

constexpr KwpService kAdaptationReset = {"View_49", {0x30, 0x7E, 0x04}, 3, 2};
constexpr KwpService kStoredDataClear = {"View_69", {0x14, 0xFF, 0x24}, 3, 2};

enum class MiuAction { OutputTest, ThrottleLearning, Service, Download };

struct MiuActuator {
  const char* nameKey;
  int engineOff;
  int kind;
  MiuAction action;
  uint8_t lid = 0;                      // OutputTest
  const KwpService* service = nullptr;  // Service
};

constexpr MiuActuator kMiuActuators[] = {
    {"View_42", 1, kActuatorOnOff, MiuAction::OutputTest, 0x79},
    {"View_43", 1, kActuatorOnOff, MiuAction::OutputTest, 0x02},
    {"View_44", 1, kActuatorOnOff, MiuAction::OutputTest, 0x03},
    {"View_45", 1, kActuatorOnOff, MiuAction::OutputTest, 0x08},
    {"View_46", 1, kActuatorOnOff, MiuAction::OutputTest, 0x09},
    {"View_47", 1, kActuatorOnOff, MiuAction::OutputTest, 0x06},
    {"View_64", 1, kActuatorOnOff, MiuAction::OutputTest, 0x07},
    {"View_65", 1, kActuatorOnOff, MiuAction::OutputTest, 0x0F},
    {"View_66", 1, kActuatorOnOff, MiuAction::OutputTest, 0x11},
    {"View_67", 1, kActuatorOnOff, MiuAction::OutputTest, 0x0C},
    {"View_60", 1, kActuatorWorker, MiuAction::ThrottleLearning},
    {"View_49", 1, kActuatorWorker, MiuAction::Service, 0, &kAdaptationReset},
    {"View_68", 1, kActuatorWorker, MiuAction::Download},
    {"View_69", 1, kActuatorWorker, MiuAction::Service, 0, &kStoredDataClear},
    {"View_61", 0, kActuatorOnOff, MiuAction::OutputTest, 0x04},
};

ActuatorProcedure MiuProcedure(const MiuModel& model, const MiuActuator& actuator) {
  switch (actuator.action) {
    case MiuAction::OutputTest:
      return [lid = actuator.lid](int argument, ActuatorTask&) {
        return KwpOutputTest(lid, argument);
      };
    case MiuAction::ThrottleLearning:
      return [&model](int, ActuatorTask& task) {
        return KwpThrottleSelfLearning(task, model.throttlePauseMs);
      };
    case MiuAction::Service:
      return [service = actuator.service](int, ActuatorTask& task) {
        return RunKwpService(*service, task);
      };
    case MiuAction::Download:
      return [&model](int, ActuatorTask& task) {
        return KwpStoredDataDownload(task, model.storedDataSuffix);
      };
  }
  return {};
}

void BuildMiuLists(const MiuModel& model) {
  model.names = BuildNames(model.catalogue);
  ActuatorList& list = TheActuatorList();
  list.clear();
  for (const MiuActuator& actuator : kMiuActuators) {
    list.push_back({Text(actuator.nameKey), static_cast<int>(list.size()), actuator.kind,
                    actuator.engineOff, MiuProcedure(model, actuator)});
  }
}

const char* StateKey(bool on, const char* onKey, const char* offKey) {
  return on ? onKey : offKey;
}

float miug3SpeedFilter = 0.0f;

constexpr Catalogue kMiug3Catalogue{kMiug3Rows, kMeasurementHeader, &miug3SpeedFilter};

std::vector<std::string> miug3Names;

constexpr MiuModel kMiug3{"MIUG3", kMiug3Catalogue, miug3Names, 5, "_MIUG3_StoredData.bin", 500};

}  // namespace

void LambdaLoopText(const Catalogue&, const CatalogueRow&, MeasurementRecord& record,
                    int64_t& value) {
  if (record.displayMode == 2) {
    record.valueText = Text(StateKey(value & 0x02, "Status_22", "Status_21"));
  } else {
    record.valueText = FormatDecimal(value);
  }
}

void LambdaLeftText(const Catalogue&, const CatalogueRow&, MeasurementRecord& record,
                    int64_t& value) {
  if (record.displayMode == 2) {
    record.valueText = Text(StateKey(value & 0x02, "Status_121", "Status_122"));
  } else if (record.displayMode == 4) {
    record.valueText = Text(StateKey(value & 0x04, "Status_123", "Status_124"));
  } else {
    record.valueText = FormatBits(value);
  }
}

void LambdaRightText(const Catalogue& catalogue, const CatalogueRow& row, MeasurementRecord& record,
                     int64_t& value) {
  if (record.displayMode == 2) {
    record.valueText = !(value & 0x04) ? Text("Status_124")
                                       : Text(StateKey(value & 0x02, "Status_121", "Status_122"));
  } else {
    LambdaLeftText(catalogue, row, record, value);
  }
}

void EngineModeText(const Catalogue&, const CatalogueRow&, MeasurementRecord& record,
                    int64_t& value) {
  switch (value) {
    case 0:
      record.valueText = Text("Status_111");
      break;
    case 1:
      record.valueText = Text("Status_112");
      break;
    case 2:
      record.valueText = Text("Status_113");
      break;
    case 5:
      record.valueText = Text("Status_114");
      break;
    default:
      record.valueText = FormatDecimal(value);
  }
}

const Catalogue& Miug3Catalogue() {
  return kMiug3Catalogue;
}
float& Miug3SpeedFilter() {
  return miug3SpeedFilter;
}

void BindMiuModel(const MiuModel& model, DriverTable& table) {
  table.BuildLists = [&model](int) { BuildMiuLists(model); };
  table.FillValueList = [&model](int slot, const std::string& name, int id) {
    FillValueListFromNames(model.names, slot, name, id);
  };
  table.LinkThread = [&model] { RunKwpLinkThread(model.code); };
  table.IdentifyThread = [] { return KwpIdentify(); };
  table.SendCommand = [](int length) { return Transceive(length); };
  table.ReadMeasurement = [&model](MeasurementRecord& record) {
    return ReadCatalogueMeasurement(model.catalogue, record);
  };
  table.ReadStatus = [](MeasurementRecord& record) {
    return KwpReadStatus(kMiuStatusLines, record, kMeasurementHeader);
  };
  table.ReadFaults = [] { KwpReadFaults(); };
  table.ClearFaults = [] { KwpClearFaults(); };
  table.ReadEngineTemp = [&model](MeasurementRecord& record) {
    ResetForRead(record);
    return RunRow(model.catalogue, model.catalogue.rows[model.engineTempId], record);
  };
  table.StopTest = [] { return 1; };
}

void BindMiug3(DriverTable& table) {
  BindMiuModel(kMiug3, table);
}

}  // namespace korvex
