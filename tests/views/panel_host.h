#pragma once
// A stand-in for the main window for the fault and report views: the content area with both
// views on it, and a shell that hands ReportDone to the report view on the main thread, as the
// window's event loop does. The report's identification is what the driver last wrote into
// the EcuInfoText.

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>
#include <cmath>

#include "fake_driver.h"
#include "view_host.h"
#include "views/fault_view.h"
#include "views/report_view.h"

namespace korvex::testing {

class PanelHost {
 public:
  explicit PanelHost(float windowFactor = 1.0f) {
    area.resize(static_cast<int>(std::lround(800 * windowFactor)),
                static_cast<int>(std::lround(540 * windowFactor)));
    faults = new FaultView(&area, windowFactor);  // owned by the area
    report = new ReportView(&area, windowFactor);
    faults->ApplyLanguage();
    report->ApplyLanguage();
    report->SetEcuInfoSource([this] { return shell.EcuInfoText(); });
    shell.onReportDone = [this] {
      QMetaObject::invokeMethod(
          &area, [this] { report->OnReportDone(); }, Qt::QueuedConnection);
    };
    area.show();
  }

  static bool RunUntil(const std::function<bool()>& done) { return ViewHost::RunUntil(done); }

  RecordingShell shell;  // first in, last out: the views' workers may still call it
  QWidget area;
  FaultView* faults = nullptr;
  ReportView* report = nullptr;
};

}  // namespace korvex::testing
