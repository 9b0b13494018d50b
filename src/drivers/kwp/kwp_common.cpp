/*
 * Carries out the exchanges that KWP drivers have in common and turns the answers into text,
 * records or files. Each procedure sends its request through KwpExchange, judges the result, and
 * reads answer bytes only after a length check. The routine, service and download procedures
 * return 0 and report through the task message. The download also writes to a temporary file,
 * which gets its final name at the end.
 */
#include "drivers/kwp/kwp_common.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/clock.h"
#include "base/hex.h"
#include "base/language.h"
#include "base/local_time.h"
#include "base/paths.h"
#include "base/utf8_path.h"
#include "drivers/kwp_exchange.h"
#include "link/link_thread.h"

namespace korvex {

namespace fs = std::filesystem;

namespace {

// Only spaces are removed. A text of nothing but spaces must return early, because substr would
// throw on the "not found" position. For "  AB " the first character is at 2 and the last at 3, so
// two characters are kept.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Outcome(bool ok) {
  return Text(ok ? "View_102" : "View_103");
}

// NonZero is handled by the default branch. For BitSet one common bit is enough: operand 0x04 is
// on for the value 0x0C.
bool StatusBitIsOn(const StatusLine& line, uint8_t value) {
  switch (line.kind) {
    case StatusLineKind::BitSet:
      return (value & line.operand) != 0;
    case StatusLineKind::Equals:
      return value == line.operand;
    default:
      return value != 0;
  }
}

// Appends the line of `line` for the status answer `data` (nothing for an unmatched choice).
void AppendStatusLine(const StatusLine& line, const uint8_t* data, std::string& text) {
  // No bounds are checked here; the caller must first compare the answer with StatusBytesNeeded.
  const uint8_t value = data[line.byte];
  switch (line.kind) {
    case StatusLineKind::Word:
      // The high byte comes first: 0x0B followed by 0xB8 gives 3000.
      text += Text(line.onKey) + ": " + FormatDecimal(value << 8 | data[line.byte + 1]) + "\n";
      return;
    case StatusLineKind::Choice:
      for (const StatusChoice& choice : line.choices) {
        // Unused slots of the array have a null key and the value 0. Without the key test, a
        // status byte of 0 would match such a slot and pass null to Text.
        if (choice.key && choice.value == value) {
          text += Text(choice.key) + "\n";
          return;
        }
      }
      return;
    case StatusLineKind::Unknown:
      // The operand is only the number shown in the label here, not a mask or a value to compare.
      text +=
          Text("Unknown") + " " + std::to_string(line.operand) + " : " + HexDigits(value) + "\n";
      return;
    case StatusLineKind::NonZero:
    case StatusLineKind::BitSet:
    case StatusLineKind::Equals:
      break;
  }
  if (StatusBitIsOn(line, value)) {
    text += Text(line.onKey) + "\n";
  } else {
    text += Text(line.offKey);
    if (line.hexWhenOff) text += " (" + HexDigits(value) + ")";
    text += "\n";
  }
}

// The result is a count, so it is the highest index plus one, or plus two for a Word, which also
// reads the next byte. A Word at byte 6 needs 8 bytes; an empty table needs 0.
int StatusBytesNeeded(std::span<const StatusLine> lines) {
  int needed = 0;
  for (const StatusLine& line : lines) {
    needed = std::max(needed, line.byte + (line.kind == StatusLineKind::Word ? 2 : 1));
  }
  return needed;
}

}  // namespace

LinkOutcome RunKwpLinkThread(const LinkProfile& profile, SerialPort& port, const LinkHooks& hooks) {
  const CurrentModel& model = TheCurrentModel();
  LinkConfig config;
  config.portName = model.port;
  config.slowInit = model.slowInit;
  config.fastLink = model.fastLink == 1;
  config.hooks = hooks;
  return RunKwpLink(TheLink(), port, profile, config);
}

std::string IdentificationField(const uint8_t* data, int count, int first, int last) {
  std::string field;
  // The test against count must stand before the zero test, which reads the byte.
  for (int i = first; i <= last && i < count && data[i] != 0; ++i) AppendLatin1(field, data[i]);
  return Trimmed(field);
}

std::string EcuIdentificationLines(const uint8_t* data, int count) {
  // Both ends of each range are included. Bytes between the ranges, such as 23 or 43 to 47, are
  // not shown, and a blank field adds no empty line.
  static constexpr int kFields[][2] = {{1, 11}, {12, 22}, {24, 34}, {37, 42}, {48, 57}};
  std::string text;
  for (const auto& field : kFields) {
    const std::string line = IdentificationField(data, count, field[0], field[1]);
    if (!line.empty()) text += line + "\n";
  }
  // Byte 61 is the last one read, so at least 62 bytes are needed. Bytes 58 and 59 run together,
  // and 60 and 61 each follow a dot.
  if (count > 61) {
    text += HexDigits(data[58]) + HexDigits(data[59]) + "." + HexDigits(data[60]) + "." +
            HexDigits(data[61]);
  }
  return text;
}

