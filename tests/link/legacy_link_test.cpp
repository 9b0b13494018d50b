// The legacy byte link against a scripted ECU: the three wake-ups, the exchange and the collect,
// and the faults that must never hang it: silence, a wrong echo, a stop during an exchange, a
// line that never sends the sync byte.

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../base/recording_shell.h"
#include "../base/temp_folder.h"
#include "../base/wait_until.h"
#include "app/connection.h"
#include "base/clock.h"
#include "base/language.h"
#include "base/shell.h"
#include "drivers/legacy/legacy_models.h"
#include "drivers/legacy/legacy_services.h"
#include "drivers/models/model_table.h"
#include "legacy_port.h"
#include "link/debug_log.h"
#include "link/legacy_link.h"
#include "link/link_connection.h"

namespace korvex {
namespace {

using test::LegacyLine;
using test::LegacyLinePort;
using Texts = std::vector<std::string>;

// The ignition prompt events as "show" / "close N".
Texts PromptTexts(const testing::RecordingShell& shell) {
  Texts texts;
  for (const auto& e : shell.PromptEvents()) {
    // The number is written for a close only; a shown event's data is left out of the text.
    texts.push_back(e.shown ? "show" : "close " + std::to_string(e.data));
  }
  return texts;
}

// Every text status bar field 1 was given: the sync countdown.
Texts Countdown(const testing::RecordingShell& shell) {
  Texts texts;
  for (const auto& f : shell.StatusFields()) {
    if (f.field == 1) texts.push_back(f.text);
  }
  return texts;
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  return testing::WaitUntil(condition, timeoutMs);
}

LegacyLinkProfile WithReplyTimeout(const char* model, int ms) {
  // Copies the table's row, so the changed wait stays within this test. The model must have a row,
  // because the lookup's result is dereferenced at once.
  LegacyLinkProfile profile = *FindLegacyLinkProfile(model);
  profile.timing.replyTimeoutMs = ms;
  return profile;
}

// Runs the real link thread against a scripted line. The connection and the shell are reached
// through global functions, so SetUp and TearDown both reset them, and the tests of this fixture
// can't run at the same time in one process.
class LegacyLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLink();
    InstallShell(&shell_);
    SetText("Thread_2", "Please switch on ignition.");
    SetText("Thread_3", "Then press Ok.");
    // The factory holds its own reference to the line, and each port it makes shares that line, so
    // the test can still read the records after a port is gone.
    SetSimulatorPortFactory([line = line_] { return std::make_unique<LegacyLinePort>(line); });
  }
  void TearDown() override {
    // Must come first: the link thread uses this fixture, its shell and its profile until it has
    // ended.
    Stop();
    SetSimulatorPortFactory(nullptr);
    InstallShell(nullptr);
    ResetLink();
  }
  // Starts the link thread as Connect does, with the front end's hooks; the texts of the
  // prompt are the language table's.
  void Start(const LegacyLinkProfile& profile) {
    // Kept in a member because the body runs on the link thread and reads the profile after Start
    // has returned.
    profile_ = profile;
    LinkConnection& link = TheLink();
    link.MarkConnecting();
    const auto body = [this](SerialPort& port) {
      LegacyLinkConfig config;
      config.portName = kSimulatorPortName;
      config.hooks = ShellLinkHooks();
      return RunLegacyLink(TheLink(), port, profile_, config);
    };
    const auto ended = [this](LinkOutcome outcome) {
      // The outcome is stored before the count goes up, so a reader that sees the new count also
      // finds the outcome that belongs to it.
      endedWith_ = outcome;
      ++endedCalls_;
    };
    ASSERT_TRUE(link.Start(kSimulatorPortName, body, ended));
  }
  // True once the link serves requests; false when it ended before.
  bool AwaitLinkUp(int timeoutMs = 5000) {
    return TheLink().AwaitLinkState(NowMs() + timeoutMs) == 1;
  }
  // Until the link thread has ended by itself (and its port is closed).
  bool AwaitEnd(int timeoutMs = 5000) {
    // Release is reached only when the thread ended within the time; after a timeout the
    // connection is left as it was.
    return TheLink().WaitForEnd(timeoutMs) && TheLink().Release();
  }
  void Stop() {
    // The stop is requested before the wait, as a link that is serving would otherwise go on until
    // the time is up. Some tests call this themselves and TearDown then calls it again, so a
    // repeated call must do no harm.
    TheLink().RequestStop();
    TheLink().WaitForEnd(20000);
    TheLink().Release();
  }
  std::vector<uint8_t> WrittenBytes() const {
    std::vector<uint8_t> bytes;
    for (const LegacyLine::Written& w : line_->Writes()) bytes.push_back(w.byte);
    return bytes;
  }

