#include "app/ecu_detection.h"

#include <algorithm>
#include <map>

#include "app/cable_verdict.h"
#include "app/connection.h"
#include "base/clock.h"
#include "base/language.h"
#include "drivers/kwp/kwp_driver.h"
#include "drivers/legacy/legacy_driver.h"
#include "drivers/models/model_table.h"
#include "link/legacy_link.h"
#include "link/link_connection.h"
#include "link/link_thread.h"

namespace korvex {

namespace {

// The most patient link of each family: 5DM's 5-baud wake-up takes the sync byte whenever it
// comes within 3 s, which also suits the MIU ECUs; P8's reply wait is twice the P7's.
constexpr DetectionFamily kFamilies[] = {
    {"Detect_9", {WakeUpKind::FastInit}, "MIUG3"},
    {"Detect_10", {WakeUpKind::FiveBaud, 0x33}, "59M"},
    {"Detect_11", {WakeUpKind::FiveBaud, 0x01}, "5DM"},
    {"Detect_12", {WakeUpKind::LegacyNone}, "P8"},
    {"Detect_13", {WakeUpKind::LegacyDirect}, "15P"},
    {"Detect_14", {WakeUpKind::LegacyOnSync}, "16M"},
};

bool IsKwp(const WakeUpWay& way) {
  return way.kind == WakeUpKind::FastInit || way.kind == WakeUpKind::FiveBaud;
}

// Only the wake-up and StopCommunication of the model's link: no timing parameters, no
// diagnostic session, no return to normal.
LinkProfile DetectionProfile(LinkProfile profile) {
  profile.timingAndSession = false;
  profile.stopWithReturnToNormal = false;
  return profile;
}

LinkConnection::Body FamilyLink(const DetectionFamily& family, const std::string& portName) {
  const ModelRow* row = FindModelRow(ModelIndexOf(family.linkOf));
  if (!row) return {};
  if (row->kwp) {
    LinkConfig config;
    config.portName = portName;
    config.slowInit = family.way.kind == WakeUpKind::FiveBaud ? 1 : 0;
    return [profile = DetectionProfile(row->kwp->link), config](SerialPort& port) {
      return RunKwpLink(TheLink(), port, profile, config);
    };
  }
  const LegacyLinkProfile& profile = row->legacy->link;
  return [&profile, portName](SerialPort& port) {
    return RunLegacyLink(TheLink(), port, profile, {portName, {}});
  };
}

// What one family's wake-up gave.
struct FamilyAttempt {
  bool portOpened = true;
  bool answered = false;
  std::vector<std::pair<const ModelRow*, std::string>> fits;  // with the identification lines
};

// What each model has shown over the families tried.
struct Tally {
  int tried = 0;
  int fitted = 0;
  std::vector<std::string> texts;
};

bool Names(const std::vector<std::string>& texts, const std::string& code) {
  if (code.empty()) return false;
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return text.find(code) != std::string::npos; });
}

// How well an entry fits: its model code and variant named by the identification, its code
// named, its identification fitting every wake-up of its own that was tried, or only some.
int Score(const ModelEntry& entry, const Tally& tally) {
  if (tally.fitted == 0) return -1;
  if (Names(tally.texts, entry.modelCode)) return Names(tally.texts, entry.variantCode) ? 4 : 3;
  return tally.fitted == tally.tried ? 2 : 1;
}

}  // namespace

std::span<const DetectionFamily> DetectionFamilies() {
  return kFamilies;
}

namespace {

FamilyAttempt TryFamily(const DetectionFamily& family, const std::string& portName,
                        std::span<const ModelRow* const> candidates, int64_t deadlineMs,
                        const std::atomic<bool>& cancelled) {
  FamilyAttempt attempt;
  LinkConnection& link = TheLink();
  link.MarkConnecting();
  // A cancel that came between two families: its stop was reset just now.
  if (cancelled.load() || !link.Start(portName, FamilyLink(family, portName))) {
    link.SetLinkState(0);  // nothing else would settle it
    return attempt;
  }
  if (cancelled.load()) link.RequestStop();
  if (link.AwaitLinkState(deadlineMs) == 1) {
    IdentificationProbe probe;
    for (const ModelRow* row : candidates) {
      if (cancelled.load()) break;
      if (std::optional<std::string> lines = probe.Read(*row)) {
        attempt.fits.emplace_back(row, std::move(*lines));
      }
    }
    // The older models' link is up once their wake code is out, or at once without one: only
    // an answer shows that an ECU is there. Their sync byte and a KWP2000 wake-up are answers.
    attempt.answered =
        IsKwp(family.way) || family.way.kind == WakeUpKind::LegacyOnSync || link.Answers() > 0;
  }
  link.RequestStop();
  link.WaitForEnd(kLinkStopTimeoutMs);
  link.ResetMailbox();
  link.Release();
  attempt.portOpened = link.LastOutcome() != LinkOutcome::PortNotOpened;
  return attempt;
}

}  // namespace

