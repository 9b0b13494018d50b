#pragma once
// ECU detection: which model keys fit the ECU on a port. It wakes the ECU with each model
// family's wake-up in turn, through the connection object, and reads its identification with
// the drivers' read-only requests; each family ends with the goodbye of its link. Nothing else
// goes out: never a write, clear, actuator or routine service. It runs on the calling thread
// (a worker, never the window's main thread) while no connection runs, and ends within about a
// minute.

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/settings.h"
#include "drivers/models/identification_probe.h"
#include "link/cable_check.h"

namespace korvex {

struct DetectionFamily {
  const char* labelKey;  // its name in the progress lines
  WakeUpWay way;
  const char* linkOf;  // the model whose link wakes the ECU for the whole family
};

// In the order they are tried: the KWP2000 wake-ups first, the passive wait for the older
// ECUs' sync byte last.
std::span<const DetectionFamily> DetectionFamilies();

// A family's wake-ups and identifications are not started past this.
inline constexpr int kDetectionBudgetMs = 50000;

struct DetectionStep {
  enum Kind { Started, NoAnswer, Answered } kind = Started;
  const DetectionFamily* family = nullptr;
  std::vector<std::string> fitting;  // Answered: the model codes whose identification fits
};

enum class DetectionVerdict {
  Found,
  NoFit,     // an ECU answered, but no model's identification fits
  NoAnswer,  // no ECU answered: the cable check says more
  PortNotOpened,
  Cancelled,
};

struct DetectionResult {
  DetectionVerdict verdict = DetectionVerdict::NoAnswer;
  // Found: the entries that fit best, in the order of the [Modells] section. The model codes
  // (and variants) that the identification names come before those it merely fits.
  std::vector<ModelEntry> models;
  std::optional<CableCheck> cable;  // NoAnswer and PortNotOpened
};

class EcuDetection {
 public:
  using Report = std::function<void(const DetectionStep& step)>;

  // `entries`: the [Modells] section. `report` runs on the calling thread.
  DetectionResult Run(const std::string& portName, std::span<const ModelEntry> entries,
                      const Report& report = {});
  // Any thread: the family under way ends with its goodbye, and no other is tried.
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

// The progress line of a step in the user's language ("KWP2000 fast init: no answer").
std::string DetectionStepText(const DetectionStep& step);
// The outcome in the user's language: the keys found, or why none.
std::string DetectionResultText(const DetectionResult& result);

}  // namespace korvex
