#pragma once
// A driver of an older model is one row: its catalogues, fault registers, status style,
// actuators and the codes of its jobs. One bind function fills the DriverTable from any row;
// the byte link below is the legacy link of link/.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "drivers/catalogue.h"
#include "drivers/legacy/legacy_identification.h"
#include "drivers/registry.h"
#include "link/legacy_profile.h"

namespace korvex {

// A text of the language table with a fixed ending ("Unknown" + " I1").
struct LegacyName {
  const char* key = nullptr;
  const char* suffix = "";
};
using LegacyFaultNames = std::array<LegacyName, 8>;  // by bit number

// What a fault line gets from its detail register: the text for the detail bit `mask` set or
// clear, each a literal followed by the text of a key (nullptr: none). mask 0: nothing.
struct LegacyQualifier {
  uint8_t mask = 0;
  const char* setLiteral = "";
  const char* setKey = nullptr;
  const char* clearLiteral = "";
  const char* clearKey = nullptr;
};
using LegacyQualifiers = std::array<LegacyQualifier, 8>;  // by fault bit

struct LegacyFaultRegister {
  uint8_t address = 0;
  const LegacyFaultNames* names = nullptr;
  uint8_t detail = 0;  // its own detail register, read only when a fault bit is set; 0: none
  const LegacyQualifiers* qualifiers = nullptr;  // nullptr: no details on its lines
};

// Registers that fill one list; the list gets its "none" line when they add nothing.
struct LegacyFaultGroup {
  bool stored = false;
  std::span<const LegacyFaultRegister> registers;
  // One detail register for the whole group, read after all of its registers, always; 0: none.
  uint8_t sharedDetail = 0;
};

enum class LegacyStatusLines : uint8_t {
  None,
  EngineSignalThrottle,      // Engine on (Signal Ok / Fault) or off; throttle end stop / between
  EngineLoopSignalThrottle,  // as above, with Closed / Open loop after Engine on
};

struct LegacyActuatorRow {
  LegacyName name;
  uint8_t code = 0;       // LegacyCommand's code; the ECU reports the end on its own
  uint32_t variants = 0;  // bit (1 << VariantIndex) of the variants listing it; 0: all
};

struct LegacyDriverRow {
  const char* code = "";     // model code
  LegacyLinkProfile link{};  // its wake-up and the times of its byte link
  Catalogue catalogue;
  // The rows of the variants in variantMask (another throttle address, one more entry).
  Catalogue variantCatalogue;
  uint32_t variantMask = 0;
  bool listEmptyNames = false;  // FillValueList offers the empty entries too
  int engineTempId = 0;         // the catalogue row of ReadEngineTemp; 0: no slot
  int coTrimId = 0;             // the catalogue row of ReadCoTrim; 0: no slot
  LegacyStatusLines status = LegacyStatusLines::None;
  std::span<const LegacyFaultGroup> faults;  // in reading order
  std::span<const LegacyActuatorRow> actuators;
  uint8_t clearCode = 0;      // ClearFaults' job; 0: no slot
  uint8_t coTrimCommand = 0;  // CoTrimControl's command; 0: no slot
  LegacyIdentRule identification;
  bool commandPrefix = true;  // LegacyCommand sends 0xAA before the command code
};

void BindLegacyDriver(const LegacyDriverRow& driver, DriverTable& table);

// The request of a legacy catalogue row: one exchange per address (the row's address, and the
// next one for a two-byte value, high byte first), all of them whatever the first answered.
int FetchLegacyAddress(const Catalogue& catalogue, const CatalogueRow& row, const uint8_t*& value);

// The catalogue a read uses: the variant's where it has one.
const Catalogue& CatalogueFor(const LegacyDriverRow& driver, int variantIndex);

// ReadFaults: appends the registers' lines to the two fault lists (which it does not empty).
void ReadLegacyFaults(std::span<const LegacyFaultGroup> groups);

// ReadStatus: exchanges 0x13 and replaces valueText by the status lines. 0 when unanswered
// (the record is left alone).
int ReadLegacyStatus(LegacyStatusLines style, MeasurementRecord& record);

}  // namespace korvex
