#pragma once
// Procedures the KWP2000 drivers share: identification, the status block as a table of lines,
// output tests, routines and services of the actuator list, and the stored-data download.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "drivers/catalogue.h"
#include "drivers/measurement.h"
#include "drivers/registry.h"
#include "link/link_profile.h"

namespace korvex {

// The LinkThread of a KWP2000 model: its link profile, with the port and SlowInit of the current
// model.
LinkOutcome RunKwpLinkThread(const LinkProfile& profile, SerialPort& port, const LinkHooks& hooks);

// --- Identification -------------------------------------------------------------------------

// Bytes first..last of an answer as single-byte (Latin-1) characters, up to the first zero
// byte, trimmed of blanks, as UTF-8. Never reads at or past `count`.
std::string IdentificationField(const uint8_t* data, int count, int first, int last);

// The identification lines of a ReadEcuIdentification (1A 80) answer of 62 or more bytes.
std::string EcuIdentificationLines(const uint8_t* data, int count);

// How a model identifies itself: the request, how many data bytes make an identification, and
// the lines shown under the ECU name.
struct KwpIdentification {
  uint8_t request[2] = {0x1A, 0x80};
  int minimumBytes = 62;
  std::string (*lines)(const uint8_t* data, int count) = EcuIdentificationLines;
  // A short or failed answer goes online with the ECU name alone (marked unread).
  bool onlineWhenShort = false;
};

// IdentifyThread: waits for the link, asks for the identification and is online with at least
// `minimumBytes` data bytes (or, onlineWhenShort, with any answer while the link is up).
Identification KwpIdentify(const KwpIdentification& identification);

// --- Measurements ---------------------------------------------------------------------------

// The request of a KWP2000 catalogue row: ReadDataByLocalIdentifier 21 LID. The value follows
// the echoed LID.
int FetchLocalIdentifier(const Catalogue& catalogue, const CatalogueRow& row,
                         const uint8_t*& value);

// --- Status block (21 A6) -------------------------------------------------------------------

enum class StatusLineKind : uint8_t {
  NonZero,  // onKey when the byte is not zero, else offKey
  BitSet,   // onKey when the byte has bit `operand`, else offKey
  Equals,   // onKey when the byte equals `operand`, else offKey
  Word,     // onKey + ": " + (byte * 256 + next byte) in decimal
  Choice,   // the key of the matching choice value; no line for other values
  Unknown,  // Text("Unknown") + " " + operand + " : " + the byte in hex
};

struct StatusChoice {
  uint8_t value = 0;
  const char* key = nullptr;
};

struct StatusLine {
  StatusLineKind kind = StatusLineKind::NonZero;
  uint8_t byte = 0;  // response byte
  uint8_t operand = 0;
  const char* onKey = nullptr;
  const char* offKey = nullptr;
  bool hexWhenOff = false;  // the off line ends with " (" + hex + ")"
  StatusChoice choices[3] = {};
};

// Requests 21 A6 and replaces valueText by the lines, each ending with LF. 0 (record left
// alone) when the exchange fails or the answer is too short for the table.
int KwpReadStatus(std::span<const StatusLine> lines, MeasurementRecord& record, int headerMode);

// --- Actuator procedures --------------------------------------------------------------------

// InputOutputControlByLocalIdentifier 30 lid 07 (on) / 00 (off); the exchange result.
int KwpOutputTest(uint8_t lid, int on);

// A kind-4 procedure that sends one request and reports Ok for one exact result.
struct KwpService {
  const char* nameKey;
  uint8_t request[7];
  int length;
  int okResult;
};
// Message Text(nameKey) + ": " + Ok or Error. Returns 0: the outcome is in the message.
int RunKwpService(const KwpService& service, ActuatorTask& task);

// Start routine 31 21, after `pauseMs` its results 33 21: Ok when they carry exactly 2 bytes.
int KwpThrottleSelfLearning(ActuatorTask& task, int pauseMs);

// Start routine 31 24 announces c blocks; blocks 33 24 i go, data from byte 2 on, into the
// file dataFolder + baseName + time stamp + fileSuffix. The file appears only when complete.
// The Ok message names the file with its folder, or without it (nameWithoutFolder).
int KwpStoredDataDownload(ActuatorTask& task, const char* fileSuffix,
                          bool nameWithoutFolder = false);

}  // namespace korvex
