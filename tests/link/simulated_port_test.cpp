/*
 * Drives the in-memory K-line port from the tester's side and checks what comes back and what a
 * fake ECU at the far end heard. The port calls the peers from its wire thread while the test body
 * runs on its own, so both peers keep their records behind a mutex and hand out copies. Bytes and
 * breaks therefore reach a peer some time after the port call returned, and the tests poll or wait
 * with a limit before comparing. One peer sends whatever it was last told to; the other sends a
 * fixed plan and names its own tick times, which shows whether the wire thread sleeps in between.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "link/simulated_port.h"

namespace korvex {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = KLinePeer::Clock;

// Records what reaches the far end and talks when told to.
class RecordingPeer final : public KLinePeer {
 public:
  explicit RecordingPeer(int baud = 10400) : baud_(baud) {}

  // Stored without the lock, so the port has to attach the wire before the first tick that finds
  // something to send.
  void Attach(KLineWire& wire) override { wire_ = &wire; }
  void OnPortOpen(Clock::time_point) override {
    Note([this] { ++opens_; });
  }
  void OnPortClose(Clock::time_point) override {
    Note([this] { ++closes_; });
  }
  void OnBreak(bool on, Clock::time_point when) override {
    Note([&] { breaks_.push_back({on, when}); });
  }
  void OnByte(uint8_t byte, Clock::time_point) override {
    Note([&] { bytes_.push_back(byte); });
  }
  void OnTick(Clock::time_point) override {
    // The lock is held across Send, so Send must not call back into this peer on the same thread:
    // the mutex is not recursive and OnByte would block on it.
    std::lock_guard<std::mutex> guard(lock_);
    ++ticks_;
    if (!toSend_.empty()) {
      wire_->Send(toSend_.data(), static_cast<int>(toSend_.size()));
      // Emptied in the same locked step as the Send, so bytes said once go out once, and a Say
      // from the test thread lands either wholly before this send or in a later tick.
      toSend_.clear();
    }
  }
  int BaudRate() const override { return baud_; }

  // Only queues the bytes; they go out together at the next tick. Several calls before that tick
  // are joined into one run, in call order.
  void Say(const Bytes& bytes) {
    Note([&] { toSend_.insert(toSend_.end(), bytes.begin(), bytes.end()); });
  }
  Bytes Heard() { return Get(bytes_); }
  std::vector<std::pair<bool, Clock::time_point>> Breaks() { return Get(breaks_); }
  int Opens() { return Get(opens_); }
  int Closes() { return Get(closes_); }
  int Ticks() { return Get(ticks_); }

 private:
  // Runs f with the lock held, so f must not use Note or Get itself.
  template <typename F>
  void Note(F f) {
    std::lock_guard<std::mutex> guard(lock_);
    f();
  }
  // The member is passed by reference and copied only after the lock is taken. Passing it by value
  // would read it before the lock, while the wire thread may be changing it.
  template <typename T>
  T Get(const T& value) {
    std::lock_guard<std::mutex> guard(lock_);
    return value;
  }

  const int baud_;
  KLineWire* wire_ = nullptr;
  std::mutex lock_;
  Bytes bytes_;
  Bytes toSend_;
  std::vector<std::pair<bool, Clock::time_point>> breaks_;
  int opens_ = 0;
  int closes_ = 0;
  int ticks_ = 0;
};

// A peer that asks for ticks only when it has something to send: the bytes it is given, each
// at its own time after the port opened. It records what it heard and when.
class TimedPeer final : public KLinePeer {
 public:
  // A plan must list its bytes in ascending time: OnTick and NextTick look only at the front
  // entry, so an earlier byte placed behind a later one would be held back until that one is due.
  struct Due {
    std::chrono::milliseconds afterOpen;
    uint8_t byte;
  };
  struct Heard {
    uint8_t byte;
    Clock::time_point when;
  };
  explicit TimedPeer(std::vector<Due> plan = {}) : plan_(std::move(plan)) {}

  void Attach(KLineWire& wire) override { wire_ = &wire; }
  void OnPortOpen(Clock::time_point when) override {
    std::lock_guard<std::mutex> guard(lock_);
    // The offsets become absolute times here, counted from the opening time the port reports. The
    // pending entries reuse Heard, with `when` holding the due time.
    for (const Due& d : plan_) pending_.push_back({d.byte, when + d.afterOpen});
  }
  void OnBreak(bool on, Clock::time_point when) override {
    std::lock_guard<std::mutex> guard(lock_);
    breaks_.push_back({on, when});
  }
  void OnByte(uint8_t byte, Clock::time_point when) override {
    std::lock_guard<std::mutex> guard(lock_);
    heard_.push_back({byte, when});
  }
  void OnTick(Clock::time_point now) override {
    // One lock hold covers both the Send and the note of its time, so a test that has already read
    // a byte from the port also finds that byte in Sent().
    std::lock_guard<std::mutex> guard(lock_);
    ++ticks_;
    // Sends everything that is due, not just one byte, so a late tick catches up with the plan.
    while (!pending_.empty() && pending_.front().when <= now) {
      wire_->Send(&pending_.front().byte, 1);
      sentAt_.push_back(now);
      pending_.erase(pending_.begin());
    }
  }
  Clock::time_point NextTick(Clock::time_point) const override {
    std::lock_guard<std::mutex> guard(lock_);
    // The latest possible time point stands for no tick wanted, which lets the wire thread sleep
    // until something else wakes it.
    return pending_.empty() ? Clock::time_point::max() : pending_.front().when;
  }
  int BaudRate() const override { return 10400; }

  int Ticks() const {
    std::lock_guard<std::mutex> guard(lock_);
    return ticks_;
  }
  std::vector<Heard> HeardBytes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return heard_;
  }
  std::vector<std::pair<bool, Clock::time_point>> Breaks() const {
    std::lock_guard<std::mutex> guard(lock_);
    return breaks_;
  }
  // When each byte of the plan was put on the line, and when it was due.
  std::vector<std::pair<Clock::time_point, Clock::time_point>> Sent(
      Clock::time_point opened) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::pair<Clock::time_point, Clock::time_point>> out;
    for (size_t i = 0; i < sentAt_.size(); ++i) {
      // Pairs by index, which works because bytes leave in plan order and the plan is queued once.
      // It holds for a single opening: a second one would queue the plan again and sentAt_ would
      // outgrow plan_.
      out.push_back({sentAt_[i], opened + plan_[i].afterOpen});
    }
    return out;
  }

 private:
  const std::vector<Due> plan_;
  KLineWire* wire_ = nullptr;
  mutable std::mutex lock_;
  std::vector<Heard> pending_;
  std::vector<Heard> heard_;
  std::vector<Clock::time_point> sentAt_;
  std::vector<std::pair<bool, Clock::time_point>> breaks_;
  int ticks_ = 0;
};

// Takes at most 256 bytes in one Read. A failed read gives an empty result, the same as an empty
// input, so failures have to be tested on the port itself.
Bytes ReadAll(SerialPort& port) {
  Bytes out(256);
  const int n = port.Read(out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? n : 0);
  return out;
}

// Polls until `n` bytes are waiting or `ms` have passed.
bool WaitFor(SerialPort& port, int n, int ms) {
  const int64_t deadline = NowMs() + ms;
  // A failing port reports a negative count, which stays below n, so the loop runs to the deadline
  // and returns false.
  while (port.BytesWaiting() < n) {
    if (NowMs() > deadline) return false;
    SleepMs(1);
  }
  return true;
}

template <typename Pred>
bool WaitUntil(Pred pred, int ms) {
  const int64_t deadline = NowMs() + ms;
  // The condition is tested before the deadline, so it gets at least one try even when ms is 0.
  while (!pred()) {
    if (NowMs() > deadline) return false;
    SleepMs(1);
  }
  return true;
}

TEST(LinkSimulatedPort, EchoesAndDeliversEveryByte) {
  auto peer = std::make_shared<RecordingPeer>();
  SimulatedPort port(peer);
  ASSERT_TRUE(port.Open("Simulator", 10400, 128, 128));
  const Bytes sent{0x81, 0x10, 0xF1, 0x81, 0x03};
  ASSERT_EQ(port.Write(sent.data(), 5), 5);
  ASSERT_TRUE(WaitFor(port, 5, 1000));
  EXPECT_EQ(ReadAll(port), sent);
  // The echo in the tester's input does not prove that the peer has been handed the bytes, so its
  // copy is waited for separately.
  ASSERT_TRUE(WaitUntil([&] { return peer->Heard().size() == 5; }, 1000));
  EXPECT_EQ(peer->Heard(), sent);

  // The echo was read out above, so the three bytes now awaited can only be the peer's.
  peer->Say({0x83, 0xF1, 0x10});
  ASSERT_TRUE(WaitFor(port, 3, 1000));
  EXPECT_EQ(ReadAll(port), (Bytes{0x83, 0xF1, 0x10}));
}

// Bytes take their ten bit times on the line: 52 bytes at 10400 baud need 50 ms.
TEST(LinkSimulatedPort, BytesTakeTheirWireTime) {
  auto peer = std::make_shared<RecordingPeer>();
  SimulatedPort port(peer);
  ASSERT_TRUE(port.Open("Simulator", 10400, 128, 128));
  const Bytes sent(52, 0x11);
  const int64_t start = NowMs();
  ASSERT_EQ(port.Write(sent.data(), 52), 52);
  EXPECT_GT(port.OutputPending(), 0);
  ASSERT_TRUE(WaitFor(port, 52, 2000));
  // 52 bytes of 10 bits are 520 bits, and 520 / 10400 is 50 ms. The bound of 49 leaves a
  // millisecond for rounding.
  EXPECT_GE(NowMs() - start, 49);
  EXPECT_EQ(port.OutputPending(), 0);
}

// `understood` holds for both directions: a byte must arrive intact when it is true and changed
// when it is false.
struct BaudCase {
  int tester;
  int ecu;
  bool understood;
};

TEST(LinkSimulatedPort, OtherBaudRateArrivesAsGarbageBothWays) {
  // 10400 against 10450 is about 0.5 % apart and must still be read correctly; 9600 against 10400
  // is about 8 % apart and must not.
  const BaudCase cases[] = {
      {10400, 10400, true}, {10400, 10450, true}, {9600, 10400, false}, {7812, 1200, false}};
  for (const BaudCase& c : cases) {
    // A new peer and port for each case, so the first byte heard belongs to this pair of rates.
    auto peer = std::make_shared<RecordingPeer>(c.ecu);
    SimulatedPort port(peer);
    ASSERT_TRUE(port.Open("Simulator", c.tester, 128, 128));
    const uint8_t byte = 0x55;
    ASSERT_EQ(port.Write(&byte, 1), 1);
    ASSERT_TRUE(WaitFor(port, 1, 1000));
    EXPECT_EQ(ReadAll(port), Bytes{0x55}) << "the echo is the tester's own byte";
    ASSERT_TRUE(WaitUntil([&] { return !peer->Heard().empty(); }, 1000));
    EXPECT_EQ(peer->Heard()[0] == 0x55, c.understood) << c.tester << " -> " << c.ecu;

    peer->Say({0xC1});
    ASSERT_TRUE(WaitFor(port, 1, 1000));
    EXPECT_EQ(ReadAll(port)[0] == 0xC1, c.understood) << c.ecu << " -> " << c.tester;
  }
}

TEST(LinkSimulatedPort, BreakReachesThePeerWithItsTime) {
  auto peer = std::make_shared<RecordingPeer>();
  SimulatedPort port(peer);
  ASSERT_TRUE(port.Open("Simulator", 10400, 128, 128));
  // Clock readings on both sides of each SetBreak call bracket the time the peer is given. It must
  // be the moment of the call, not the later moment when the wire thread passed it on.
  const Clock::time_point beforeOn = Clock::now();
  ASSERT_TRUE(port.SetBreak(true));
  const Clock::time_point afterOn = Clock::now();
  // 25 ms is about 26 byte times at 10400 baud, yet the tester's input must hold a single 0x00 at
  // the end, not one for each byte time.
  SleepMs(25);
  const Clock::time_point beforeOff = Clock::now();
  ASSERT_TRUE(port.SetBreak(false));
  const Clock::time_point afterOff = Clock::now();
  ASSERT_TRUE(WaitUntil([&] { return peer->Breaks().size() == 2; }, 1000));
  const auto breaks = peer->Breaks();
  EXPECT_TRUE(breaks[0].first);
  EXPECT_FALSE(breaks[1].first);
  EXPECT_GE(breaks[0].second, beforeOn);
  EXPECT_LE(breaks[0].second, afterOn);
  EXPECT_GE(breaks[1].second, beforeOff);
  EXPECT_LE(breaks[1].second, afterOff);
  // The tester's own receiver saw the line held low.
  EXPECT_EQ(ReadAll(port), Bytes{0x00});
}

TEST(LinkSimulatedPort, ClosedPortHearsNothing) {
  auto peer = std::make_shared<RecordingPeer>();
  SimulatedPort port(peer);
  const uint8_t byte = 0x3E;
  // Before the first Open the calls must report failure with a negative value, which a caller can
  // tell from zero bytes.
  EXPECT_LT(port.Write(&byte, 1), 0);
  EXPECT_LT(port.BytesWaiting(), 0);
  ASSERT_TRUE(port.Open("Simulator", 10400, 128, 128));
  port.Close();
  peer->Say({0x01, 0x02});
  ASSERT_TRUE(WaitUntil([&] { return peer->Closes() == 1; }, 1000));
  // The peer is ticked while the port is closed too, so this gives it time to send the two bytes
  // into the closed port. Opening at once could let them leave after the opening and be received.
  SleepMs(20);
  ASSERT_TRUE(port.Open("Simulator", 10400, 128, 128));
  EXPECT_EQ(port.BytesWaiting(), 0);
  ASSERT_TRUE(WaitUntil([&] { return peer->Opens() == 2; }, 1000));
}

TEST(LinkSimulatedPort, UnpluggedPortFailsEveryCall) {
  auto peer = std::make_shared<RecordingPeer>();
  SimulatedPort port(peer);
  ASSERT_TRUE(port.Open("Simulator", 10400, 128, 128));
  port.Unplug();
  uint8_t byte = 0;
  EXPECT_LT(port.BytesWaiting(), 0);
  EXPECT_LT(port.Read(&byte, 1), 0);
  EXPECT_LT(port.Write(&byte, 1), 0);
  EXPECT_LT(port.OutputPending(), 0);
  EXPECT_FALSE(port.SetBreak(true));
  EXPECT_FALSE(port.LastError().empty());
  // Closing does not plug the cable back in: the next Open must fail as well.
  port.Close();
  EXPECT_FALSE(port.Open("Simulator", 10400, 128, 128));
}

// Long enough for any wait that must end; a wait that does not end fails instead of hanging.
constexpr int kEndsWithinMs = 10000;

class LinkSimulatedPortWait : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(port_.Open("Simulator", 10400, 128, 128)); }
  // A wait on another thread, for what must end it.
  std::future<int> WaitInBackground(int count, int gapMs = 0, int64_t deadlineMs = 0) {
    // The async policy forces a thread of its own. A deferred task would not start, and wait_for
    // would never report it ready.
    return std::async(std::launch::async, [this, count, gapMs, deadlineMs] {
      return port_.WaitForInput(count, gapMs, deadlineMs);
    });
  }
  static bool Ended(std::future<int>& wait) {
    return wait.wait_for(std::chrono::milliseconds(kEndsWithinMs)) == std::future_status::ready;
  }

  // Declared before port_, whose initializer uses it; members are built in the order of their
  // declaration.
  std::shared_ptr<RecordingPeer> peer_ = std::make_shared<RecordingPeer>();
  SimulatedPort port_{peer_};
};

TEST_F(LinkSimulatedPortWait, EndsWhenTheCountHasCome) {
  const int64_t deadline = NowMs() + kEndsWithinMs;
  auto wait = WaitInBackground(3, 0, deadline);
  // The bytes may come before or after the other thread has begun to wait; the wait must end with
  // 3 either way.
  peer_->Say({0x83, 0xF1, 0x10});
  ASSERT_TRUE(Ended(wait));
  EXPECT_EQ(wait.get(), 3);
  EXPECT_LT(NowMs(), deadline) << "ended by the deadline, not by the bytes";
  EXPECT_EQ(ReadAll(port_), (Bytes{0x83, 0xF1, 0x10}));
}

// The gap runs from the call and again from each byte: one byte, then silence.
TEST_F(LinkSimulatedPortWait, EndsWhenTheLineFallsSilentForTheGap) {
  const int64_t start = NowMs();
  const int64_t deadline = start + kEndsWithinMs;
  EXPECT_EQ(port_.WaitForInput(2, 30, deadline), 0);
  EXPECT_GE(NowMs() - start, 30);
  peer_->Say({0x55});
  // The byte is waited for but not read, so it still counts in the next wait.
  ASSERT_EQ(port_.WaitForInput(1, 0, deadline), 1);
  const int64_t afterByte = NowMs();
  // The result is the number of bytes waiting, not of new ones: the unread byte makes it 1, and
  // the gap ends the wait for a second.
  EXPECT_EQ(port_.WaitForInput(2, 40, deadline), 1);
  EXPECT_GE(NowMs() - afterByte, 39);
  EXPECT_LT(NowMs(), deadline);
}

TEST_F(LinkSimulatedPortWait, EndsAtTheDeadline) {
  const int64_t deadline = NowMs() + 40;
  EXPECT_EQ(port_.WaitForInput(1, 0, deadline), 0);
  EXPECT_GE(NowMs(), deadline);
}

TEST_F(LinkSimulatedPortWait, InterruptEndsEveryWaitUntilCleared) {
  auto wait = WaitInBackground(1);
  // The interrupt stays set until it is cleared, so it does not matter whether the background wait
  // has begun yet. An interrupted wait returns the bytes waiting, here 0, and not the -1 of a
  // failure.
  port_.Interrupt();
  ASSERT_TRUE(Ended(wait));
  EXPECT_EQ(wait.get(), 0);
  // Begun after the interrupt and with no limit of its own, this wait can only end because the
  // interrupt still holds.
  auto again = WaitInBackground(1);
  ASSERT_TRUE(Ended(again));
  EXPECT_EQ(again.get(), 0);
  port_.ClearInterrupt();
  const int64_t deadline = NowMs() + 30;
  // Once cleared, a wait must again last until its deadline.
  EXPECT_EQ(port_.WaitForInput(1, 0, deadline), 0);
  EXPECT_GE(NowMs(), deadline);
}

TEST_F(LinkSimulatedPortWait, UnplugFailsTheWait) {
  auto wait = WaitInBackground(1);
  port_.Unplug();
  ASSERT_TRUE(Ended(wait));
  EXPECT_EQ(wait.get(), -1);
  // Waits begun after the unplugging must fail as well, for input and for output.
  EXPECT_EQ(port_.WaitForInput(1, 0, NowMs() + kEndsWithinMs), -1);
  EXPECT_EQ(port_.WaitForOutputSent(NowMs() + kEndsWithinMs), -1);
}

// Written bytes leave the line at their wire time: 52 bytes at 10400 baud take 50 ms.
TEST_F(LinkSimulatedPortWait, OutputSentWhenTheLastByteHasLeft) {
  const Bytes sent(52, 0x11);
  const int64_t start = NowMs();
  ASSERT_EQ(port_.Write(sent.data(), 52), 52);
  // After 5 ms only about five of the 52 bytes can have left, so the wait must stop at its
  // deadline and report output still pending.
  EXPECT_GT(port_.WaitForOutputSent(start + 5), 0) << "the deadline came first";
  EXPECT_EQ(port_.WaitForOutputSent(start + kEndsWithinMs), 0);
  EXPECT_GE(NowMs() - start, 49);
  EXPECT_EQ(port_.OutputPending(), 0);
}

TEST(LinkSimulatedPort, WireThreadTicksThePeer) {
  auto peer = std::make_shared<RecordingPeer>();
  SimulatedPort port(peer);
  // The port is never opened: the ticks must come regardless. This peer names no tick times of its
  // own, and 30 in 100 ms is a low bound that leaves room for a busy machine.
  SleepMs(100);
  EXPECT_GT(peer->Ticks(), 30);
}

// The wire thread sleeps from the opening to the peer's bytes: a handful of ticks, not one a
// millisecond, and each byte leaves no sooner than it was due.
TEST(LinkSimulatedPort, PeerBytesLeaveWhenDueWithTheWireAsleepBetween) {
  using std::chrono::milliseconds;
  auto peer = std::make_shared<TimedPeer>(
      std::vector<TimedPeer::Due>{{milliseconds(200), 0x55}, {milliseconds(400), 0xEF}});
  SimulatedPort port(peer);
  const Clock::time_point beforeOpen = Clock::now();
  ASSERT_TRUE(port.Open("Simulator", 10400, 128, 128));
  ASSERT_EQ(port.WaitForInput(2, 0, NowMs() + 5000), 2);
  EXPECT_EQ(ReadAll(port), (Bytes{0x55, 0xEF}));
  // beforeOpen is no later than the opening time the peer counted from, so each due time here is
  // at or before the peer's own, and a byte sent on time cannot fail the check.
  for (const auto& [sent, due] : peer->Sent(beforeOpen)) EXPECT_GE(sent, due);
  EXPECT_LT(peer->Ticks(), 20) << "400 ms at one tick a millisecond would be 400";
}

TEST(LinkSimulatedPort, PeerThatNeverAsksForTicksStillHearsEverythingInOrder) {
  // With an empty plan NextTick asks for no tick at all, so whatever reaches this peer was
  // delivered without its help.
  auto peer = std::make_shared<TimedPeer>();
  SimulatedPort port(peer);
  ASSERT_TRUE(port.Open("Simulator", 10400, 128, 128));
  const Clock::time_point beforeOn = Clock::now();
  ASSERT_TRUE(port.SetBreak(true));
  // The line held low reads as 0x00 once a byte time has passed, with no tick asked for (also
  // when the wire thread has handed the peer the break before that).
  ASSERT_TRUE(WaitUntil([&] { return peer->Breaks().size() == 1; }, 2000));
  ASSERT_EQ(port.WaitForInput(1, 0, NowMs() + 2000), 1);
  EXPECT_EQ(ReadAll(port), Bytes{0x00});
  ASSERT_TRUE(port.SetBreak(false));
  const Clock::time_point afterOff = Clock::now();
  // Written while the wire thread sleeps with nothing due, the bytes still wake it.
  ASSERT_TRUE(WaitUntil([&] { return peer->Breaks().size() == 2; }, 2000));
  const Bytes sent = {0x81, 0x10, 0xF1};
  ASSERT_EQ(port.Write(sent.data(), 3), 3);
  ASSERT_TRUE(WaitUntil([&] { return peer->HeardBytes().size() == 3; }, 2000));

  const auto breaks = peer->Breaks();
  ASSERT_EQ(breaks.size(), 2u);
  EXPECT_TRUE(breaks[0].first);
  EXPECT_FALSE(breaks[1].first);
  EXPECT_GE(breaks[0].second, beforeOn);
  EXPECT_LE(breaks[1].second, afterOff);
  const auto heard = peer->HeardBytes();
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].byte, sent[i]);
    EXPECT_GT(heard[i].when, breaks[1].second);
    // Written in one call, the bytes follow each other on the line by exactly a byte time.
    if (i > 0) {
      // An exact match needs arrival times counted along the line; times read when the wire thread
      // woke up would vary.
      EXPECT_EQ(heard[i].when - heard[i - 1].when, SimulatedPort::ByteTime(10400));
    }
  }
}

TEST(LinkSimulatedPort, SimulatorNameUsesTheRegisteredFactory) {
  // The factory is shared by the whole process, so the test sets the state it starts from. Without
  // a factory a port object is still returned, and it is Open that fails.
  SetSimulatorPortFactory(nullptr);
  EXPECT_FALSE(CreateSerialPort(kSimulatorPortName)->Open(kSimulatorPortName, 10400, 128, 128));
  auto peer = std::make_shared<RecordingPeer>();
  SetSimulatorPortFactory([peer] { return std::make_unique<SimulatedPort>(peer); });
  std::unique_ptr<SerialPort> port = CreateSerialPort(kSimulatorPortName);
  EXPECT_TRUE(port->Open(kSimulatorPortName, 10400, 128, 128));
  EXPECT_TRUE(WaitUntil([&] { return peer->Opens() == 1; }, 1000));
  port.reset();
  // Removes the factory so that later tests do not get this peer. The checks above are EXPECTs,
  // which carry on after a failure, so this line is still reached.
  SetSimulatorPortFactory(nullptr);
}

}  // namespace
}  // namespace korvex
