#include "link_harness.h"

#ifndef _WIN32
#include <pthread.h>
#include <time.h>
#endif

#include <cstring>

#include "base/language.h"
#include "base/clock.h"
#include "link/link_connection.h"

namespace korvex::test {

LinkHarness::LinkHarness(EcuScript script)
    : ecu_(std::make_shared<ScriptedEcu>(std::move(script))) {
  ResetLink();
  SetText("Thread_2", "Please switch on ignition.");
  SetText("Thread_3", "Then press Ok.");
  SetSimulatorPortFactory([this] {
    auto port = std::make_unique<SimulatedPort>(ecu_);
    port_ = port.get();
    return port;
  });
}

LinkHarness::~LinkHarness() {
  if (thread_.joinable()) Disconnect();
  SetSimulatorPortFactory(nullptr);
  ResetLink();
}

LinkConfig PromptingConfig(const std::string& port, int slowInit) {
  return {port, slowInit, [] { TellUserFromThread(Text("Thread_2") + "\n" + Text("Thread_3")); }};
}

void LinkHarness::Start(const std::string& model, int slowInit, const std::string& port) {
  const LinkProfile* profile = FindLinkProfile(model);
  if (profile == nullptr) return;
  MarkConnecting();
  thread_ = std::thread(
      [profile, config = PromptingConfig(port, slowInit)] { RunLinkThread(*profile, config); });
  // As the shell does; where real-time scheduling is not permitted it runs at normal priority.
  priorityRaised_ = RaiseThreadPriority(thread_);
}

int LinkHarness::AwaitLinkState(int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  while (TheLink().linkState == -1 && NowMs() < deadline) SleepMs(1);
  return TheLink().linkState;
}

Exchange LinkHarness::Request(const Bytes& request, int headerMode) {
  LinkMailbox& mb = TheLink().mailbox;
  std::memcpy(mb.request, request.data(), request.size());
  if (headerMode != -1) mb.headerMode = headerMode;
  Exchange e{};
  e.calledMs = NowMs();
  e.result = Transceive(static_cast<int>(request.size()));
  e.returnedMs = NowMs();
  if (e.result > 0) e.response.assign(mb.response, mb.response + e.result);
  return e;
}

void LinkHarness::Disconnect() {
  LinkGlobals& g = TheLink();
  g.stopRequested = 1;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(g.mailboxLock);
  g.mailbox.requestLength = -1;
  g.mailbox.result = -1;
  g.mailbox.headerMode = -1;
}

std::vector<Bytes> LinkHarness::Frames() const {
  std::vector<Bytes> frames;
  for (const ScriptedEcu::Frame& f : ecu_->Frames()) frames.push_back(f.bytes);
  return frames;
}

int64_t ThreadCpuMs(std::thread& thread) {
#ifdef _WIN32
  (void)thread;
  return -1;
#else
  clockid_t clock{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return -1;
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return -1;
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
#endif
}

}  // namespace korvex::test
