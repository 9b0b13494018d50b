#include "jobs/actuator_run.h"

#include "base/language.h"

namespace korvex {

namespace {

constexpr const char* kIndent = "    ";
constexpr int kOutcomeWell = 255;
constexpr int kOutcomeFailed = 238;
// How long the end of the program lets a worker finish the exchange it is in.
constexpr int kWorkerEndTimeoutMs = 3000;

void AddGroup(const ActuatorList& list, int engineOff, std::vector<ActuatorLine>& lines) {
  for (const ActuatorEntry& entry : list) {
    if (entry.engineOff == engineOff) lines.push_back({kIndent + entry.name, entry.index});
  }
}

}  // namespace

std::vector<ActuatorLine> ActuatorLines(const ActuatorList& list) {
  std::vector<ActuatorLine> lines{{Text("Status_12"), kHeadingLine}};
  AddGroup(list, 1, lines);
  bool anyRunning = false;
  for (const ActuatorEntry& entry : list) anyRunning = anyRunning || entry.engineOff == 0;
  if (anyRunning) {
    lines.push_back({Text("Status_11"), kHeadingLine});
    AddGroup(list, 0, lines);
  }
  return lines;
}

const ActuatorEntry* FindActuatorEntry(const ActuatorList& list, int itemData) {
  for (const ActuatorEntry& entry : list) {
    if (entry.index == itemData && itemData != kHeadingLine) return &entry;
  }
  return nullptr;
}

PolledOutcome ClassifyPolledByte(int result) {
  if (result < 0) return PolledOutcome::NoNews;
  if (result == kOutcomeWell) return PolledOutcome::EndedWell;
  if (result == kOutcomeFailed) return PolledOutcome::Failed;
  return PolledOutcome::Ended;
}

bool CountDownRetries(ActuatorTask& task) {
  --task.retryCounter;
  return task.retryCounter <= 0;
}

ActuatorWorker::~ActuatorWorker() {
  // The procedure works on the task and the driver; at the end of the program a stopped link
  // makes it return soon.
  thread_.WaitForEnd(kWorkerEndTimeoutMs);
}

bool ActuatorWorker::Start(const ActuatorEntry& entry, ActuatorTask& task) {
  if (thread_.Running() || !entry.procedure) return false;
  task = ActuatorTask{};
  return thread_.Start([procedure = entry.procedure, &task] { procedure(1, task); });
}

bool ActuatorWorker::WaitForEnd(int timeoutMs) {
  return thread_.WaitForEnd(timeoutMs);
}

}  // namespace korvex
