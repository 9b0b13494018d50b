#pragma once
// The front end around a connection as the window runs it, without widgets: the settings and
// logs of a [Modells] entry on a simulated port of the test's own, the real link and
// identification threads started by StartConnection, and a shell that acts as the window's:
// it confirms every message at once, goes online, ends a connection whose sync prompt closed
// on a failed wake-up, and runs Disconnect with its message on the calling thread.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../base/temp_folder.h"
#include "../sim/stretched_pulse.h"
#include "app/connection.h"
#include "base/clock.h"
#include "base/completion.h"
#include "base/default_settings.h"
#include "base/ini_file.h"
#include "base/language.h"
#include "base/paths.h"
#include "base/settings.h"
#include "base/shell.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "jobs/current_view.h"
#include "jobs/measurement_cycle.h"
#include "link/link_connection.h"
#include "link/simulated_port.h"
#include "logging/csv_log.h"
#include "sim/virtual_ecu.h"

namespace korvex::test {

class FrontEndShell final : public Shell {
 public:
  FrontEndShell() { InstallShell(this); }
  ~FrontEndShell() override {
    Settle();
    InstallShell(nullptr);
  }

  void PostThreadMessage(const std::string& text) override {
    Record(prompts_, text);
    ThePrompt().promptSemaphore.release();
  }
  void ShowIgnitionPrompt() override {}
  // The window disconnects when the prompt closes without the ECU having answered: on its own
  // thread, not on the link thread that closed it.
  void CloseIgnitionPrompt(int data) override {
    if (data != 1 || !connected_.load()) return;
    std::lock_guard guard(lock_);
    mainThread_.emplace_back([this] { Disconnect(false); });
  }
  void MeasurementsDone() override {}
  void ReportDone() override {}
  void SetEcuInfoText(const std::string&) override {}
  void GoOnline() override {
    if (connected_.load() && TheLink().LinkState() == 1) online_ = true;
  }
  void Disconnect(bool waitForLink) override {
    DisconnectSteps steps;
    steps.begin = [this] { return connected_.exchange(false); };
    steps.tell = [this](const std::string& text) { Record(told_, text); };
    steps.end = [this] { online_ = false; };
    RunDisconnect(waitForLink, steps);
  }
  void ShowMessage(const std::string& text) override { Record(prompts_, text); }

  // Waits for what the window's thread was asked to do.
  void Settle() {
    std::vector<std::thread> work;
    {
      std::lock_guard guard(lock_);
      work.swap(mainThread_);
    }
    for (std::thread& t : work) t.join();
  }

  void MarkConnected() { connected_ = true; }
  bool Connected() const { return connected_.load(); }
  bool Online() const { return online_.load(); }
  // What Disconnect told the user, in order.
  std::vector<std::string> Told() const { return Copy(told_); }
  // Every other message (the ignition prompt, warnings).
  std::vector<std::string> Prompts() const { return Copy(prompts_); }

 private:
  void Record(std::vector<std::string>& into, const std::string& text) {
    std::lock_guard guard(lock_);
    into.push_back(text);
  }
  std::vector<std::string> Copy(const std::vector<std::string>& from) const {
    std::lock_guard guard(lock_);
    return from;
  }

  mutable std::mutex lock_;
  std::vector<std::string> told_;
  std::vector<std::string> prompts_;
  std::vector<std::thread> mainThread_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> online_{false};
};

// One connection to a virtual ECU of a [Modells] entry, as the program makes it.
class FrontEnd {
 public:
  // `ids` are put into the first selectors; the debug and CSV logs go to a folder of the test.
  FrontEnd(const std::string& key, int slowInit, const std::vector<int>& ids,
           SimulatedPort::Options port = {}) {
    WaitForMeasurementThread();
    ResetLink();
    ResetRegistry();
    // A busy machine may stretch the pulse past what the virtual ECU takes: it is told then.
    TakeStretchedPulsesUnlessRealTime();
    TheRowRecords() = RowRecords{};
    CurrentView() = ViewMeasurements;
    ClearLanguageTable();
    LoadLanguageSection(IniFile::Parse(DefaultSettingsText()), "English");
    ThePaths().baseName = "korvex";
    Settings& settings = TheSettings();
    settings = Settings{};
    LoadSettings(settings, logs_.File("korvex.ini"), logs_.Folder());
    settings.port = kSimulatorPortName;
    settings.modell = key;
    settings.slowInit = slowInit;
    settings.logging = 1;
    settings.csv = 1;
    settings.loggingDirectory = logs_.Folder();
    const ModelEntry* entry = FindModelEntry(settings, key);
    if (entry == nullptr) return;
    ecu_ = sim::MakeVirtualEcu(entry->modelCode, entry->variantCode);
    if (!ecu_ || !BindModelEntry(*entry, settings)) return;
    TheDriverTable().BuildLists(0);
    for (int slot = 0; slot < kValueSlots; ++slot) {
      TheDriverTable().FillValueList(slot, "", slot < static_cast<int>(ids.size()) ? ids[slot] : 0);
    }
    SetSimulatorPortFactory([this, port]() -> std::unique_ptr<SerialPort> {
      auto made =
          std::make_unique<SimulatedPort>(std::shared_ptr<KLinePeer>(sim::MakePeer(ecu_)), port);
      port_ = made.get();
      return made;
    });
  }

