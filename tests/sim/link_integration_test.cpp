// The real KWP2000 link thread against the virtual ECU over the simulated port: every model
// wakes up (fast and 5-baud initialisation where the model allows it), identifies, reads,
// and reads and clears its fault memory.

#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "base/settings.h"
#include "drivers/models/model_table.h"
#include "link/link_connection.h"
#include "link/link_thread.h"
#include "link/simulated_port.h"
#include "sim/install.h"
#include "sim/virtual_ecu.h"
#include "sim/wakeup_detector.h"
#include "stretched_pulse.h"

namespace korvex::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// A connection as the front end makes it; without an ECU of its own it uses what
// InstallSimulator registered.
class Connection {
 public:
  // ResetLink, the pulse tolerance and the port factory all come before Start, because the link
  // thread may need its port and its ECU from the first moment. Knobs are set here too, so they
  // already act on the wake-up. The constructor waits but does not judge: each test checks
  // LinkState() itself, and one expects 0.
  Connection(const std::string& model, int slowInit, bool ownEcu = true, EcuKnobs knobs = {})
      : ecu_(ownEcu ? MakeVirtualEcu(model) : nullptr) {
    ResetLink();
    // At normal priority a busy machine can stretch the 25 ms fast-init pulse beyond what the
    // ECU takes for one: then the ECU is told to take it.
    test::TakeStretchedPulsesUnlessRealTime();
    if (ecu_) {
      ecu_->SetKnobs(knobs);
      // The factory holds a shared_ptr to the ECU and gives each port a new peer on it, so what
      // the ECU remembers does not depend on a single port.
      SetSimulatorPortFactory([ecu = ecu_] {
        return std::make_unique<SimulatedPort>(std::shared_ptr<KLinePeer>(MakePeer(ecu)));
      });
    }
    LinkConnection& link = TheLink();
    link.MarkConnecting();
    // The link thread dereferences this pointer, so `model` must be a name that FindLinkProfile
    // knows.
    const LinkProfile* profile = FindLinkProfile(model);
    link.Start(kSimulatorPortName, [profile, slowInit](SerialPort& port) {
      return RunKwpLink(TheLink(), port, *profile, {kSimulatorPortName, slowInit, {}});
    });
    // Waits up to 10 s for the wake-up to succeed or fail. The result is dropped here.
    link.AwaitLinkState(NowMs() + 10000);
  }
  // The thread must have ended before Release and before the factory goes. Without an ECU of its
  // own the connection leaves the factory in place, so a later connection still reaches the one
  // InstallSimulator registered.
  ~Connection() {
    TheLink().RequestStop();
    TheLink().WaitForEnd(10000);
    TheLink().Release();
    if (ecu_) SetSimulatorPortFactory(nullptr);
  }
  // Returns the number of bytes after the service byte, or one of the Result codes. An answer of
  // 61 30 hi lo gives 3, and Response(0) is then 0x30.
  int Ask(const Bytes& request, int headerMode = -1) {
    answer_ = Transceive(request.data(), static_cast<int>(request.size()), headerMode);
    return answer_.result;
  }
  // Byte k of the last answer.
  uint8_t Response(int k) const { return answer_.response[k]; }
  // Both ends are included: 1 to 10 gives ten characters. The range must lie within the last
  // answer.
  std::string ResponseText(int from, int to) const {
    return std::string(reinterpret_cast<const char*>(answer_.response.data()) + from,
                       static_cast<size_t>(to - from + 1));
  }
  // Only for connections with an ECU of their own; otherwise the pointer is null.
  VirtualEcu& ecu() { return *ecu_; }

 private:
  std::shared_ptr<VirtualEcu> ecu_;
  LinkAnswer answer_;
};

// `slowInit` is 0 for fast initialisation and 1 for 5-baud, and is passed on to RunKwpLink
// unchanged.
struct Case {
  const char* model;
  int slowInit;
};

// GoogleTest finds this by its name and parameter type, and prints the case with it when a test
// fails.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.model << (c.slowInit ? " 5-baud" : " fast");
}

class SimLink : public ::testing::TestWithParam<Case> {};

