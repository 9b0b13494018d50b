#pragma once
// What distinguishes one KWP2000 ECU model from another: its wake-up address and timing, the
// local identifiers it answers and how each is encoded from the engine state, its status block,
// its identification layout, its outputs and its routines. One service engine serves them all.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/quantity.h"

namespace korvex::sim {

enum class Width : uint8_t {
  Absent,  // in an override list: the model lacks this identifier
  U8,
  S8,
  U16,
  S16,
  U24,
  U32,
  U32Le,
  Chars3,  // the hardware version text
};

// raw = Value(q) × scale + offset, rounded, then cut to the width.
struct LidRow {
  uint8_t lid;
  Width width;
  Quantity q = Quantity::Zero;
  double scale = 1;
  double offset = 0;
};

// A constant answer: `value` in `width`.
constexpr LidRow Fixed(uint8_t lid, Width width, double value) {
  return {lid, width, Quantity::Zero, 1, value};
}

enum class RoutineKind : uint8_t {
  Instant,     // done at once; the results request answers with a status byte
  Polled,      // the results request is refused as busy until a few polls have passed
  StoredData,  // the start answers the block count, the results request hands out block n
  Switch,      // the start carries the new setting and answers with the identifier alone
  Counter,     // resets the partial distance; the answer carries the number of resets
};

struct RoutineRow {
  uint8_t lid;
  RoutineKind kind;
};

// Where the identification answer holds its text fields: response bytes first..last.
struct IdentField {
  int first;
  int last;
};

struct IdentLayout {
  bool viaLocalId;  // true: 21 B0; false: 1A 80
  int length;       // data bytes after the service id, identifier echo included
  std::vector<IdentField> fields;
  int versionAt = -1;  // four version bytes at this offset, -1 none
};

struct KwpModel {
  std::string code;
  uint8_t fiveBaudAddress = 0x01;
  // The sync byte 0x55 goes out while the address byte's stop bit still lasts, not the W1 time
  // after it: this model's tester takes only bytes already waiting when its stop bit ends.
  bool syncInStopBit = false;
  // Its tester wakes it by the 5-baud address only, never by the fast initialisation; where
  // the address cannot be seen (a pseudo-terminal), it may be taken as sent at the opening.
  bool fiveBaudOnly = false;
  std::vector<LidRow> lids;
  std::vector<LidRow> statusBlock;  // response bytes 1..16 of 21 A6; empty: no status block
  IdentLayout ident;
  std::vector<uint8_t> outputs;  // InputOutputControl identifiers
  std::vector<RoutineRow> routines;
  bool storedData = false;  // 14 FF 24 clears the stored-data blocks
};

// The model of a KWP2000 model code ("MIUG3", "5AM", ...), or nullptr.
const KwpModel* FindKwpModel(std::string_view code);

// Each model's table, built from shared rows and the model's own differences.
KwpModel MiuG3Model();
KwpModel Miu1Model();
KwpModel Model59M();
KwpModel Model5AM();
KwpModel Model5SM();
KwpModel Model5DM();
KwpModel Model7SM();

// `base` with each row of `changes` replacing the row of the same identifier (or added, or,
// with Width::Absent, removed).
std::vector<LidRow> WithChanges(std::vector<LidRow> base, std::span<const LidRow> changes);

// The row of `lid`, or nullptr.
const LidRow* FindLid(const KwpModel& model, uint8_t lid);

// The answer bytes of a row (without the identifier echo).
std::vector<uint8_t> EncodeRow(const LidRow& row, const EngineState& s);

}  // namespace korvex::sim