  ~FrontEnd() {
    if (ecu_) ecu_->SetTrace({});
    shell_.Settle();
    RequestQuit();
    TheConnectionThreads().WaitForAll(kLinkStopTimeoutMs);
    TheConnectionThreads().Release();
    WaitForMeasurementThread();
    CloseConnectionLogs();
    SetSimulatorPortFactory(nullptr);
    ResetLink();
    ResetRegistry();
    ResetPrompt();
    ClearLanguageTable();
    TheSettings() = Settings{};
  }

  bool Bound() const { return ecu_ != nullptr; }
  sim::VirtualEcu& ecu() { return *ecu_; }
  FrontEndShell& shell() { return shell_; }
  // The port of the connection (valid while its link thread runs).
  SimulatedPort* port() { return port_.load(); }

  // Connect, then wait until the identification has ended; whether the connection is online.
  bool Connect(int identifyBoundMs) {
    shell_.MarkConnected();
    if (!StartConnection(TheSettings(), ThePaths(), TheDriverTable(), TheConnectionThreads())) {
      return false;
    }
    const std::shared_ptr<Completion> identified = TheConnectionThreads().IdentifyEnded();
    identifyEnded_ = identified && identified->WaitUntil(NowMs() + identifyBoundMs);
    return shell_.Online();
  }
  bool IdentifyEnded() const { return identifyEnded_; }

  // Waits until the link thread has ended and the window has done what that asked of it;
  // whether the link ended within `boundMs`.
  bool AwaitLinkEnd(int boundMs) {
    const bool ended = TheLink().WaitForEnd(boundMs);
    shell_.Settle();
    return ended;
  }

  // One measurement cycle and its CSV row, as the measurement view runs them; whether any
  // chosen slot got a value.
  bool MeasurementCycle() {
    RunMeasurementCycle(TheRowRecords());
    AddCsvRow(TheRowRecords());
    bool any = false;
    for (int slot = 0; slot < kValueSlots; ++slot) {
      const std::string& value = TheRowRecords()[slot].valueText;
      any = any || (!value.empty() && value != "----");
    }
    return any;
  }

  // The user's Disconnect, run on a thread of its own; whether it returned within `boundMs`.
  // A connection that something else has ended already is left alone, as the window offers
  // Connect then.
  bool UserDisconnect(int boundMs) {
    auto returned = std::make_shared<Completion>();
    std::thread user([this, returned] {
      if (shell_.Connected()) shell_.Disconnect(TheConnectionThreads().LinkRunning());
      returned->Set();
    });
    const bool inTime = returned->WaitUntil(NowMs() + boundMs);
    user.join();
    return inTime;
  }

  // The files in the log folder that end with `ending`.
  std::vector<std::string> LogFiles(const std::string& ending) const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(logs_.Folder())) {
      const std::string name = e.path().string();
      if (name.size() >= ending.size() &&
          name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
        found.push_back(name);
      }
    }
    return found;
  }
  static std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  testing::TempFolder logs_;
  FrontEndShell shell_;
  std::shared_ptr<sim::VirtualEcu> ecu_;
  std::atomic<SimulatedPort*> port_{nullptr};
  bool identifyEnded_ = false;
};

}  // namespace korvex::test
