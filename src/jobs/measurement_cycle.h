#pragma once
// The measurement cycle: the eight chosen measurements and the status, read through the
// driver on a worker thread, one thread per cycle. The next cycle is started by whoever shows
// the results (the measurement view, the CLI's monitor), so the link sets the pace.

#include <cstdint>
#include <string>

#include "drivers/measurement.h"

namespace korvex {

// A running cycle must end: stopRequested is set or the measurement view is no longer current.
bool MeasurementCycleStopped();

// What a cycle reads besides the eight slots.
enum class CycleStatus { Read, Skip };

// One cycle on the calling thread: slots 0..7 through ReadMeasurement (an empty slot gets an
// empty valueText, a chosen one "----" before the read), then ReadStatus into record 8 unless
// skipped. On the fast link, slots that send the same request share one exchange. Returns false
// when it ended early because the cycle was stopped.
bool RunMeasurementCycle(RowRecords& records, CycleStatus status = CycleStatus::Read);

// Starts one cycle over TheRowRecords() on a worker thread, which calls
// TheShell().MeasurementsDone() when it ends (also after an early stop). Refused while the
// previous cycle has been neither taken nor waited for, and while the link is not up or
// stopRequested is set: without a link every read fails at once and the cycles would spin.
bool StartMeasurementThread(CycleStatus status = CycleStatus::Read);

// A cycle was started and has been neither taken nor waited for.
bool MeasurementCyclePending();
// The thread of the pending cycle has not ended yet.
bool MeasurementThreadRunning();

// On MeasurementsDone: true once per cycle whose thread has ended. The row records then
// belong to the caller until the next start. False for a completion that is stale (its cycle
// was waited for and discarded) or early.
bool TakeFinishedMeasurementCycle();

// Waits until the pending cycle's thread has ended and discards the cycle (another view was
// chosen, or the program ends). The cycle stops after the read in progress.
void WaitForMeasurementThread();

// The debug RawText: "0x" + the low 16 bits in upper-case hex, then the decimal raw in
// parentheses, e.g. "0x12C (300)".
std::string FormatRawText(int32_t raw);

}  // namespace korvex
