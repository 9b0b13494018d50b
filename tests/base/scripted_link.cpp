#include "scripted_link.h"

#include <utility>

namespace korvex::testing {

ScriptedLink::ScriptedLink(Serve serve) {
  LinkConnection& link = TheLink();
  link.Reset();
  link.MarkConnecting();
  // No port is opened: the thread waits for requests on the connection alone.
  link.Start("", [serve = std::move(serve)](SerialPort&) {
    LinkConnection& served = TheLink();
    served.SetLinkState(1);
    ServeSchedule schedule;
    schedule.pollMs = 0;
    for (;;) {
      const LinkWork work = served.NextWork(schedule);
      if (work.kind != LinkWork::kServe) break;
      served.Answer(serve(work.request));
    }
    return LinkOutcome::Ended;
  });
  link.AwaitLinkState();
}

ScriptedLink::~ScriptedLink() {
  TheLink().Reset();
}

}  // namespace korvex::testing
