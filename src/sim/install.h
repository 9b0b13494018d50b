#pragma once
// The "Simulator" port: the virtual ECU of the model selected in the settings, on an
// in-process K-line.

#include <memory>
#include <string_view>

#include "sim/virtual_ecu.h"

namespace korvex::sim {

// Registers the simulator's port factory; the GUI and the CLI call it at start. Each opening
// of "Simulator" then reaches the virtual ECU of the selected [Modells] entry.
void InstallSimulator();

// The one virtual ECU the simulator keeps for a model and variant: it lives as long as the
// program, so its engine stays warm and its cleared faults stay cleared between connections.
// Tests turn its knobs here. nullptr for an unknown model.
std::shared_ptr<VirtualEcu> SimulatorEcu(std::string_view modelCode,
                                         std::string_view variantCode = {});

}  // namespace korvex::sim
