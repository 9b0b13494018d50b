// The legacy virtual ECUs: wake-ups, one reply byte per address, commands and their outcome
// bytes, fault registers and identification characters, on a made-up clock.

#include <gtest/gtest.h>

#include "fake_line.h"
#include "sim/legacy_peer.h"
#include "sim/virtual_ecu.h"

namespace korvex::sim {
namespace {

using testing::FakeLine;
using Bytes = std::vector<uint8_t>;

// Puts one virtual ECU behind a fake line and opens it. The clock moves only when a test calls
// Advance, so each wait in the tests is exact.
struct Bench {
  explicit Bench(const char* model, const char* variant = "")
      : ecu(MakeVirtualEcu(model, variant)), line(MakePeer(ecu)) {
    // The engine is frozen because the tests compare replies with exact bytes worked out from the
    // values they set.
    ecu->engine().Freeze(true);
    line.Open();
  }
  // The cast is unchecked, so a Bench may only be given models for which MakePeer makes a
  // LegacyPeer.
  LegacyPeer& peer() { return static_cast<LegacyPeer&>(line.peer()); }
  // The wake-up code as the testers send it, 105 ms apart.
  void WakeCode() {
    for (uint8_t b : {0x0F, 0xAA, 0xCC}) {
      line.Write({b});
      // Time passes after the last byte too, so one call takes 315 ms. Tests that add up times
      // have to count this.
      line.Advance(105);
    }
  }
  // One exchange; the reply bytes that came within `waitMs`.
  Bytes Ask(uint8_t b, int waitMs = 20) {
    // Take empties the line's record, so bytes left from an earlier step would show up in this
    // reply. Tests therefore call Take after a wake-up. An empty result means the ECU said nothing
    // in time.
    line.Write({b});
    line.Advance(waitMs);
    return line.Take();
  }
  void Set(const std::function<void(EngineState&)>& change) { ecu->engine().Change(change); }

