#pragma once
// A link and an identification that behave like a model's, without a port: the link asks for
// the ignition, comes up and serves (answering nothing) until it is stopped.

#include <string>

#include "base/language.h"
#include "base/shell.h"
#include "drivers/registry.h"
#include "link/link_connection.h"

namespace korvex::testing {

inline LinkOutcome FakeLink(SerialPort&, const LinkHooks& hooks) {
  LinkConnection& link = TheLink();
  if (hooks.promptIgnition) hooks.promptIgnition();
  if (link.StopRequested()) return LinkOutcome::Ended;
  link.SetLinkState(1);
  ServeSchedule schedule;
  schedule.pollMs = 0;
  // Requests are not answered: nothing of this link reaches an ECU.
  for (LinkWork work = link.NextWork(schedule); work.kind == LinkWork::kServe;
       work = link.NextWork(schedule)) {
    link.Answer(LinkAnswer{ResultTimeout, {}});
  }
  return LinkOutcome::Ended;
}

inline Identification FakeIdentify() {
  if (TheLink().AwaitLinkState() == 1) {
    return {IdentifyOutcome::Online, EcuName(TheCurrentModel()) + "\nfake identification"};
  }
  return {IdentifyOutcome::NoLink, ""};
}

}  // namespace korvex::testing
