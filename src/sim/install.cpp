/*
 * Connects the "Simulator" port to virtual ECUs that are kept for the life of the program. The
 * registered factory looks up the selected model on every call, takes its ECU from the cache in
 * SimulatorEcu and wraps a new peer for it in a port.
 */
#include "sim/install.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "base/settings.h"
#include "link/serial_port.h"
#include "link/simulated_port.h"
#include "sim/wakeup_detector.h"

namespace korvex::sim {

std::shared_ptr<VirtualEcu> SimulatorEcu(std::string_view modelCode, std::string_view variantCode) {
  static std::mutex lock;
  static std::map<std::pair<std::string, std::string>, std::shared_ptr<VirtualEcu>> ecus;
  std::lock_guard guard(lock);
  auto key = std::make_pair(std::string(modelCode), std::string(variantCode));
  auto it = ecus.find(key);
  if (it != ecus.end()) return it->second;
  auto ecu = MakeVirtualEcu(modelCode, variantCode);
  // Only successes are stored; an unknown model is tried again on the next call.
  if (ecu) ecus.emplace(key, ecu);
  return ecu;
}

void InstallSimulator() {
  SetSimulatorPortFactory([]() -> std::unique_ptr<SerialPort> {
    const Settings& settings = TheSettings();
    const ModelEntry* entry = FindModelEntry(settings, settings.modell);
    if (!entry) return nullptr;
    auto ecu = SimulatorEcu(entry->modelCode, entry->variantCode);
    if (!ecu) return nullptr;
    // Starts from the defaults on each opening, so a tolerance set back to 0 takes effect again.
    WakeUpTiming timing;
    if (settings.simulatorTolerance > 0) timing.fastToleranceMs = settings.simulatorTolerance;
    SetDefaultWakeUpTiming(timing);
    return std::make_unique<SimulatedPort>(std::shared_ptr<KLinePeer>(MakePeer(ecu)));
  });
}

}  // namespace korvex::sim
