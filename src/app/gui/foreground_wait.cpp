#include "app/gui/foreground_wait.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <thread>
#include <utility>

#include "base/clock.h"
#include "base/completion.h"

namespace korvex {

ForegroundWaitInstaller::ForegroundWaitInstaller(std::function<void()> afterWait) {
  SetForegroundWaiter(std::this_thread::get_id(),
                      [afterWait = std::move(afterWait)](Completion& done, int64_t deadlineMs) {
                        const bool set = WaitWithEventLoop(done, deadlineMs);
                        if (ForegroundWaitDepth() == 1 && afterWait) afterWait();
                        return set;
                      });
}

ForegroundWaitInstaller::~ForegroundWaitInstaller() {
  SetForegroundWaiter(std::this_thread::get_id(), {});
}

bool WaitWithEventLoop(Completion& done, int64_t deadlineMs) {
  if (done.IsSet()) return true;
  QEventLoop loop;
  QTimer limit;
  if (deadlineMs > 0) {
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(static_cast<int>(std::clamp<int64_t>(deadlineMs - NowMs(), 0, INT32_MAX)));
  }
  // Set on another thread: the quit is queued to this one. Ending the subscription before the
  // loop goes waits for a callback that is running, and Qt drops a quit queued to a loop gone.
  auto whenDone = done.OnSet(
      [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
  if (!done.IsSet() && (deadlineMs <= 0 || NowMs() < deadlineMs)) {
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  whenDone.reset();
  return done.IsSet();
}

}  // namespace korvex
