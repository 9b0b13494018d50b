/*
 * Looks up a model's table and turns its rows into answer bytes. FindKwpModel finds the model by
 * code, FindLid the row of an identifier in it, and EncodeRow scales the engine value and writes
 * it in the row's width. WithChanges derives one row list from another.
 */
#include "sim/kwp_model.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace korvex::sim {

std::vector<LidRow> WithChanges(std::vector<LidRow> base, std::span<const LidRow> changes) {
  for (const LidRow& change : changes) {
    auto same = [&](const LidRow& r) { return r.lid == change.lid; };
    // Erasing first keeps identifiers unique; a replaced row moves to the end, and of two changes
    // for one identifier the later wins.
    std::erase_if(base, same);
    if (change.width != Width::Absent) base.push_back(change);
  }
  return base;
}

const LidRow* FindLid(const KwpModel& model, uint8_t lid) {
  auto it = std::find_if(model.lids.begin(), model.lids.end(),
                         [lid](const LidRow& r) { return r.lid == lid; });
  return it == model.lids.end() ? nullptr : &*it;
}

namespace {

void PutBigEndian(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Fixes the type to int64_t, since std::clamp cannot deduce one type from mixed literals.
int64_t Clamp(int64_t v, int64_t lo, int64_t hi) {
  return std::clamp(v, lo, hi);
}

}  // namespace

std::vector<uint8_t> EncodeRow(const LidRow& row, const EngineState& s) {
  // Out-of-range values saturate instead of wrapping: 300 in U8 gives FF. Negative ones become
  // two's complement, -3 in S8 giving FD.
  int64_t raw = std::llround(Value(row.q, s) * row.scale + row.offset);
  std::vector<uint8_t> out;
  switch (row.width) {
    case Width::Absent:
      break;
    case Width::U8:
      PutBigEndian(out, Clamp(raw, 0, 0xFF), 1);
      break;
    case Width::S8:
      PutBigEndian(out, static_cast<uint8_t>(Clamp(raw, -128, 127)), 1);
      break;
    case Width::U16:
      PutBigEndian(out, Clamp(raw, 0, 0xFFFF), 2);
      break;
    case Width::S16:
      PutBigEndian(out, static_cast<uint16_t>(Clamp(raw, -32768, 32767)), 2);
      break;
    case Width::U24:
      PutBigEndian(out, Clamp(raw, 0, 0xFFFFFF), 3);
      break;
    case Width::U32:
      PutBigEndian(out, Clamp(raw, 0, 0xFFFFFFFF), 4);
      break;
    case Width::U32Le: {
      auto v = static_cast<uint32_t>(Clamp(raw, 0, 0xFFFFFFFF));
      // Lowest byte first: 41230 (0xA10E) goes out as 0E A1 00 00.
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
      break;
    }
    case Width::Chars3: {
      std::string text = s.hwVersion;
      // Cuts or pads with blanks to exactly three characters.
      text.resize(3, ' ');
      out.assign(text.begin(), text.end());
      break;
    }
  }
  return out;
}

const KwpModel* FindKwpModel(std::string_view code) {
  // Built once, on the first call, and kept until exit, so returned pointers stay valid.
  static const std::vector<std::unique_ptr<KwpModel>> models = [] {
    std::vector<std::unique_ptr<KwpModel>> all;
    for (auto make : {MiuG3Model, Miu1Model, Model59M, Model5AM, Model5SM, Model5DM, Model7SM}) {
      all.push_back(std::make_unique<KwpModel>(make()));
    }
    return all;
  }();
  for (const auto& m : models) {
    if (m->code == code) return m.get();
  }
  return nullptr;
}

}  // namespace korvex::sim
