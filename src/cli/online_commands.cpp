#include "cli/online_commands.h"

#include <cmath>
#include <ctime>
#include <functional>

#include "app/connection.h"
#include "base/clock.h"
#include "base/language.h"
#include "base/local_time.h"
#include "base/utf8_path.h"
#include "cli/terminal.h"
#include "cli/terminal_shell.h"
#include "drivers/fault_list.h"
#include "jobs/current_view.h"
#include "jobs/fault_reading.h"
#include "jobs/measurement_cycle.h"
#include "jobs/report.h"
#include "link/link_connection.h"
#include "logging/csv_log.h"

namespace korvex {

namespace {

// Whole cycles without any reading after which the ECU counts as gone (ignition off, dead).
constexpr int kSilentCyclesLimit = 3;

// What a report says of a part the ECU did not answer.
constexpr const char* kNotReadText = "not read: the ECU did not answer";

// A value came back. A refused request, a garbled or cut answer and a late one leave "----":
// frames of those kinds are no sign of a working ECU.
bool GotReading(const MeasurementRecord& record) {
  return !record.valueText.empty() && record.valueText != kNoValueText;
}

// Counts the cycles in a row that brought no reading at all.
class SilenceWatch {
 public:
  void CycleStarts() { readings_ = 0; }
  void Count(const MeasurementRecord& record) { readings_ += GotReading(record) ? 1 : 0; }
  // After the cycle: true once the limit is reached.
  bool CycleEndedSilent() {
    silentCycles_ = readings_ == 0 ? silentCycles_ + 1 : 0;
    return silentCycles_ >= kSilentCyclesLimit;
  }

 private:
  int readings_ = 0;
  int silentCycles_ = 0;
};

int EcuStoppedAnswering() {
  TellUser("korvex-cli: the ECU stopped answering (no reading for " +
           std::to_string(kSilentCyclesLimit) + " whole cycles)");
  return kExitNoAnswer;
}

// Why a command's loop ended early.
int StoppedStatus() {
  if (Interrupted()) return InterruptExitStatus();
  if (OutputBroken()) return kExitOutputClosed;
  if (TheLink().PortLost()) return kExitConnect;  // Disconnect has told it
  TellUser("korvex-cli: the connection to the ECU ended");
  return kExitConnect;
}

// Connect, run `work` on a worker while the main thread watches for Ctrl-C, disconnect.
int WithEcu(CommandContext& c, const std::function<int()>& work) {
  const int status = ConnectEcu(c.shell, c.connect);
  if (status != kExitOk) return status;
  const int result = RunWhileOnline(c.shell, work);
  EndConnection();
  if (Interrupted()) return InterruptExitStatus();
  // The debug log said it would hold the session.
  return result == kExitOk && ConnectionLogsFailed() ? kExitNoAnswer : result;
}

std::string NameOf(int id) {
  for (const ValueSelectorItem& item : OfferedMeasurements()) {
    if (item.id == id) return item.name;
  }
  return "";
}

// The older models' drivers list "No actual faults" also when their requests went unanswered:
// only an answer of the ECU during the read lets the lists stand.
void ReadFaultsAnswered(const std::function<void()>& read) {
  const int64_t before = TheLink().Answers();
  if (read) read();
  if (TheLink().Answers() == before) TheFaultLists().Clear();
}

int PrintFaultLists() {
  const FaultLists& lists = TheFaultLists();
  if (lists.current.empty() && lists.stored.empty()) {
    TellUser("korvex-cli: the ECU did not answer the fault memory request");
    return kExitNoAnswer;
  }
  for (const std::string& line : lists.current) {
    if (!WriteResultLine("new\t" + ResultField(line))) return StoppedStatus();
  }
  for (const std::string& line : lists.stored) {
    if (!WriteResultLine("stored\t" + ResultField(line))) return StoppedStatus();
  }
  return kExitOk;
}

// The ids go into the first slots as if chosen in their selectors; the rest stay empty.
void ChooseSlots(const std::vector<int>& ids) {
  for (int slot = 0; slot < kValueSlots; ++slot) {
    const ValueSelector& selector = TheValueSelectors()[slot];
    int chosen = 0;
    for (int item = 0; item < static_cast<int>(selector.items.size()); ++item) {
      if (slot < static_cast<int>(ids.size()) && selector.items[item].id == ids[slot]) {
        chosen = item;
        break;
      }
    }
    SelectValueItem(slot, chosen);
  }
}

// Waits for the running cycle; an interrupt stops it after the read in progress.
void AwaitCycle(TerminalShell& shell) {
  while (!TakeFinishedMeasurementCycle()) {
    if (!shell.ServeMainThread() || Interrupted()) {
      RequestStop();
      WaitForMeasurementThread();
      return;
    }
    shell.WaitForWork();
  }
}

struct CycleRun {
  long logged = 0;
  bool complete = false;  // the cycles or seconds asked for are done
  bool silent = false;    // ended because the ECU stopped answering
};

// The measurement view's loop: a cycle, its CSV row, the next cycle.
CycleRun RunCycles(TerminalShell& shell, const CliOptions& options) {
  const int64_t start = NowMs();
  const int64_t limitMs = options.seconds ? std::llround(*options.seconds * 1000.0) : 0;
  CycleRun run;
  SilenceWatch silence;
  while (!run.complete && !Interrupted()) {
    silence.CycleStarts();
    // The CSV holds no status: its exchange would only halve the rate of a single value.
    if (!StartMeasurementThread(CycleStatus::Skip)) break;
    AwaitCycle(shell);
    // A stopped cycle is incomplete: like the view, it is not shown or logged.
    if (TheLink().StopRequested() || Interrupted()) break;
    const RowRecords& records = TheRowRecords();
    AddCsvRow(records);
    ++run.logged;
    for (int slot = 0; slot < kValueSlots; ++slot) {
      if (records[slot].id > 0) silence.Count(records[slot]);
    }
    run.silent = silence.CycleEndedSilent();
    if (run.silent) break;
    run.complete = options.cycles ? run.logged >= *options.cycles : NowMs() - start >= limitMs;
  }
  WaitForMeasurementThread();
  return run;
}

}  // namespace

int RunIdentify(CommandContext& c) {
  return WithEcu(c, [&] {
    // The window goes online with the name alone; a script asked for the identification.
    if (IdentificationUnread()) {
      TellUser("korvex-cli: the ECU identification failed: it could not be read");
      return kExitConnect;
    }
    std::string text = c.shell.EcuInfoText();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!WriteResultLine(ResultField(line))) return StoppedStatus();
      start = end + 1;
    }
    return kExitOk;
  });
}