Identification KwpIdentify(const KwpIdentification& identification) {
  LinkConnection& link = TheLink();
  if (link.AwaitLinkState() == 1) {
    std::string text = EcuName(TheCurrentModel()) + "\n";
    const LinkAnswer answer = KwpExchange(identification.request, 2);
    const bool complete = answer.result >= identification.minimumBytes;
    // The line function runs only on a complete answer. With a minimum of 62, an answer of 40
    // bytes either goes online with the name alone and the last member true, or falls through to
    // the failure outcomes.
    if (complete || identification.onlineWhenShort) {
      if (complete) text += identification.lines(answer.response.data(), answer.Readable());
      return {IdentifyOutcome::Online, text, !complete};
    }
  }
  // A lost port has ended the connection already.
  if (link.PortLost()) return {IdentifyOutcome::AlreadyEnding, ""};
  return {link.LinkState() != 0 ? IdentifyOutcome::FailedLinkUp : IdentifyOutcome::NoLink, ""};
}

int FetchLocalIdentifier(const Catalogue& catalogue, const CatalogueRow& row,
                         const uint8_t*& value) {
  // The answer of the read in progress; a read runs on one thread from start to end.
  thread_local LinkAnswer answer;
  // The value handed back points into this thread's stored answer, so it holds only until the next
  // fetch on the same thread. The returned length leaves out the LID: an answer of 75 1C gives one
  // byte, 1C.
  answer = KwpExchange({0x21, row.lid}, catalogue.headerMode);
  // An answer about another LID (a late answer) is no reading at all.
  if (answer.Readable() < 1 || answer.response[0] != row.lid) return 0;
  value = answer.response.data() + 1;
  return answer.Readable() - 1;
}

int KwpReadStatus(std::span<const StatusLine> lines, MeasurementRecord& record, int headerMode) {
  const LinkAnswer answer = KwpExchange({0x21, 0xA6}, headerMode);
  // The length test covers the whole table at once, so that no line is built from a partial
  // answer.
  if (answer.result <= 0 || answer.Readable() < StatusBytesNeeded(lines)) return 0;
  std::string text;
  for (const StatusLine& line : lines) AppendStatusLine(line, answer.response.data(), text);
  record.valueText = text;
  return 1;
}

int KwpOutputTest(uint8_t lid, int on) {
  return KwpExchange({0x30, lid, static_cast<uint8_t>(on ? 0x07 : 0x00)}).result;
}

int RunKwpService(const KwpService& service, ActuatorTask& task) {
  task.message = Text(service.nameKey) + ": ";
  task.message += Outcome(KwpExchange(service.request, service.length).result == service.okResult);
  return 0;
}

int KwpThrottleSelfLearning(ActuatorTask& task, int pauseMs) {
  task.message = Text("View_60") + ": ";
  bool ok = false;
  // Only a missing link skips the second request. Other results of the start are ignored, because
  // the outcome is decided by the answer to 33 21.
  if (KwpExchange({0x31, 0x21}).result != ResultNoLink) {
    SleepMs(pauseMs);
    ok = KwpExchange({0x33, 0x21}).result == 2;
  }
  task.message += Outcome(ok);
  return 0;
}

int KwpStoredDataDownload(ActuatorTask& task, const char* fileSuffix, bool nameWithoutFolder) {
  const std::string title = Text("View_68") + ": ";
  // The failure message is set first, so the early returns below need no message of their own.
  task.message = title + Outcome(false);
  const LinkAnswer start = KwpExchange({0x31, 0x24});
  if (start.result != 2) return 0;
  // A result of 2 guarantees that this byte is there. The block counter is an int, so it can pass
  // 255 and end the loop even when the count is 255.
  const int blocks = start.response[1];

  const ProgramPaths& paths = ThePaths();
  const std::string fileName = paths.baseName + FileTimeStamp(LocalNow()) + fileSuffix;
  const std::string name = paths.dataFolder + fileName;
  const fs::path target = PathFromUtf8(name);
  fs::path partial = target;
  // The suffix is added to the file name itself, so the temporary file lies in the same folder as
  // the target and can simply be renamed.
  partial += ".part";
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  if (!out) return 0;
  for (int block = 1; block <= blocks; ++block) {
    const LinkAnswer answer = KwpExchange({0x33, 0x24, static_cast<uint8_t>(block)});
    if (answer.Readable() >= 3) {
      out.write(reinterpret_cast<const char*>(answer.response.data() + 2), answer.Readable() - 2);
    }
  }
  // Closing writes out buffered data, so a full disk may only show up here. It must come before
  // both the fail test and the rename.
  out.close();
  std::error_code error;
  // The rename is tried only if writing succeeded, and the comma expression then tests its error
  // code. On failure the temporary file is removed, and an error from that removal is ignored.
  if (out.fail() || (fs::rename(partial, target, error), error)) {
    fs::remove(partial, error);
    return 0;
  }
  task.message = title + Outcome(true) + "\n" + (nameWithoutFolder ? fileName : name);
  return 0;
}

}  // namespace korvex
