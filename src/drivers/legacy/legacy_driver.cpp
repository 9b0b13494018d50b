/*
 * Turns a LegacyDriverRow into the callbacks of a DriverTable. BindLegacyDriver installs lambdas
 * that hold the row by reference, so the row must outlive the table; BuildLists then fills the
 * names and the actuator list for the current variant. Measurements run through the catalogue that
 * CatalogueFor picks, and its rows fetch their bytes with FetchLegacyAddress, one LegacyTransceive
 * per address. Faults and status call LegacyTransceive directly, and a negative result counts as
 * no answer throughout.
 */
#include "drivers/legacy/legacy_driver.h"

#include <vector>

#include "base/language.h"
#include "drivers/fault_list.h"
#include "drivers/legacy/legacy_services.h"
#include "link/legacy_link.h"
#include "link/link_connection.h"

namespace korvex {

namespace {

constexpr uint8_t kStatusAddress = 0x13;

std::string NameText(const LegacyName& name) {
  return Text(name.key) + name.suffix;
}

std::string QualifierText(const char* literal, const char* key) {
  return key ? literal + Text(key) : literal;
}

// A mask of 0 means no restriction. The index is used as a shift count, so it must lie between 0
// and 31.
bool ListedForVariant(uint32_t variants, int variantIndex) {
  return variants == 0 || (variants & (1u << variantIndex)) != 0;
}

void BuildLegacyLists(const LegacyDriverRow& driver) {
  TheDriverState().names = BuildNames(CatalogueFor(driver, VariantIndex()));
  ActuatorList& list = TheActuatorList();
  list.clear();
  for (const LegacyActuatorRow& entry : driver.actuators) {
    if (!ListedForVariant(entry.variants, VariantIndex())) continue;
    const int code = entry.code;
    // The position is the list size before the push, so skipped entries leave no gaps. Prefix and
    // code are captured by value, so the task doesn't depend on the loop's entry.
    list.push_back({NameText(entry.name), static_cast<int>(list.size()), kActuatorPolled, 1,
                    [prefix = driver.commandPrefix, code](int, ActuatorTask&) {
                      return LegacyCommand(prefix, code) ? 1 : 0;
                    }});
  }
}

// id must be a valid index in both the base and the variant catalogue, as it is used without a
// range check.
int ReadRowById(const LegacyDriverRow& driver, int id, MeasurementRecord& record) {
  const Catalogue& catalogue = CatalogueFor(driver, VariantIndex());
  ResetForRead(record, catalogue.reset);
  return RunRow(catalogue, catalogue.rows[id], record);
}

void AddRegisterLines(const LegacyFaultRegister& reg, int bits, int detail,
                      std::vector<std::string>& list) {
  for (int bit = 0; bit < 8; ++bit) {
    if (!(bits & (1 << bit))) continue;
    std::string line = NameText((*reg.names)[bit]);
    if (reg.qualifiers) {
      const LegacyQualifier& q = (*reg.qualifiers)[bit];
      // A detail that was not answered is used as received: its low bits decide.
      if (q.mask != 0) {
        line += (detail & q.mask) ? QualifierText(q.setLiteral, q.setKey)
                                  : QualifierText(q.clearLiteral, q.clearKey);
      }
    }
    list.push_back(line);
  }
}

// With a shared detail register, all fault registers are read before it, and it is requested even
// if they show no fault. Without one, each register's detail follows directly, and only when a
// fault bit is set.
void ReadGroup(const LegacyFaultGroup& group, std::vector<std::string>& list) {
  const size_t before = list.size();
  if (group.sharedDetail != 0) {
    std::vector<int> values;
    for (const LegacyFaultRegister& reg : group.registers) {
      values.push_back(LegacyTransceive(reg.address));
    }
    const int detail = LegacyTransceive(group.sharedDetail);
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i] > 0) AddRegisterLines(group.registers[i], values[i], detail, list);
    }
  } else {
    for (const LegacyFaultRegister& reg : group.registers) {
      const int bits = LegacyTransceive(reg.address);
      if (bits <= 0) continue;
      const int detail = reg.detail != 0 ? LegacyTransceive(reg.detail) : 0;
      AddRegisterLines(reg, bits, detail, list);
    }
  }
  // The list may already hold lines on entry, so the size is compared with the one at the start.
  if (list.size() == before) list.push_back(Text(group.stored ? "Fault_2" : "Fault_1"));
}

}  // namespace