int RunRead(CommandContext& c) {
  std::vector<MeasurementRecord> records(c.ids.size());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < c.ids.size(); ++i) {
    records[i].id = c.ids[i];
    names.push_back(ResultField(NameOf(c.ids[i])));
  }
  const auto read = TheDriverTable().ReadMeasurement;
  const long cycles = c.options.cycles.value_or(1);
  return WithEcu(c, [&] {
    SilenceWatch silence;
    for (long cycle = 1; cycle <= cycles; ++cycle) {
      silence.CycleStarts();
      for (std::size_t i = 0; i < records.size(); ++i) {
        if (ShouldStop()) return StoppedStatus();
        MeasurementRecord& r = records[i];
        r.valueText = kNoValueText;
        read(r);
        // A read that the stop broke off is no result.
        if (ShouldStop()) return StoppedStatus();
        silence.Count(r);
        const std::string line = std::to_string(cycle) + "\t" + std::to_string(r.id) + "\t" +
                                 names[i] + "\t" + ResultField(r.valueText) + "\t" +
                                 ResultField(r.unitText) + "\t" + std::to_string(r.raw);
        if (!WriteResultLine(line)) return StoppedStatus();
      }
      if (silence.CycleEndedSilent()) return EcuStoppedAnswering();
    }
    return kExitOk;
  });
}

int RunStatus(CommandContext& c) {
  return WithEcu(c, [&] {
    MeasurementRecord record;
    record.valueText.clear();
    const int read = TheDriverTable().ReadStatus(record);
    if (ShouldStop()) return StoppedStatus();
    if (read != 1) {
      TellUser("korvex-cli: the ECU did not answer the status request");
      return kExitNoAnswer;
    }
    for (const std::string& line : LinesUpToEmpty(record.valueText)) {
      if (!WriteResultLine(ResultField(line))) return StoppedStatus();
    }
    return kExitOk;
  });
}

