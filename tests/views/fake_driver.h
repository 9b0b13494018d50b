#pragma once
// A driver table without an ECU for the view tests: every read of id n gives n * 1000 plus the
// number of earlier reads of that id, so values change from cycle to cycle and tell which
// cycle they came from. Id kFailingId never answers.

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "../base/recording_shell.h"
#include "drivers/registry.h"
#include "jobs/current_view.h"
#include "jobs/measurement_cycle.h"
#include "link/link_connection.h"

namespace korvex::testing {

inline constexpr int kFailingId = 99;
inline constexpr int kMaxId = 100;

class FakeDriver {
 public:
  // Runs inside each read on the measurement thread, before the record is filled.
  std::function<void(const MeasurementRecord&)> duringRead;
  // Runs after the record was filled; may change what the read gave.
  std::function<void(MeasurementRecord&)> afterRead;

  void Install(bool withStatus = true) {
    DriverTable& table = TheDriverTable();
    table = DriverTable{};
    table.ReadMeasurement = [this](MeasurementRecord& record) { return Read(record); };
    if (withStatus) {
      table.ReadStatus = [this](MeasurementRecord& record) {
        record.valueText = "Idle\nClosed loop " + std::to_string(statusReads++);
        return 1;
      };
    }
  }

  int ReadsOf(int id) const { return reads_[id].load(); }
  int TotalReads() const {
    int total = 0;
    for (const auto& n : reads_) total += n.load();
    return total;
  }
  std::atomic<int> statusReads{0};

 private:
  int Read(MeasurementRecord& record) {
    ResetForRead(record);
    if (duringRead) duringRead(record);
    if (record.id <= 0 || record.id >= kMaxId) return 0;
    const int n = reads_[record.id]++;
    if (record.id == kFailingId) return 0;
    record.raw = record.id * 1000 + n;
    record.valueText = std::to_string(record.raw);
    record.unitText = " u";
    record.hasBar = 1;
    record.barMin = 0;
    record.barMax = 100000;
    record.barValue = record.raw;
    record.graphPos = record.id * 10 + n % 10;
    if (afterRead) afterRead(record);
    return 1;
  }

  std::array<std::atomic<int>, kMaxId> reads_{};
};

// The names the selectors offer: the empty entry, then "Value 1".."Value 9" and the failing one.
inline std::vector<ValueSelectorItem> SelectorItems() {
  std::vector<ValueSelectorItem> items{{"", 0}};
  for (int id = 1; id <= 9; ++id) items.push_back({"Value " + std::to_string(id), id});
  items.push_back({"Never answers", kFailingId});
  return items;
}

// Selects id ids[slot] (0 = empty) in every selector and its row record.
inline void ChooseIds(const std::array<int, kValueSlots>& ids) {
  for (int slot = 0; slot < kValueSlots; ++slot) {
    ValueSelector& selector = TheValueSelectors()[slot];
    selector.items = SelectorItems();
    selector.selected = 0;
    for (int item = 0; item < static_cast<int>(selector.items.size()); ++item) {
      if (selector.items[item].id == ids[slot]) selector.selected = item;
    }
    TheRowRecords()[slot].id = selector.items[selector.selected].id;
  }
}

// Back to a fresh program, online, with the measurement view current.
inline void ResetForViewTest(int modelIndex = kModelMIUG3) {
  WaitForMeasurementThread();
  ResetLink();
  ResetRegistry();
  TheRowRecords() = RowRecords{};
  CurrentView() = ViewMeasurements;
  TheCurrentModel().modelIndex = modelIndex;
  TheLink().SetLinkState(1);
}

}  // namespace korvex::testing
