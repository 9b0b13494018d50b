#pragma once
// The two fault lists the fault view and the report show, and the KWP2000 procedures that
// fill them and clear the ECU's fault memory.

#include <cstdint>
#include <string>
#include <vector>

namespace korvex {

struct FaultLists {
  std::vector<std::string> current;  // "New faults"
  std::vector<std::string> stored;   // "Stored faults"
  void Clear() {
    current.clear();
    stored.clear();
  }
};

// Written by the thread that runs ReadFaults, read by the views after the call returns.
FaultLists& TheFaultLists();

// ReadDiagnosticTroubleCodesByStatus (18 00 FF 00). An unanswered read leaves the lists as
// they are; an answer replaces both. headerMode -1 sends the default (addressed) header.
void KwpReadFaults(int headerMode = -1);
// ClearDiagnosticInformation (14 FF 00), then KwpReadFaults. True when the ECU answered the
// clearing positively; a refusal (7F 14 ..), a garbled answer or none is false.
bool KwpClearFaults(int headerMode = -1);

// Decodes an answer of `count` data bytes into `lists` (which it empties first). Entries
// announced but not received are left out.
void DecodeKwpFaults(const uint8_t* data, int count, FaultLists& lists);

// SAE notation of one code: bytes 01 05 give "P0105".
std::string KwpFaultCode(uint8_t high, uint8_t low);

}  // namespace korvex