DetectionResult EcuDetection::Run(const std::string& portName, std::span<const ModelEntry> entries,
                                  const Report& report) {
  const auto tell = [&report](const DetectionStep& step) {
    if (report) report(step);
  };
  const int64_t deadline = NowMs() + kDetectionBudgetMs;
  std::map<const ModelRow*, Tally> tallies;
  bool kwpFound = false;
  bool done = false;
  bool answered = false;
  DetectionResult result;
  for (const DetectionFamily& family : kFamilies) {
    if (cancelled_.load() || done || NowMs() >= deadline) break;
    // One bike has one ECU: once a KWP2000 wake-up fitted, the older protocol is not tried.
    if (!IsKwp(family.way) && kwpFound) break;
    std::vector<const ModelRow*> candidates;
    for (const ModelRow& row : ModelRows()) {
      if (WakesBy(row, family.way)) candidates.push_back(&row);
    }
    tell({DetectionStep::Started, &family, {}});
    const FamilyAttempt attempt = TryFamily(family, portName, candidates, deadline, cancelled_);
    if (!attempt.portOpened) {
      result.verdict = DetectionVerdict::PortNotOpened;
      result.cable = RunCableCheck(portName);
      return result;
    }
    if (cancelled_.load()) break;
    for (const ModelRow* row : candidates) ++tallies[row].tried;
    DetectionStep step{
        attempt.answered ? DetectionStep::Answered : DetectionStep::NoAnswer, &family, {}};
    for (const auto& [row, lines] : attempt.fits) {
      Tally& tally = tallies[row];
      ++tally.fitted;
      tally.texts.push_back(lines);
      step.fitting.emplace_back(row->code);
      // An identification that names its model needs no other wake-up to tell it.
      done = done || Names({lines}, row->code);
    }
    answered = answered || attempt.answered;
    if (!attempt.fits.empty()) {
      kwpFound = kwpFound || IsKwp(family.way);
      // An older ECU answers every address once awake: the wake-ups after the one it answered
      // would only wake it again, and its answers would fit every model.
      done = done || !IsKwp(family.way);
    }
    tell(step);
  }
  if (cancelled_.load()) {
    result.verdict = DetectionVerdict::Cancelled;
    return result;
  }
  int best = -1;
  std::vector<std::pair<int, const ModelEntry*>> scored;
  for (const ModelEntry& entry : entries) {
    const ModelRow* row = FindModelRow(ModelIndexOf(entry.modelCode));
    const auto tally = tallies.find(row);
    if (!row || tally == tallies.end()) continue;
    const int score = Score(entry, tally->second);
    best = std::max(best, score);
    scored.emplace_back(score, &entry);
  }
  for (const auto& [score, entry] : scored) {
    if (score >= 0 && score == best) result.models.push_back(*entry);
  }
  if (!result.models.empty()) {
    result.verdict = DetectionVerdict::Found;
  } else if (answered) {
    result.verdict = DetectionVerdict::NoFit;
  } else {
    result.verdict = DetectionVerdict::NoAnswer;
    result.cable = RunCableCheck(portName);
  }
  return result;
}

void EcuDetection::Cancel() {
  cancelled_.store(true);
  TheLink().RequestStop();
}

std::string DetectionStepText(const DetectionStep& step) {
  const std::string family = step.family ? Text(step.family->labelKey) : std::string();
  switch (step.kind) {
    case DetectionStep::Started:
      return family + " ...";
    case DetectionStep::NoAnswer:
      return family + ": " + Text("Detect_2");
    case DetectionStep::Answered:
      break;
  }
  if (step.fitting.empty()) return family + ": " + Text("Detect_4");
  std::string codes;
  for (const std::string& code : step.fitting) codes += (codes.empty() ? "" : ", ") + code;
  return family + ": " + Text("Detect_3") + " " + codes;
}

std::string DetectionResultText(const DetectionResult& result) {
  switch (result.verdict) {
    case DetectionVerdict::Found: {
      std::string keys;
      for (const ModelEntry& entry : result.models) keys += (keys.empty() ? "" : ", ") + entry.key;
      return Text("Detect_6") + ": " + keys;
    }
    case DetectionVerdict::NoFit:
      return Text("Detect_7");
    case DetectionVerdict::NoAnswer:
    case DetectionVerdict::PortNotOpened:
      return (result.verdict == DetectionVerdict::NoAnswer ? Text("Detect_5") + "\n" : "") +
             (result.cable ? CableVerdictText(*result.cable) : std::string());
    case DetectionVerdict::Cancelled:
      break;
  }
  return "";
}

}  // namespace korvex
