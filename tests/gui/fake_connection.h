#pragma once
// A link and an identification that behave like a model's, without a port: the link asks for
// the ignition, comes up and serves until it is stopped.

#include <string>

#include "base/language.h"
#include "base/shell.h"
#include "drivers/registry.h"
#include "base/clock.h"
#include "link/link_connection.h"

namespace korvex::testing {

inline void FakeLink() {
  LinkConnection& link = TheLink();
  link.stopRequested = 0;
  TellUserFromThread(Text("Thread_2") + "\n" + Text("Thread_3"));
  if (!link.stopRequested) link.SetLinkState(1);
  while (!link.stopRequested) SleepMs(2);
  link.SetLinkState(0);
}

inline int FakeIdentify() {
  LinkConnection& link = TheLink();
  while (link.linkState == -1) SleepMs(1);
  if (link.linkState == 1) {
    TheShell().SetEcuInfoText(EcuName(TheCurrentModel()) + "\nfake identification");
    TheShell().GoOnline();
    return 1;
  }
  TheShell().Disconnect(link.linkState != 0, true);
  return 0;
}

}  // namespace korvex::testing
