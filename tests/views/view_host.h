#pragma once
// A stand-in for the main window in the widget tests: the content area with the measurement
// view on it, and a shell that hands each finished cycle to the view on the main thread, as
// the program's event loop does. `limit` holds back completions beyond a count, so a test can
// look at the widgets between two cycles.

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>
#include <chrono>
#include <climits>
#include <functional>
#include <thread>

#include "fake_driver.h"
#include "views/measurement_view.h"

namespace korvex::testing {

class ViewHost {
 public:
  explicit ViewHost(float windowFactor = 1.0f) {
    area.resize(800, 540);
    view = new MeasurementView(&area, windowFactor);  // owned by the area
    shell.onMeasurementsDone = [this] {
      QMetaObject::invokeMethod(
          &area, [this] { Deliver(); }, Qt::QueuedConnection);
    };
    area.show();
  }
  ~ViewHost() {
    CurrentView() = ViewFaults;
    WaitForMeasurementThread();
    QCoreApplication::processEvents();
  }

  // Processes events until `done` holds (false after 10 s).
  static bool RunUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Lets `cycles` more completions through and waits until the cycle after them is held.
  bool RunCycles(int cycles) {
    limit = delivered + cycles;
    if (held) {
      held = false;
      Deliver();
    }
    return RunUntil([this] { return held; });
  }

  // Processes the events already posted, completions included.
  static void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  RecordingShell shell;  // first in, last out: the view's thread may still call it
  QWidget area;
  MeasurementView* view = nullptr;
  int limit = INT_MAX;
  int delivered = 0;
  bool held = false;

 private:
  void Deliver() {
    // A completion whose cycle was discarded counts for nothing; the view ignores it.
    const bool finished = MeasurementCyclePending() && !MeasurementThreadRunning();
    if (!finished) {
      view->OnMeasurementsDone();
      return;
    }
    if (delivered >= limit) {
      held = true;
      return;
    }
    ++delivered;
    view->OnMeasurementsDone();
  }
};

}  // namespace korvex::testing