  // Must stay declared before `line`: members are initialised in this order, and `line` is built
  // from a peer made for `ecu`.
  std::shared_ptr<VirtualEcu> ecu;
  FakeLine line;
};

TEST(LegacyPeer, OldestModelsAnswerAtOnceAtWorkingSpeed) {
  for (const char* model : {"P7", "P8"}) {
    Bench b(model);
    EXPECT_TRUE(b.peer().awake());
    EXPECT_EQ(b.peer().BaudRate(), 7812);
    b.Set([](EngineState& s) { s.rpm = 1500; });
    // The speed is sent as a 16-bit period, high byte at 0x01 and low byte at 0x02. At 1500 rpm P7
    // gives 10000 = 0x2710, so 0x27 and 0x10; P8 gives twice that, 20000 = 0x4E20, so 0x4E and
    // 0x20.
    int period = std::string(model) == "P7" ? 10000 : 20000;
    EXPECT_EQ(b.Ask(0x01), Bytes{static_cast<uint8_t>(period >> 8)}) << model;
    EXPECT_EQ(b.Ask(0x02), Bytes{static_cast<uint8_t>(period & 0xFF)}) << model;
  }
}

TEST(LegacyPeer, ReplyComesAfterTheReplyDelay) {
  Bench b("P8");
  b.line.Write({0x0A});
  int64_t sent = b.line.NowMs();
  b.line.Advance(20);
  ASSERT_EQ(b.line.sent().size(), 1u);
  EXPECT_EQ(b.line.SentAtMs(0) - sent, 3);
  // Clears the first reply so that index 0 below means the delayed one.
  b.line.Take();
  b.ecu->SetKnobs({.answerDelayMs = 200});
  b.line.Write({0x0A});
  sent = b.line.NowMs();
  // Longer than the 200 ms delay just set; the 20 ms used above would end before the reply.
  b.line.Advance(250);
  ASSERT_EQ(b.line.sent().size(), 1u);
  EXPECT_EQ(b.line.SentAtMs(0) - sent, 200);
}

TEST(LegacyPeer, LiveValuesInEachModelsScaling) {
  struct Case {
    const char* model;
    const char* variant;
    uint8_t address;
    std::function<void(EngineState&)> set;
    uint8_t reply;
  };
  // The rows pin down rounding as well as scale. 13.8 V at 16 a volt is 220.8, which 15M rounds to
  // 221 and P8 cuts to 220. An advance of 10.5 is 21 at two steps a degree and 42 at four. An
  // injection time of 1.0 ms is 500 = 0x01F4, split over 0x03 and 0x04. A trim of -5 is sent as
  // 128 - 5 = 123. The throttle byte 170 stands for 30.01 or 69.77 degrees, depending on model and
  // variant.
  const Case cases[] = {
      {"P7", "", 0x07, [](EngineState& s) { s.airTempC = 40.3; }, 0x5C},
      {"P8", "", 0x08, [](EngineState& s) { s.engineTempC = 90; }, 44},
      {"15M", "", 0x07, [](EngineState& s) { s.airTempC = 25; }, 80},
      {"15M", "", 0x0A, [](EngineState& s) { s.batteryV = 13.8; }, 221},
      {"P8", "", 0x0A, [](EngineState& s) { s.batteryV = 13.8; }, 220},
      {"15M", "", 0x09, [](EngineState& s) { s.throttleDeg = 30.01; }, 170},
      {"15M", "", 0x09, [](EngineState& s) { s.throttleDeg = 30.69; }, 171},
      {"15RC", "PF1C", 0x09, [](EngineState& s) { s.throttleDeg = 69.77; }, 170},
      {"15P", "PF1C", 0x3A, [](EngineState& s) { s.throttleDeg = 70.18; }, 171},
      {"15P", "PF2C", 0x3A, [](EngineState& s) { s.throttleDeg = 30.69; }, 171},
      {"15P", "PF2C", 0x09, [](EngineState& s) { s.throttleDeg = 30.01; }, 170},
      {"15M", "", 0x05, [](EngineState& s) { s.advanceDeg = 10.5; }, 21},
      {"P7", "", 0x05, [](EngineState& s) { s.advanceDeg = 10.5; }, 42},
      {"16M", "", 0x03, [](EngineState& s) { s.injectionMs = 1.0; }, 0x01},
      {"16M", "", 0x04, [](EngineState& s) { s.injectionMs = 1.0; }, 0xF4},
      {"15P", "", 0x0F, [](EngineState& s) { s.coTrim = -5; }, 123},
      {"15P", "", 0x0B, [](EngineState& s) { s.lambdaCorrPct[0] = 2.5; }, 133},
      {"15M", "", 0x13, [](EngineState& s) { s.closedLoop = true; }, 0x1E},
      {"15M", "", 0x06, [](EngineState& s) { s.ambientMbar = 1013; }, 233},
  };
  for (const Case& c : cases) {
    Bench b(c.model, c.variant);
    b.Set(c.set);
    // One sequence serves every model in the table. 15P and 15RC wake on this first code; 16M and
    // 15M ignore it as too early, send their sync during the wait and wake on the second code. P7
    // and P8 are awake from the start.
    b.WakeCode();
    b.line.Advance(1500);  // the sync of the models that send one
    b.WakeCode();
    // Drops the sync and whatever an ECU that was already awake replied to the bytes of a wake
    // code.
    b.line.Take();
    EXPECT_EQ(b.Ask(c.address), Bytes{c.reply})
        << c.model << " " << c.variant << " address " << int(c.address);
  }
}

TEST(LegacyPeer, SyncModelsSendTheSyncThenTakeTheWakeCode) {
  for (const char* model : {"16M", "15M"}) {
    Bench b(model);
    EXPECT_EQ(b.peer().BaudRate(), 1200);
    b.WakeCode();  // too early: no sync yet
    EXPECT_FALSE(b.peer().awake());
    b.line.Advance(1000);
    EXPECT_EQ(b.line.Take(), (Bytes{0x55, 0x16, 0x4D, 0x10, 0x00, 0x01})) << model;
    // The same pause a tester makes between the sync and its code.
    b.line.Advance(555);
    b.WakeCode();
    EXPECT_TRUE(b.peer().awake());
    EXPECT_EQ(b.peer().BaudRate(), 7812);
    EXPECT_EQ(b.Ask(0x0A).size(), 1u);
  }
}

TEST(LegacyPeer, SyncIsRepeatedUntilTheWakeCodeComes) {
  Bench b("16M");
  b.line.Advance(1000);
  EXPECT_EQ(b.line.Take().size(), 6u);
  // Exactly six bytes in these four seconds means that the sync was repeated once, not sent
  // continuously.
  b.line.Advance(4000);
  EXPECT_EQ(b.line.Take().size(), 6u);
}

// A wake code the ECU ignored while silent is over: it goes on offering the sync, and a later
// code wakes it.
TEST(LegacyPeer, WakeCodeIgnoredWhileSilentLeavesTheEcuWakeable) {
  Bench b("16M");
  b.line.Advance(1000);
  EXPECT_EQ(b.line.Take().size(), 6u);
  b.ecu->SetKnobs({.silent = true});
  b.WakeCode();
  EXPECT_FALSE(b.peer().awake());
  // This starts a second code that is never finished. Neither it nor the ignored code may keep the
  // ECU from offering its sync again.
  b.line.Write({0x0F});  // a retry hard on its heels
  // Each SetKnobs call passes a whole set of knobs, so an empty one puts every knob back to its
  // default and ends the silence.
  b.ecu->SetKnobs({});
  b.line.Advance(4000);
  EXPECT_EQ(b.line.Take().size(), 6u);
  b.WakeCode();
  EXPECT_TRUE(b.peer().awake());
}

TEST(LegacyPeer, DirectModelsTakeTheWakeCodeAtOnce) {
  for (const char* model : {"15P", "15RC"}) {
    Bench b(model);
    EXPECT_TRUE(b.Ask(0x0A).empty());  // asleep: a byte at the wrong moment is no wake code
    b.line.Write({0x0F});
    // The long gap breaks the code after its first byte, so the 0xAA and 0xCC that follow do not
    // wake the ECU. The full code sent afterwards must work in spite of these leftovers.
    b.line.Advance(1500);  // too slow
    b.line.Write({0xAA});
    b.line.Write({0xCC});
    EXPECT_FALSE(b.peer().awake());
    b.WakeCode();
    EXPECT_TRUE(b.peer().awake()) << model;
    EXPECT_TRUE(b.line.Take().empty());  // the wake code is not answered
  }
}

// The tester pauses 555 ms after the sync, then sends the wake code about 105 ms a byte.
TEST(LegacyPeer, WakeCodeMustFollowTheSyncAndKeepItsPace) {
  struct Case {
    int afterSyncMs;
    int gapMs;
    bool wakes;
  };
  // Each limit is tested from both sides: gaps of up to 250 ms pass and 400 ms fails, and a start
  // 1900 ms after the sync passes while 2500 ms fails. The pause is counted from the end of the
  // first second, by which time the sync has already been sent.
  for (Case c : {Case{555, 105, true}, Case{555, 10, true}, Case{555, 250, true},
                 Case{555, 400, false}, Case{1900, 105, true}, Case{2500, 105, false}}) {
    SCOPED_TRACE(std::to_string(c.afterSyncMs) + " ms after the sync, " + std::to_string(c.gapMs) +
                 " ms apart");
    Bench b("16M");
    b.line.Advance(1000);
    ASSERT_EQ(b.line.Take().size(), 6u);
    b.line.Advance(c.afterSyncMs);
    for (uint8_t x : {0x0F, 0xAA, 0xCC}) {
      b.line.Write({x});
      b.line.Advance(c.gapMs);
    }
    EXPECT_EQ(b.peer().awake(), c.wakes);
  }
}

TEST(LegacyPeer, BytesAtAnotherRateAreNotUnderstood) {
  Bench b("15P");
  for (uint8_t x : {0x0F, 0xAA, 0xCC}) {
    b.line.WriteAt(7812, x);  // the right code at the working speed: no wake-up
    b.line.Advance(105);
  }
  EXPECT_FALSE(b.peer().awake());
  b.WakeCode();
  ASSERT_TRUE(b.peer().awake());
  b.line.WriteAt(1200, 0x0A);
  b.line.Advance(20);
  EXPECT_TRUE(b.line.Take().empty());
  // The byte at the wrong rate was ignored but did no harm: the ECU is still awake and answers at
  // the working speed.
  EXPECT_EQ(b.Ask(0x0A).size(), 1u);
}

TEST(LegacyPeer, ReopeningAtWorkingSpeedKeepsTheEcuAwakeANewConnectionDoesNot) {
  Bench b("15P");
  b.WakeCode();
  ASSERT_TRUE(b.peer().awake());
  b.line.Advance(100);
  // Opening the line again soon after the last traffic keeps the wake-up, as a tester does when it
  // changes speed by closing and reopening. After five idle seconds the same call finds the ECU
  // asleep.
  b.line.Open();
  EXPECT_TRUE(b.peer().awake());
  b.line.Advance(5000);
  b.line.Open();
  EXPECT_FALSE(b.peer().awake());
  // A new peer for the same ECU (the tester's new port object) knows it was woken.
  Bench c("15P");
  c.WakeCode();
  // The two peers have only `c.ecu` in common, so the wake-up has to be remembered with the ECU
  // and not in the peer.
  FakeLine reopened(MakePeer(c.ecu));
  reopened.Advance(400);
  reopened.Open();
  EXPECT_TRUE(static_cast<LegacyPeer&>(reopened.peer()).awake());
}

TEST(LegacyPeer, CommandsWithPrefixRunAJobThatReportsItsOutcome) {
  Bench b("15M");
  b.WakeCode();
  b.line.Advance(1500);
  b.WakeCode();
  b.line.Take();
  // The prefix and the command are each repeated back. The command then starts a job, here one
  // that holds output 0x80 on until it ends.
  EXPECT_EQ(b.Ask(0xAA), Bytes{0xAA});
  EXPECT_EQ(b.Ask(0x80), Bytes{0x80});
  EXPECT_TRUE(b.ecu->engine().Read(b.line.now()).outputOn[0x80]);
  // With the 20 ms inside Ask, 1420 ms have passed since the command and the job is still running.
  // The next 100 ms take it past its end, and 0xFF reports success.
  b.line.Advance(1400);
  EXPECT_TRUE(b.line.Take().empty());
  b.line.Advance(100);
  EXPECT_EQ(b.line.Take(), Bytes{0xFF});
  EXPECT_FALSE(b.ecu->engine().Read(b.line.now()).outputOn[0x80]);
  EXPECT_EQ(b.Ask(0xFF), Bytes{0xFF});

  // An unknown command is not repeated; a stop ends a running job without an outcome.
  EXPECT_EQ(b.Ask(0xAA), Bytes{0xAA});
  EXPECT_EQ(b.Ask(0x99), Bytes{0x00});
  b.Ask(0xAA);
  b.Ask(0x81);
  // The stop arrives about 20 ms into the job. Its own 0xFF is the reply to the stop; the silence
  // in the next two seconds shows that no outcome byte follows.
  EXPECT_EQ(b.Ask(0xFF), Bytes{0xFF});
  b.line.Advance(2000);
  EXPECT_TRUE(b.line.Take().empty());

  // Set before the command so that the new job runs with them: it lasts 100 ms and reports 0xEE
  // for failure.
  b.ecu->SetKnobs({.legacyJobMs = 100, .legacyJobFails = true});
  b.Ask(0xAA);
  b.Ask(0x86);
  b.line.Advance(100);
  EXPECT_EQ(b.line.Take(), Bytes{0xEE});
}

TEST(LegacyPeer, OldestModelsTakeCommandsWithoutPrefix) {
  Bench b("P7");
  EXPECT_EQ(b.Ask(0x82), Bytes{0x82});
  b.line.Advance(1500);
  EXPECT_EQ(b.line.Take(), Bytes{0xFF});
  // Without a prefix, 0xAA counts as an unknown command and gets 0x00.
  EXPECT_EQ(b.Ask(0xAA), Bytes{0x00});  // no prefix on these
}

TEST(LegacyPeer, ClearingReallyClearsAfterTheJob) {
  Bench b("16M");
  b.line.Advance(1000);
  // The sync came during the second above and is left on the line, to be dropped by the Take
  // below.
  b.WakeCode();
  b.line.Take();
  EXPECT_EQ(b.Ask(0x10), Bytes{0x10});  // current: air temperature sensor
  EXPECT_EQ(b.Ask(0x14), Bytes{0x01});  // stored: throttle sensor
  b.Ask(0xAA);
  EXPECT_EQ(b.Ask(0x84), Bytes{0x84});
  b.line.Advance(1500);
  EXPECT_EQ(b.line.Take(), Bytes{0xFF});
  EXPECT_EQ(b.Ask(0xFF), Bytes{0xFF});
  EXPECT_EQ(b.Ask(0x10), Bytes{0x00});
  EXPECT_EQ(b.Ask(0x14), Bytes{0x00});
  // The registers could read zero while the engine still held its faults, so the engine's own list
  // is checked too.
  EXPECT_TRUE(b.ecu->engine().Read(b.line.now()).faults.empty());
}

TEST(LegacyPeer, FaultRegistersAndTheirDetails) {
  struct Case {
    const char* model;
    std::vector<Fault> faults;
    std::vector<std::pair<uint8_t, uint8_t>> replies;  // address, byte
  };
  // Faults in one register add up: a low throttle sensor and a high battery voltage together give
  // 0x21 at 0x10. A detail register may stay zero although a fault is there, as with the high
  // MapSensor, which gives 0x02 at 0x10 but 0x00 at 0x2B. The Cpu fault, whose last field is
  // false, shows at 0x16 and not at 0x12.
  const Case cases[] = {
      {"16M",
       {{FaultSource::ThrottleSensor, Symptom::Low, true},
        {FaultSource::BatteryVoltage, Symptom::High, true},
        {FaultSource::CoilLeft, Symptom::High, true},
        {FaultSource::Cpu, Symptom::None, false}},
       {{0x10, 0x21}, {0x2B, 0x21}, {0x11, 0x02}, {0x2C, 0x02}, {0x16, 0x10}, {0x12, 0x00}}},
      {"16M",
       {{FaultSource::MapSensor, Symptom::High, true},
        {FaultSource::InjectorRight, Symptom::Low, true}},
       {{0x10, 0x02}, {0x2B, 0x00}, {0x11, 0x20}, {0x2C, 0x00}}},
      {"P7",
       {{FaultSource::AirTempSensor, Symptom::High, true},
        {FaultSource::ThrottleSensor, Symptom::Low, true},
        {FaultSource::Eeprom, Symptom::None, true}},
       {{0x0F, 0x84}, {0x11, 0x08}, {0x10, 0x08}}},
      {"15M",
       {{FaultSource::FuelPumpRelay, Symptom::None, true},
        {FaultSource::Ram, Symptom::None, false}},
       {{0x11, 0x40}, {0x16, 0x02}, {0x10, 0x00}}},
  };
  for (const Case& c : cases) {
    Bench b(c.model);
    // Replaces the whole list, so the faults a new ECU starts with cannot mix into the expected
    // bytes.
    b.Set([&](EngineState& s) { s.faults = c.faults; });
    b.line.Advance(1000);
    b.WakeCode();
    b.line.Take();
    for (auto [address, reply] : c.replies) {
      EXPECT_EQ(b.Ask(address), Bytes{reply}) << c.model << " address " << int(address);
    }
  }
}

TEST(LegacyPeer, IdentificationCharacters) {
  Bench p8("P8");
  Bytes digits;
  // P8 sends plain numbers from 0 to 9, unlike the text characters of 16M below. `at` throws on an
  // empty reply, so a missing answer fails the test.
  for (uint8_t a = 0x36; a <= 0x3F; ++a) digits.push_back(p8.Ask(a).at(0));
  EXPECT_EQ(digits, (Bytes{0, 0, 4, 7, 8, 0, 0, 5, 0, 3}));

  Bench m("16M", "PF09");
  m.line.Advance(1000);
  m.WakeCode();
  m.line.Take();
  std::string text;
  for (uint8_t a = 0x17; a <= 0x28; ++a) text += static_cast<char>(m.Ask(a).at(0));
  EXPECT_EQ(text, "480012450216MPF09 ");

  // Three characters remain, at 0x17 to 0x19. From 0x1A on, the ECU stays silent instead of
  // sending a filler byte.
  m.ecu->SetKnobs({.identificationLength = 3});
  EXPECT_EQ(m.Ask(0x19).size(), 1u);
  EXPECT_TRUE(m.Ask(0x1A).empty());
}

TEST(LegacyPeer, CoTrimModeTakesTrimValuesUntilStop) {
  Bench b("15RC");
  b.WakeCode();
  b.line.Take();
  EXPECT_EQ(b.Ask(0xAA), Bytes{0xAA});
  EXPECT_EQ(b.Ask(0x8D), Bytes{0x8D});
  // In trim mode a byte is a value and not an address: 132 - 128 sets a trim of 4. After the stop,
  // 0x0F is an address again and reads back 128 + 4 = 132.
  EXPECT_EQ(b.Ask(132), Bytes{132});
  EXPECT_EQ(b.ecu->engine().Read(b.line.now()).coTrim, 4);
  EXPECT_EQ(b.Ask(0xFF), Bytes{0xFF});
  EXPECT_EQ(b.Ask(0x0F), Bytes{132});  // an address again
  b.line.Advance(3000);
  EXPECT_TRUE(b.line.Take().empty());  // no outcome byte for the trim mode
}

TEST(LegacyPeer, SilenceGarbageAndUnknownAddresses) {
  Bench b("P8");
  EXPECT_EQ(b.Ask(0x7E), Bytes{0x00});
  b.ecu->SetKnobs({.garbageBytes = 1});
  EXPECT_EQ(b.Ask(0x14).size(), 2u);
  EXPECT_EQ(b.Ask(0x14).at(0), 0xF0);
  // The count starts when the knob is set: the requests made earlier in this test do not use it
  // up, and one more is still answered.
  b.ecu->SetKnobs({.silentAfterRequests = 1});
  EXPECT_EQ(b.Ask(0x0A).size(), 1u);
  EXPECT_TRUE(b.Ask(0x0A).empty());
  b.ecu->SetKnobs({.silent = true});
  EXPECT_TRUE(b.Ask(0x0A).empty());

  Bench m("15M");
  m.ecu->SetKnobs({.silent = true});
  // Long enough for the sync, which other tests see within the first 1000 ms.
  m.line.Advance(1500);
  EXPECT_TRUE(m.line.Take().empty());  // not even the sync
}

}  // namespace
}  // namespace korvex::sim
