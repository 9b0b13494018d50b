/*
 * Runs the KWP link against a scripted ECU through the shared connection. The constructor installs
 * a port factory, Start launches the link thread that gets its port from there, and Request sends
 * through the connection and times the call. Construction and destruction both reset that
 * connection, so two harnesses must not be in use at once.
 */
#include "link_harness.h"

#ifndef _WIN32
#include <pthread.h>
#include <time.h>
#endif

#include "base/clock.h"
#include "base/language.h"
#include "drivers/models/model_table.h"
#include "link/link_connection.h"

namespace korvex::test {

LinkHarness::LinkHarness(EcuScript script)
    : ecu_(std::make_shared<ScriptedEcu>(std::move(script))) {
  ResetLink();
  SetText("Thread_2", "Please switch on ignition.");
  SetText("Thread_3", "Then press Ok.");
  SetSimulatorPortFactory([this] {
    auto port = std::make_unique<SimulatedPort>(ecu_);
    // Kept for Port() only. The caller of the factory owns the port, so this pointer goes stale
    // once the port is destroyed.
    port_ = port.get();
    return port;
  });
}

LinkHarness::~LinkHarness() {
  // The link thread has to end first, since its callbacks and the factory use this object.
  Disconnect();
  SetSimulatorPortFactory(nullptr);
  ResetLink();
}

LinkHooks PromptingHooks() {
  LinkHooks hooks;
  hooks.promptIgnition = [] { TellUserFromThread(Text("Thread_2") + "\n" + Text("Thread_3")); };
  return hooks;
}

LinkConfig PromptingConfig(const std::string& port, int slowInit) {
  return {port, slowInit, PromptingHooks()};
}

void LinkHarness::Start(const std::string& model, int slowInit, const std::string& port,
                        bool fastLink) {
  const LinkProfile* profile = FindLinkProfile(model);
  // An unknown model starts nothing and reports no error here.
  if (profile == nullptr) return;
  Start(*profile, slowInit, port, fastLink);
}

void LinkHarness::Start(const LinkProfile& profile, int slowInit, const std::string& port,
                        bool fastLink) {
  profile_ = profile;
  LinkConnection& link = TheLink();
  link.MarkConnecting();
  const auto ended = [this](LinkOutcome outcome) {
    endedWith_ = outcome;
    ++endedCalls_;
  };
  LinkConfig config = PromptingConfig(port, slowInit);
  config.fastLink = fastLink;
  link.Start(
      port, [this, config](SerialPort& p) { return RunKwpLink(TheLink(), p, profile_, config); },
      ended);
}

int LinkHarness::AwaitLinkState(int timeoutMs) {
  return TheLink().AwaitLinkState(NowMs() + timeoutMs);
}

Exchange LinkHarness::Request(const Bytes& request, int headerMode) {
  Exchange e{};
  e.calledMs = NowMs();
  const LinkAnswer answer =
      Transceive(request.data(), static_cast<int>(request.size()), headerMode);
  e.returnedMs = NowMs();
  e.result = answer.result;
  e.answer = answer;
  // A positive result is the number of data bytes: 3 copies the first three. Otherwise the
  // response stays empty.
  if (e.result > 0) e.response.assign(answer.response.begin(), answer.response.begin() + e.result);
  return e;
}

void LinkHarness::Disconnect() {
  LinkConnection& link = TheLink();
  link.RequestStop();
  link.WaitForEnd(10000);
  link.Release();
  link.ResetMailbox();
}

std::vector<Bytes> LinkHarness::Frames() const {
  std::vector<Bytes> frames;
  for (const ScriptedEcu::Frame& f : ecu_->Frames()) frames.push_back(f.bytes);
  return frames;
}

int64_t LinkThreadCpuMs() {
#ifdef _WIN32
  return -1;
#else
  clockid_t clock{};
  if (pthread_getcpuclockid(TheLink().NativeHandle(), &clock) != 0) return -1;
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return -1;
  // For example, 1 s and 250,000,000 ns give 1000 + 250 = 1250 ms.
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
#endif
}

}  // namespace korvex::test