int RunFaults(CommandContext& c) {
  return WithEcu(c, [&] {
    TheFaultLists().Clear();
    ReadFaultsAnswered(TheDriverTable().ReadFaults);
    if (Interrupted()) return StoppedStatus();
    return PrintFaultLists();
  });
}

int RunClearFaults(CommandContext& c) {
  return WithEcu(c, [&] {
    const DriverTable& table = TheDriverTable();
    TheFaultLists().Clear();
    const FaultClearing cleared = ClearFaultsAndTell(table);
    if (Interrupted()) return StoppedStatus();
    // The drivers that end the connection after clearing have told the outcome.
    if (!cleared.confirmed) {
      TellUser("korvex-cli: the ECU did not confirm the clearing");
      return kExitNoAnswer;
    }
    const FaultLists& lists = TheFaultLists();
    if (lists.current.empty() && lists.stored.empty()) {
      if (ShouldStop()) return kExitOk;
      ReadFaultsAnswered(table.ReadFaults);
    }
    return PrintFaultLists();
  });
}

int RunMonitor(CommandContext& c) {
  const std::string& file = *c.options.csvFile;
  ChooseSlots(c.ids);
  CurrentView().store(ViewMeasurements);
  CsvSlotNames names;
  for (int slot = 0; slot < kValueSlots; ++slot) names[slot] = SelectedValueName(slot);

  int status = ConnectEcu(c.shell, c.connect);
  if (status != kExitOk) return status;
  // Only an ECU that is online replaces an earlier file. The rows go in as they come, so a
  // ride cut off by the ignition still leaves them.
  OpenCsvLogFile(file, names);
  const CycleRun run = RunCycles(c.shell, c.options);
  if (run.silent) {
    status = EcuStoppedAnswering();
  } else if (!run.complete && !Interrupted()) {
    status = StoppedStatus();
  }
  EndConnection();
  // Disconnect has closed the log, unless it came before the log was opened.
  const std::string late = CloseCsvLog();
  if (!late.empty()) TellUser(late);
  if (Interrupted()) return InterruptExitStatus();
  // Rows that did not reach the file must not pass for a complete log.
  if (ConnectionLogsFailed() || !late.empty()) return kExitNoAnswer;
  TellUser(std::to_string(run.logged) + " cycles: " + file);
  return status;
}

// "item 3 of 87: RPM" on standard error: a report of a silent ECU takes minutes.
void TellReportItem(int item, int items, const std::string& name) {
  TellUser("Report item " + std::to_string(item) + " of " + std::to_string(items) + ": " +
           ResultField(name));
}

std::string Unanswered(const ReportGaps& gaps) {
  if (gaps.status && gaps.faults) return "the status and fault memory requests";
  return gaps.status ? "the status request" : "the fault memory request";
}

int RunReport(CommandContext& c) {
  const std::string target = c.options.arguments.front();
  return WithEcu(c, [&] {
    CurrentView().store(ViewReport);
    ReportSource source = CurrentReportSource(c.shell.EcuInfoText());
    source.notReadText = kNotReadText;
    source.readFaults = [read = source.readFaults] { ReadFaultsAnswered(read); };
    ReportProgress progress;
    progress.itemStarts = TellReportItem;
    ReportGaps gaps;
    const ReportRows rows = BuildReport(
        source, [] { return ShouldStop(); }, progress, &gaps);
    if (ShouldStop()) return StoppedStatus();
    std::string error;
    if (!SaveReport(rows, target, LocalNow(), &error)) {
      TellUser(Text("Report_62") + ": " + target + ": " + error);
      return kExitNoAnswer;
    }
    TellUser(Text("Report_61") + ": " + target);
    if (gaps.status || gaps.faults) {
      TellUser("korvex-cli: the report is incomplete: the ECU did not answer " + Unanswered(gaps));
      return kExitNoAnswer;
    }
    return kExitOk;
  });
}

}  // namespace korvex