  testing::RecordingShell shell_;
  std::shared_ptr<LegacyLine> line_ = std::make_shared<LegacyLine>();
  LegacyLinkProfile profile_{};
  std::atomic<int> endedCalls_{0};
  std::atomic<LinkOutcome> endedWith_{LinkOutcome::Ended};
};

const LegacyDriverRow& DriverRow(const std::string& model) {
  for (const LegacyDriverRow* row :
       {&kP7Driver, &kP8Driver, &k16MDriver, &k15MDriver, &k15PDriver, &k15RCDriver}) {
    if (model == row->code) return *row;
  }
  // Marks the test as failed but still returns a real row, so that the caller's reference stays
  // valid.
  ADD_FAILURE() << "no driver row " << model;
  return kP7Driver;
}

TEST(LegacyIdentificationText, RulesOfEachModel) {
  struct Case {
    const char* model;
    std::vector<int> replies;
    std::string text;
  };
  // Reply values below ten come out as digits for P8, while 16M prints both 0 and 1 as "- " and
  // 15M as "-". The dots group the P8 text 5.3.2: 0 0 4 7 8, 0 0 5, 0 3 becomes 00478.005.03. 15P
  // groups 2.7.1, but the case that starts with '@' is grouped 5.3.2. The reply 0xE9 comes out as
  // the two UTF-8 bytes C3 A9. P7 gives an empty text even for nine replies.
  const Case cases[] = {
      {"P7", {1, 2, 3, 4, 5, 6, 7, 8, 9}, ""},
      {"P8", {0, 0, 4, 7, 8, 0, 0, 5, 0, 3}, "00478.005.03\n"},
      {"P8", {'A', 1, 2, 3, 4, 5, 6, 7, 8, 9}, "A1234.567.89\n"},
      {"16M",
       {'4', '8', '0', '0', 1, '2', '4', '5', 0, '2', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
       "4800- .245.- 2\nABCDEFGH"},
      {"15M",
       {'4', '8', '0', '0', 1, '2', '4', '5', 0, '2', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
       "4800-.245.-2\nABCDEFGH"},
      {"15P",
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R'},
       "AB.CDEFGHI.J\nKLMNOPQR"},
      {"15RC",
       {'1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R'},
       "12345.678.9A\nKLMNOPQR"},
      {"15P",
       {'@', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 0xE9},
       "@BCDE.FGH.IJ\nKLMNOPQ\xC3\xA9"},
      {"15P",
       {'A', 3, 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R'},
       "A-.CDEFGHI.J\nKLMNOPQR"},
  };
  for (const Case& c : cases) {
    // The expected text is part of the trace because P8 and 15P appear more than once. The inner
    // brackets make a std::string first; two plain char pointers can't be added.
    SCOPED_TRACE(c.model + (" " + c.text));
    EXPECT_EQ(LegacyIdentificationText(DriverRow(c.model).identification, c.replies), c.text);
  }
}

// Holds what differs between the rows; the times they share are checked as constants in the loop.
struct LegacyTimingCase {
  const char* model;
  LegacyWakeUp wakeUp;
  bool flushOnOpen;
  int replyTimeoutMs;
  int pauseAfterExchangeMs;
};

// The tester's times of each row; the rows differ in the reply wait and the pause only.
TEST(LegacyProfiles, TimingOfEachRow) {
  using enum LegacyWakeUp;
  const LegacyTimingCase cases[] = {
      {"P7", WakeNone, true, 500, 50},     {"P8", WakeNone, false, 1000, 15},
      {"16M", WakeOnSync, false, 350, 15}, {"15M", WakeOnSync, false, 350, 15},
      {"15P", WakeDirect, false, 350, 15}, {"15RC", WakeDirect, false, 350, 15},
  };
  for (const LegacyTimingCase& c : cases) {
    SCOPED_TRACE(c.model);
    const LegacyLinkProfile* p = FindLegacyLinkProfile(c.model);
    // Has to be fatal, since the row is dereferenced on the next lines.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->wakeUp, c.wakeUp);
    EXPECT_EQ(p->flushOnOpen, c.flushOnOpen);
    const LegacyTiming& t = p->timing;
    EXPECT_EQ(t.replyTimeoutMs, c.replyTimeoutMs);
    EXPECT_EQ(t.pauseAfterExchangeMs, c.pauseAfterExchangeMs);
    EXPECT_EQ(t.servePollMs, 0);
    EXPECT_EQ(t.collectPauseMs, 15);
    // 10000 ms at one poll per 10 ms leaves room for 1000 polls. The countdown test sees the same
    // wait as the texts from 10s down to 0s.
    EXPECT_EQ(t.syncIdleMs, 10000);
    EXPECT_EQ(t.syncPollMs, 10);
    EXPECT_EQ(t.afterSyncByteMs, 1000);
    EXPECT_EQ(t.beforeWakeCodeMs, 555);
    EXPECT_EQ(t.wakeCodeSpacingMs, 105);
  }
  EXPECT_EQ(FindLegacyLinkProfile("MIUG3"), nullptr);
  // Ties the table to the six cases above: a model row that gains a legacy driver fails here until
  // the count is changed, which is the moment to add its times too.
  EXPECT_EQ(std::count_if(ModelRows().begin(), ModelRows().end(),
                          [](const ModelRow& row) { return row.legacy != nullptr; }),
            6);
}

TEST_F(LegacyLinkTest, WithoutWakeUpThePromptComesFirstAndByteZeroIsAByteLikeAnyOther) {
  // Byte zero gets a reply of its own, so the test can tell a byte that was sent and answered from
  // one treated as "nothing to send".
  line_->Answer(0x00, 0x42);
  line_->Answer(0x0A, 0xDD);
  EXPECT_EQ(LegacyTransceive(0x0A), ResultNoLink) << "no link yet";
  Start(*FindLegacyLinkProfile("P8"));
  ASSERT_TRUE(AwaitLinkUp());
  EXPECT_EQ(shell_.Messages(), Texts{"Please switch on ignition.\nThen press Ok."});
  // A row without wake-up opens the port once, straight at the serving rate.
  EXPECT_EQ(line_->Opens(), std::vector<int>{kLegacyBaud});

  EXPECT_EQ(LegacyTransceive(0x00), 0x42);
  EXPECT_EQ(LegacyTransceive(0x0A), 0xDD);
  // Exactly the two requests were written, so neither a wake code nor a poll went out beside them.
  EXPECT_EQ(WrittenBytes(), (std::vector<uint8_t>{0x00, 0x0A}));
  // The checks below read what the link thread leaves behind, so it has to be finished first.
  Stop();
  EXPECT_EQ(TheLink().LinkState(), 0);
  EXPECT_EQ(endedWith_.load(), LinkOutcome::Ended);
  EXPECT_EQ(line_->Closes(), 1);
}

TEST_F(LegacyLinkTest, ASilentEcuGivesTimeoutsAfterTheReplyTimeoutAndTheLinkStaysUp) {
  Start(*FindLegacyLinkProfile("P8"));
  ASSERT_TRUE(AwaitLinkUp());
  // The second round shows that one timeout neither ends the link nor shortens the next wait.
  for (int i = 0; i < 2; ++i) {
    const int64_t start = NowMs();
    EXPECT_EQ(LegacyTransceive(0x0A), ResultTimeout);
    // The reply wait of 1000 ms, from the end of the byte's sending.
    EXPECT_GE(NowMs() - start, 999);
  }
  EXPECT_EQ(TheLink().LinkState(), 1);
  // The line can be scripted while the link runs, because the table is changed under its lock.
  line_->Answer(0x0A, 0x21);
  EXPECT_EQ(LegacyTransceive(0x0A), 0x21);
}

// Every answered byte counts as a sign of life; a pulled cable ends the link as a Disconnect
// does and tells the front end so, once (it runs the Disconnect then).
TEST_F(LegacyLinkTest, AnswersAreCountedAndAPulledCableEndsTheLink) {
  Start(*FindLegacyLinkProfile("P8"));
  ASSERT_TRUE(AwaitLinkUp());
  line_->Answer(0x0A, 0x21);
  const int64_t before = TheLink().Answers();
  EXPECT_EQ(LegacyTransceive(0x0A), 0x21);
  EXPECT_EQ(TheLink().Answers(), before + 1);
  // From here the port returns -1 for a write, a wait and the count of waiting bytes, which is how
  // the link learns of the loss without any request being made.
  line_->Unplug();
  ASSERT_TRUE(AwaitEnd());
  EXPECT_EQ(TheLink().LinkState(), 0);
  EXPECT_TRUE(TheLink().PortLost());
  EXPECT_EQ(endedCalls_.load(), 1);
  EXPECT_EQ(endedWith_.load(), LinkOutcome::PortLost);
  EXPECT_EQ(shell_.DisconnectCalls(), 0) << "the link asks the window for nothing";
  EXPECT_EQ(LegacyTransceive(0x0A), ResultNoLink);
}

TEST_F(LegacyLinkTest, JunkBeforeTheReplyFailsOneExchangeOnlyAndNeverHangs) {
  // The short wait keeps the timeouts provoked below at about 100 ms each.
  Start(WithReplyTimeout("15P", 100));
  line_->Answer(0x0A, 0xDD);
  ASSERT_TRUE(AwaitLinkUp());
  // A junk byte after the echo: more bytes than one reply are no reply, and the real reply is
  // stale next time. The ECU has answered all the same.
  line_->ExtraBeforeNextReply({0xF0});
  const int64_t before = TheLink().Answers();
  EXPECT_EQ(LegacyTransceive(0x0A), ResultTimeout);
  EXPECT_EQ(TheLink().Answers(), before + 1);
  // The extra bytes were used up by the first exchange. This one passes only if the leftovers of
  // that exchange don't count as its answer.
  EXPECT_EQ(LegacyTransceive(0x0A), 0xDD);
  EXPECT_EQ(LegacyTransceive(0x0A), 0xDD);
  // No echo: the reply passes for it, and the exchange times out.
  line_->Echo(false);
  EXPECT_EQ(LegacyTransceive(0x0A), ResultTimeout);
  line_->Echo(true);
  EXPECT_EQ(LegacyTransceive(0x0A), 0xDD);
}

TEST_F(LegacyLinkTest, ADisconnectDuringAnExchangeEndsTheReplyWaitAtOnce) {
  // A reply wait of about 100 s that only the stop can cut short.
  Start(WithReplyTimeout("P8", 100000));
  ASSERT_TRUE(AwaitLinkUp());
  std::atomic<int> result{1};
  std::thread client([&] { result = LegacyTransceive(0x0A); });
  // Once the byte is written the client is inside the exchange; a stop before that would test only
  // a refused request.
  ASSERT_TRUE(WaitFor([&] { return !line_->Writes().empty(); }, 5000));
  const int64_t stoppedAt = NowMs();
  Stop();
  client.join();
  // Far below the 100 s reply wait, so passing shows that the stop cut the wait short.
  EXPECT_LT(NowMs() - stoppedAt, 10000);
  // The stop races with the exchange, so either result is accepted.
  EXPECT_TRUE(result == ResultNoLink || result == ResultTimeout) << result;
  EXPECT_EQ(TheLink().LinkState(), 0);
  EXPECT_FALSE(line_->IsOpen());
}

TEST_F(LegacyLinkTest, ACollectTakesAByteTheEcuSentByItselfOrTimesOut) {
  Start(*FindLegacyLinkProfile("P7"));
  ASSERT_TRUE(AwaitLinkUp());
  // Nothing has arrived yet, so the collect has no byte to take.
  EXPECT_EQ(LegacyTransceive(kRequestCollect), ResultTimeout);
  // Has to follow the link-up, since the line drops bytes that arrive while the port is closed.
  line_->Arrive({kJobDone});
  EXPECT_EQ(LegacyTransceive(kRequestCollect), kJobDone);
  // The byte was taken by the collect before, so it is not handed out twice.
  EXPECT_EQ(LegacyTransceive(kRequestCollect), ResultTimeout);
  EXPECT_TRUE(WrittenBytes().empty()) << "a collect sends nothing";
}

TEST_F(LegacyLinkTest, DirectWakeUpSendsTheCodeAt1200BaudThenServesAt7812) {
  line_->Answer(0x13, 0x1E);
  Start(*FindLegacyLinkProfile("15RC"));
  ASSERT_TRUE(AwaitLinkUp());
  EXPECT_EQ(shell_.Messages().size(), 1u);
  EXPECT_TRUE(PromptTexts(shell_).empty()) << "no IgnitionPrompt window";
  // The wake code needs another baud rate than the requests, and the port is opened anew for each.
  EXPECT_EQ(line_->Opens(), (std::vector<int>{kLegacyWakeBaud, kLegacyBaud}));
  EXPECT_EQ(LegacyTransceive(0x13), 0x1E);
  const std::vector<LegacyLine::Written> writes = line_->Writes();
  // Three bytes of wake code and the one request.
  ASSERT_EQ(writes.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(writes[i].byte, kLegacyWakeCode[i]);
    EXPECT_EQ(writes[i].baud, kLegacyWakeBaud);
  }
  // The spacing is 105 ms; one less is allowed because both times are whole milliseconds.
  EXPECT_GE(writes[1].atMs - writes[0].atMs, 104);
  EXPECT_GE(writes[2].atMs - writes[1].atMs, 104);
  EXPECT_EQ(writes[3].baud, kLegacyBaud);
  Stop();
  // One close between the two rates and one at the end, matching the two opens.
  EXPECT_EQ(line_->Closes(), 2);
}

TEST_F(LegacyLinkTest, SyncWakeUpWaitsForTheSyncAndLogsWhatItReceives) {
  const testing::TempFolder folder;  // one of its own: suites run side by side
  const std::string log = OpenDebugLog(folder.Folder(), "korvex", "15M");
  ASSERT_FALSE(log.empty());
  line_->Answer(0x0A, 0xDD);
  Start(*FindLegacyLinkProfile("15M"));
  // The first countdown text shows that the sync wait is under way. Bytes that arrive before the
  // port is open would be lost.
  ASSERT_TRUE(WaitFor([&] { return !Countdown(shell_).empty(); }, 5000));
  EXPECT_EQ(PromptTexts(shell_), Texts{"show"});
  EXPECT_EQ(Countdown(shell_).front(), "10s");
  // The 0x12 ahead of the sync byte must be passed over, not end the wait; the five bytes after
  // the sync are read and logged before the wake code goes out.
  line_->Arrive({0x12, kLegacySync, 0x16, 0x4D, 0x10, 0x00, 0x01});
  ASSERT_TRUE(AwaitLinkUp());
  const int64_t upAt = NowMs();
  EXPECT_EQ(PromptTexts(shell_), (Texts{"show", "close 0"}));
  EXPECT_TRUE(shell_.Messages().empty()) << "no message box to confirm";
  EXPECT_EQ(line_->Opens(), (std::vector<int>{kLegacyWakeBaud, kLegacyBaud}));
  const std::vector<LegacyLine::Written> code = line_->Writes();
  ASSERT_EQ(code.size(), 3u);
  // Three code bytes have two gaps, so at least 2 * 105 = 210 ms lie between the first byte and
  // the link being up.
  EXPECT_GE(upAt - code[0].atMs, 2 * profile_.timing.wakeCodeSpacingMs);
  EXPECT_EQ(LegacyTransceive(0x0A), 0xDD);
  // The link thread writes to the log, so it is stopped before the log is closed, and the file is
  // read only after that.
  Stop();
  CloseDebugLog();
  // Closed once: a second close after the session would end the user's next connection.
  EXPECT_EQ(PromptTexts(shell_), (Texts{"show", "close 0"}));

  // Binary mode keeps the '\r' that is checked below; text mode on Windows would remove it.
  std::ifstream in(log, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> messages;
  for (std::string line; std::getline(text, line);) {
    ASSERT_GE(line.size(), 16u) << line;
    EXPECT_EQ(line.substr(0, 4), "15M ");
    EXPECT_EQ(line.back(), '\r');
    // Drops the 15 characters before the message and the '\r' at the end. "Rx: 0x12" has 8
    // characters, so its line has 24, and 24 - 16 = 8 are kept.
    messages.push_back(line.substr(15, line.size() - 16));
  }
  // The echo of the bytes sent is not logged: after "Tx: 0x0A" comes the reply at once.
  EXPECT_EQ(messages,
            (Texts{"Rx: 0x12", "Rx: 0x55", "Rx: 0x16", "Rx: 0x4D", "Rx: 0x10", "Rx: 0x00",
                   "Rx: 0x01", "Tx: 0x0F", "Tx: 0xAA", "Tx: 0xCC", "Tx: 0x0A", "Rx: 0xDD"}));
}

TEST_F(LegacyLinkTest, TheSyncWaitEndsAfterItsIdlePollsWhateverElseArrives) {
  Start(*FindLegacyLinkProfile("16M"));
  const int64_t start = NowMs();
  std::atomic<bool> chatter{true};
  // Sends a byte that is not the sync every 50 ms. If such bytes restarted the idle time, the wait
  // would never end.
  std::thread line([&] {
    while (chatter) {
      line_->Arrive({0x00});
      SleepMs(50);
    }
  });
  const bool ended = AwaitEnd(40000);
  chatter = false;
  // Joined before the fatal check below, because leaving the test with a joinable thread would
  // terminate the program.
  line.join();
  ASSERT_TRUE(ended);
  // The start is read after Start returned, when the link thread may already be waiting; the 100
  // ms allow for that.
  EXPECT_GE(NowMs() - start, profile_.timing.syncIdleMs - 100);
  EXPECT_EQ(endedWith_.load(), LinkOutcome::NoWakeUp);
  const Texts countdown = Countdown(shell_);
  ASSERT_EQ(countdown.size(), 11u);
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(countdown[i], std::to_string(10 - i) + "s");
  // The prompt closes with 1 when no sync came and with 0 when the wake-up worked.
  EXPECT_EQ(PromptTexts(shell_), (Texts{"show", "close 1"}));
  EXPECT_EQ(line_->Opens(), std::vector<int>{kLegacyWakeBaud});
  // Without a sync byte no wake code may be sent.
  EXPECT_TRUE(line_->Writes().empty());
}

TEST_F(LegacyLinkTest, AStopEndsTheSyncWait) {
  Start(*FindLegacyLinkProfile("15M"));
  ASSERT_TRUE(WaitFor([&] { return !Countdown(shell_).empty(); }, 5000));
  const int64_t stoppedAt = NowMs();
  Stop();
  // Half of the 10 s sync wait, so the wait can't simply have run out.
  EXPECT_LT(NowMs() - stoppedAt, 5000);
  EXPECT_EQ(TheLink().LinkState(), 0);
  // A stop is told apart from a missing sync by the outcome alone; the prompt closes with 1 in
  // both cases.
  EXPECT_EQ(endedWith_.load(), LinkOutcome::Ended);
  EXPECT_EQ(PromptTexts(shell_), (Texts{"show", "close 1"}));
}

}  // namespace
}  // namespace korvex
