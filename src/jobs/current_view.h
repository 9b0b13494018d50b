#pragma once
// Which view the main window shows. The main thread writes it; the measurement cycle polls it
// so that a cycle stops as soon as another view was chosen. The ids are the numbers of the
// menu commands that show the views (app/commands.h).

#include <atomic>

namespace korvex {

enum View : int {
  ViewMeasurements = 3,
  ViewFaults = 4,
  ViewActuators = 6,
  ViewCoTrim = 7,
  ViewReport = 11,
};

inline std::atomic<int>& CurrentView() {
  static std::atomic<int> view{ViewMeasurements};
  return view;
}

}  // namespace korvex