// A U16 row at 0x01 asks 0x01 and then 0x02. One failed byte makes the whole result 0, though the
// remaining address is still asked. value points into a buffer that the next fetch on the same
// thread overwrites, so it must be used before that.
int FetchLegacyAddress(const Catalogue&, const CatalogueRow& row, const uint8_t*& value) {
  // The replies of the read in progress; a read runs on one thread from start to end.
  thread_local uint8_t replies[2];
  const int count = WidthBytes(row.width);
  bool answered = true;
  for (int i = 0; i < count; ++i) {
    const int reply = LegacyTransceive(row.lid + i);
    answered = answered && reply >= 0;
    replies[i] = static_cast<uint8_t>(reply);
  }
  value = replies;
  return answered ? count : 0;
}

// Returns a reference into the driver row, so it stays valid as long as the row does.
const Catalogue& CatalogueFor(const LegacyDriverRow& driver, int variantIndex) {
  const bool variant = (driver.variantMask & (1u << variantIndex)) != 0;
  return variant ? driver.variantCatalogue : driver.catalogue;
}

// Appends to the shared lists and doesn't empty them itself.
void ReadLegacyFaults(std::span<const LegacyFaultGroup> groups) {
  FaultLists& lists = TheFaultLists();
  for (const LegacyFaultGroup& group : groups) {
    ReadGroup(group, group.stored ? lists.stored : lists.current);
  }
}

// Without an answer the record is left untouched. A status of 0x06 in the style with the loop line
// gives Status_11, Status_21, Status_31 and Status_42; the other style leaves out Status_21.
int ReadLegacyStatus(LegacyStatusLines style, MeasurementRecord& record) {
  const int status = LegacyTransceive(kStatusAddress);
  if (status < 0) return 0;
  record.raw = status;
  std::string text;
  const auto line = [&text](const char* key) { text += Text(key) + "\n"; };
  // Bits 0x10 and 0x04 are looked at only when 0x02 is set; 0x08 is reported either way.
  if (status & 0x02) {
    line("Status_11");
    if (style == LegacyStatusLines::EngineLoopSignalThrottle) {
      line(status & 0x10 ? "Status_22" : "Status_21");
    }
    line(status & 0x04 ? "Status_31" : "Status_32");
  } else {
    line("Status_12");
  }
  line(status & 0x08 ? "Status_41" : "Status_42");
  record.valueText = text;
  return 1;
}

void BindLegacyDriver(const LegacyDriverRow& driver, DriverTable& table) {
  // Refers to the row's own member, so the lambdas that capture it stay valid after this function
  // returns.
  const LegacyLinkProfile& link = driver.link;
  table.BuildLists = [&driver](int) { BuildLegacyLists(driver); };
  table.FillValueList = [&driver](int slot, const std::string& name, int id) {
    FillValueListFromNames(TheDriverState().names, slot, name, id, driver.listEmptyNames);
  };
  table.LinkThread = [&link](SerialPort& port, const LinkHooks& hooks) {
    return RunLegacyLink(TheLink(), port, link, {TheCurrentModel().port, hooks});
  };
  table.IdentifyThread = [&driver, &link] {
    return LegacyIdentify(driver.identification, EcuName(TheCurrentModel()),
                          link.wakeUp == LegacyWakeUp::WakeOnSync);
  };
  table.SendCommand = [](int request) { return LegacyTransceive(request); };
  // The variant is looked up at each read, so a change of variant takes effect without binding
  // again; the names follow only when BuildLists runs.
  table.ReadMeasurement = [&driver](MeasurementRecord& record) {
    return ReadCatalogueMeasurement(CatalogueFor(driver, VariantIndex()), record);
  };
  // From here on, an entry the row has no data for isn't assigned and keeps the table's previous
  // value.
  if (driver.status != LegacyStatusLines::None) {
    table.ReadStatus = [&driver](MeasurementRecord& record) {
      return ReadLegacyStatus(driver.status, record);
    };
  }
  table.ReadFaults = [&driver] { ReadLegacyFaults(driver.faults); };
  if (driver.clearCode != 0) {
    table.ClearFaults = [&driver] {
      return LegacyClearFaults(driver.commandPrefix, driver.clearCode);
    };
  }
  if (driver.engineTempId > 0) {
    table.ReadEngineTemp = [&driver](MeasurementRecord& record) {
      return ReadRowById(driver, driver.engineTempId, record);
    };
  }
  if (driver.coTrimId > 0) {
    table.ReadCoTrim = [&driver](MeasurementRecord& record) {
      return ReadRowById(driver, driver.coTrimId, record);
    };
  }
  if (driver.coTrimCommand != 0) {
    table.CoTrimControl = [&driver](int) {
      return LegacyCommand(driver.commandPrefix, driver.coTrimCommand) ? 1 : 0;
    };
  }
  table.StopTest = [] { return LegacyStop() ? 1 : 0; };
}

}  // namespace korvex