TEST_P(SimLink, WakesIdentifiesReadsAndClearsFaults) {
  const Case c = GetParam();
  Connection link(c.model, c.slowInit);
  ASSERT_EQ(TheLink().LinkState(), 1);

  // These two models identify through 21 B0 instead of 1A 80, and their reads are asked with
  // header mode 2.
  bool viaLocalId = std::string(c.model) == "5DM" || std::string(c.model) == "7SM";
  int ident = viaLocalId ? link.Ask({0x21, 0xB0}, 2) : link.Ask({0x1A, 0x80});
  EXPECT_EQ(ident, std::string(c.model) == "7SM" ? 68 : 62);

  EXPECT_EQ(link.Ask({0x21, 0x30}, viaLocalId ? 2 : 0), 3);
  EXPECT_EQ(link.Response(0), 0x30);
  // High byte first: 0x04 0xB0 is 4 * 256 + 176 = 1200, inside the idle range checked below.
  int rpm = link.Response(1) * 256 + link.Response(2);
  EXPECT_GT(rpm, 1000);
  EXPECT_LT(rpm, 1400);

  // Seven bytes are the fault count and two faults of three bytes each: 1 + 2 * 3. After the
  // clearing only the count is left, so the same request returns 1 and the count reads 0.
  EXPECT_EQ(link.Ask({0x18, 0x00, 0xFF, 0x00}), 7);
  EXPECT_EQ(link.Response(0), 2);
  EXPECT_EQ(link.Ask({0x14, 0xFF, 0x00}), 2);
  EXPECT_EQ(link.Ask({0x18, 0x00, 0xFF, 0x00}), 1);
  EXPECT_EQ(link.Response(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Models, SimLink,
                         ::testing::Values(Case{"MIUG3", 0}, Case{"MIU1", 0}, Case{"59M", 0},
                                           Case{"5AM", 0}, Case{"5SM", 0}, Case{"5DM", 0},
                                           Case{"7SM", 0}, Case{"MIUG3", 1}, Case{"MIU1", 1},
                                           Case{"59M", 1}, Case{"5AM", 1}, Case{"5SM", 1}),
                         [](const auto& param) {
                           // GoogleTest wants unique names of letters, digits and underscores. The
                           // suffix keeps the two cases of one model apart: {"59M", 1} becomes
                           // M59M_FiveBaud.
                           return std::string("M") + param.param.model +
                                  (param.param.slowInit ? "_FiveBaud" : "_Fast");
                         });

TEST(SimLinkFaults, ThreeKeyBytesFailTheFastInit) {
  auto ecu = MakeVirtualEcu("MIUG3");
  ecu->SetKnobs({.threeKeyBytes = true});
  ResetLink();
  test::TakeStretchedPulsesUnlessRealTime();  // the key bytes must be what fails
  SetSimulatorPortFactory(
      [ecu] { return std::make_unique<SimulatedPort>(std::shared_ptr<KLinePeer>(MakePeer(ecu))); });
  LinkConnection& link = TheLink();
  link.MarkConnecting();
  link.Start(kSimulatorPortName, [](SerialPort& port) {
    return RunKwpLink(TheLink(), port, *FindLinkProfile("MIUG3"), {kSimulatorPortName, 0, {}});
  });
  // No stop is requested here: the failed wake-up has to end the thread by itself, and the outcome
  // is read only after that end.
  EXPECT_EQ(link.AwaitLinkState(NowMs() + 10000), 0);
  EXPECT_TRUE(link.WaitForEnd(10000));
  EXPECT_EQ(link.LastOutcome(), LinkOutcome::NoWakeUp);
  link.Release();
  SetSimulatorPortFactory(nullptr);
}

// Ignition noise: junk bytes on the line before every answer, the wake-up's included.
TEST(SimLinkFaults, StrayBytesBeforeTheAnswersStillWakeAndRead) {
  for (const int junk : {1, 2}) {
    SCOPED_TRACE(junk);
    // A new connection for each count, with the knob given to the constructor, so the junk is
    // already there during the wake-up.
    Connection link("MIUG3", 0, true, {.garbageBytes = junk});
    ASSERT_EQ(TheLink().LinkState(), 1);
    EXPECT_EQ(link.Ask({0x21, 0x30}, 0), 3);
    EXPECT_EQ(link.Response(0), 0x30);
  }
}

TEST(SimLinkFaults, SilenceAfterTheIdentificationTimesOut) {
  Connection link("5AM", 0);
  ASSERT_EQ(TheLink().LinkState(), 1);
  // After wake-up the link asked for timing parameters and the session: two requests.
  link.ecu().SetKnobs({.silentAfterRequests = 1});
  // The knob was set after the wake-up and leaves one request to be answered. The identification
  // uses it up, and the read that follows gets silence.
  EXPECT_EQ(link.Ask({0x1A, 0x80}), 62);
  EXPECT_EQ(link.Ask({0x21, 0x30}, 0), ResultTimeout);
}

TEST(SimLinkFaults, WrongChecksumAndNegativeAnswerReachTheClient) {
  Connection link("MIU1", 0);
  ASSERT_EQ(TheLink().LinkState(), 1);
  link.ecu().SetKnobs({.wrongChecksum = true});
  EXPECT_EQ(link.Ask({0x21, 0x30}, 0), ResultChecksumError);
  // Each call passes a fresh EcuKnobs, so the wrong checksum is back at its default here. The
  // last, empty set shows that the session survived both faults: the read works without a new
  // wake-up.
  link.ecu().SetKnobs({.negativeService = 0x21});
  EXPECT_EQ(link.Ask({0x21, 0x30}, 0), ResultNegativeResponse);
  link.ecu().SetKnobs({});
  EXPECT_EQ(link.Ask({0x21, 0x30}, 0), 3);
}

TEST(SimLinkInstall, SimulatorPortServesTheSelectedModel) {
  Settings& settings = TheSettings();
  settings.models = {{"5AM PF3C", "5AM", "PF3C"}, {"MIUG3", "MIUG3", ""}};
  settings.modell = "5AM PF3C";
  InstallSimulator();
  {
    // `ownEcu` is false, so the port comes from InstallSimulator and the destructor leaves that
    // factory for the blocks below.
    Connection link("5AM", 0, false);
    ASSERT_EQ(TheLink().LinkState(), 1);
    EXPECT_EQ(link.Ask({0x1A, 0x80}), 62);
    EXPECT_EQ(link.ResponseText(1, 10), "IAW5AMPF3C");
    EXPECT_EQ(link.Ask({0x14, 0xFF, 0x00}), 2);
  }
  // The same virtual ECU answers the next connection: the faults stay cleared.
  EXPECT_TRUE(SimulatorEcu("5AM", "PF3C")->engine().Read(Engine::Clock::now()).faults.empty());
  {
    Connection link("5AM", 0, false);
    ASSERT_EQ(TheLink().LinkState(), 1);
    EXPECT_EQ(link.Ask({0x18, 0x00, 0xFF, 0x00}), 1);
  }
  // InstallSimulator is not called again: the changed selection has to take effect with the next
  // connection.
  settings.modell = "MIUG3";
  {
    Connection link("MIUG3", 0, false);
    ASSERT_EQ(TheLink().LinkState(), 1);
    EXPECT_EQ(link.Ask({0x1A, 0x80}), 62);
    EXPECT_EQ(link.ResponseText(1, 8), "IAWMIUG3");
  }
  settings.modell = "no such entry";
  {
    // The link still gets a valid profile, so the unknown selection alone is what keeps the state
    // at 0.
    Connection link("MIUG3", 0, false);
    EXPECT_EQ(TheLink().LinkState(), 0);
  }
}

TEST(SimLinkInstall, TheSimulatorTakesItsFastInitToleranceFromTheSettings) {
  Settings& settings = TheSettings();
  settings.models = {{"MIUG3", "MIUG3", ""}};
  settings.modell = "MIUG3";
  InstallSimulator();
  // The order matters: 0 after 20 shows that the default of 8 ms comes back instead of the earlier
  // value staying. Creating the port is the step that applies the setting.
  for (const int tolerance : {20, 0}) {
    settings.simulatorTolerance = tolerance;
    EXPECT_NE(CreateSerialPort(kSimulatorPortName), nullptr);
    EXPECT_EQ(DefaultWakeUpTiming().fastToleranceMs, tolerance > 0 ? tolerance : 8) << tolerance;
  }
  SetSimulatorPortFactory(nullptr);
}

}  // namespace
}  // namespace korvex::sim
