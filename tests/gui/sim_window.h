#pragma once
// The main window connected to the virtual ECU of one [Modells] entry, with what the ECU
// received recorded from its trace: the byte of each legacy exchange, the service bytes of
// each KWP2000 request. The ECU outlives the test; its knobs, engine and trace are handed back
// at the end.

#include <QAction>
#include <QApplication>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/connection.h"
#include "app/gui/main_window.h"
#include "drivers/models/model_table.h"
#include "jobs/measurement_cycle.h"
#include "link/link_connection.h"
#include "shell_fixture.h"
#include "sim/install.h"
#include "sim/kwp_frame.h"

namespace korvex::testing {

// One request as the ECU saw it: hex bytes ("30 15 07 FF"), and for KWP2000 whether the
// frame carried the address bytes.
struct Received {
  std::string bytes;
  bool addressed = true;
  bool operator==(const Received&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Received& r) {
  return out << r.bytes << (r.addressed ? "" : " (length-only header)");
}

class SimWindowTest : public ShellTest {
 protected:
  void TearDown() override {
    RequestQuit();
    TheConnectionThreads().WaitForAll(5000);
    TheConnectionThreads().Release();
    WaitForMeasurementThread();
    window.reset();
    if (ecu) {
      ecu->SetTrace({});
      ecu->SetKnobs({});
      ecu->engine().Freeze(false);
    }
    ShellTest::TearDown();
  }

  // Binds `key`, builds the window and starts recording what the ECU receives.
  void Bind(const std::string& key) {
    LoadDefaultSettings();
    sim::InstallSimulator();
    TheSettings().port = "Simulator";
    TheSettings().modell = key;
    const ModelEntry* entry = FindModelEntry(TheSettings(), key);
    ASSERT_NE(entry, nullptr) << key;
    BindModelEntry(*entry);
    ecu = sim::SimulatorEcu(entry->modelCode, entry->variantCode);
    ASSERT_NE(ecu, nullptr) << key;
    ecu->SetKnobs({});
    // The ignition was off since the last test: a woken legacy ECU waits for a new wake-up.
    ecu->SetLine({});
    ecu->SetTrace([this](const std::string& line) { Record(line); });
    window = std::make_unique<MainWindow>(1.0f);
    window->ApplyLanguage();
    RebuildLists(false);
    window->UpdateMenuStates(true);
    window->show();
  }

  void Connect() {
    window->Item(CmdConnect)->trigger();
    ASSERT_TRUE(WaitFor([&] { return window->Online(); }, 30000));
  }
  void Open(Command view) {
    window->Item(view)->trigger();
    QApplication::processEvents();
  }

  // Changes the engine and keeps it so: its live values stop following the clock.
  void SetEngine(const std::function<void(sim::EngineState&)>& change) {
    ecu->engine().Read(sim::Engine::Clock::now());
    ecu->engine().Freeze(true);
    ecu->engine().Change(change);
  }
  sim::EngineState Engine() { return ecu->engine().Read(sim::Engine::Clock::now()); }

  // What the ECU received since the last call; only the requests whose bytes start with
  // `prefix` (KWP2000: the service id and its first parameters).
  std::vector<Received> TakeReceived(const std::string& prefix = "") {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Received> taken;
    for (const Received& r : received_) {
      if (r.bytes.rfind(prefix, 0) == 0) taken.push_back(r);
    }
    received_.clear();
    return taken;
  }
  void ForgetReceived() { TakeReceived(); }

  int IndexOf(const QString& text) const {
    for (int i = 0; i < static_cast<int>(messages.size()); ++i) {
      if (messages[i].text == text) return i;
    }
    return -1;
  }

  std::shared_ptr<sim::VirtualEcu> ecu;
  std::unique_ptr<MainWindow> window;

 private:
  // "-> " and hex bytes, nothing after them: one byte (legacy) or one whole frame.
  void Record(const std::string& line) {
    if (line.rfind("-> ", 0) != 0) return;
    std::istringstream in(line.substr(3));
    std::vector<uint8_t> bytes;
    std::string token;
    while (in >> token) {
      if (token.size() != 2 || token.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
        return;  // a wake-up byte or a frame the ECU dropped
      }
      bytes.push_back(static_cast<uint8_t>(std::stoi(token, nullptr, 16)));
    }
    Received r;
    if (ecu->kwp()) {
      if (sim::CheckFrame(bytes) != sim::FrameCheck::Ok) return;
      const sim::KwpRequest request = sim::DecodeFrame(bytes);
      r = {HexBytes(request.service.data(), request.service.size()), request.addressed};
    } else {
      r.bytes = HexBytes(bytes.data(), bytes.size());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(r);
  }

  std::mutex mutex_;
  std::vector<Received> received_;
};

}  // namespace korvex::testing
