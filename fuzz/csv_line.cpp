// The CSV value log's quoting on any texts: a line read back by the rules of RFC 4180 (every
// field quoted, quotes doubled, commas between, CR LF at the end) gives exactly the fields
// written, whatever quotes, commas and line breaks they hold; a line whose texts hold no line
// break is one line; the header and data lines carry the time column and the eight slots.
//
// Input: the fields, separated by NUL bytes.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "fuzz_check.h"
#include "logging/csv_log.h"

namespace korvex {
namespace {

using fuzz::Require;
using fuzz::SplitAtNul;

// The fields of one record of quoted fields, or nullopt when it is not one.
std::optional<std::vector<std::string>> ReadRecord(std::string_view line) {
  if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n") return std::nullopt;
  line.remove_suffix(2);
  std::vector<std::string> fields;
  if (line.empty()) return fields;
  size_t i = 0;
  while (true) {
    if (i >= line.size() || line[i] != '"') return std::nullopt;
    std::string field;
    for (++i;; ++i) {
      if (i >= line.size()) return std::nullopt;  // no closing quote
      if (line[i] != '"') {
        field += line[i];
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        ++i;
        break;
      }
    }
    fields.push_back(std::move(field));
    if (i == line.size()) return fields;
    if (line[i] != ',') return std::nullopt;
    ++i;
  }
}

bool HoldsLineBreak(const std::vector<std::string>& fields) {
  for (const std::string& f : fields) {
    if (f.find_first_of("\r\n") != std::string::npos) return true;
  }
  return false;
}

void CheckLine(const std::string& line, const std::vector<std::string>& fields) {
  Require(ReadRecord(line) == fields, "the line reads back as the fields written");
  if (!HoldsLineBreak(fields))
    Require(line.find_first_of("\r\n") == line.size() - 2, "the line is one line");
}

}  // namespace
}  // namespace korvex

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace korvex;
  LoadLanguageSection(IniFile::Parse(DefaultSettingsText()), "English");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvex;
  const std::vector<std::string> fields =
      SplitAtNul(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckLine(CsvLine(fields), fields);

  CsvSlotNames names;
  RowRecords records;
  for (size_t i = 0; i < names.size(); ++i) {
    names[i] = i < fields.size() ? fields[i] : "";
    records[i].valueText = fields[(i + 1) % fields.size()];
  }
  int64_t elapsedMs = 0;
  if (size > 0) std::memcpy(&elapsedMs, data, std::min(size, sizeof elapsedMs));

  std::vector<std::string> header{Text("CSV_1")};
  header.insert(header.end(), names.begin(), names.end());
  CheckLine(CsvHeaderLine(names), header);
  std::vector<std::string> row{std::to_string(elapsedMs)};
  for (size_t i = 0; i < names.size(); ++i) row.push_back(records[i].valueText);
  CheckLine(CsvDataLine(records, elapsedMs), row);
  return 0;
}
