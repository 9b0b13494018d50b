// The replay of a communication debug log: how the log is read into exchanges (and what cannot
// be read), which answer each request gets, and a real connection to the replayed log that
// sees what the connection that wrote it saw.

#include "sim/replay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../base/recording_shell.h"
#include "../base/temp_folder.h"
#include "../drivers/driver_connection.h"
#include "base/hex.h"
#include "base/language.h"
#include "base/paths.h"
#include "base/settings.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "link/debug_log.h"
#include "link/simulated_port.h"
#include "sim/virtual_ecu.h"
#include "stretched_pulse.h"

namespace korvex::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Debug log lines as the link writes them.
class LogText {
 public:
  explicit LogText(std::string code) : code_(std::move(code)) {}
  LogText& Tx(const Bytes& bytes) { return Bytes_("Tx: ", bytes); }
  LogText& Rx(const Bytes& bytes) { return Bytes_("Rx: ", bytes); }
  LogText& Note(const std::string& text) {
    text_ += FormatDebugLine(code_, ms_++, text);
    return *this;
  }
  LogText& Raw(const std::string& text) {
    text_ += text;
    return *this;
  }
  LogText& Code(const std::string& code) {
    code_ = code;
    return *this;
  }
  ReplayLog Read() const {
    std::istringstream in(text_);
    return ReadReplayLog(in);
  }
  const std::string& text() const { return text_; }

 private:
  LogText& Bytes_(const char* prefix, const Bytes& bytes) {
    for (uint8_t b : bytes) text_ += FormatDebugLine(code_, ms_++, prefix + HexByte(b));
    return *this;
  }
  std::string code_;
  std::string text_;
  int ms_ = 0;
};

const Bytes kStartCommunication = {0x81, 0x10, 0xF1, 0x81, 0x03};
const Bytes kStartAnswer = {0x83, 0xF1, 0x10, 0xC1, 0xEF, 0x8F, 0xC3};
const Bytes kReadRpm = {0x02, 0x21, 0x30, 0x53};
const Bytes kRpmAnswer = {0x84, 0xF1, 0x10, 0x61, 0x30, 0x04, 0xF1, 0x0B};
const Bytes kReadTemp = {0x02, 0x21, 0x33, 0x56};

TEST(ReplayLogReading, SplitsTheBytesSentIntoFramesAndGivesEachTheBytesThatFollowed) {
  const ReplayLog log = LogText("MIUG3")
                            .Rx({0x00})  // the break read back before the first request
                            .Tx(kStartCommunication)
                            .Rx(kStartAnswer)
                            .Note("FastInit low 25 ms, priority raised")
                            .Tx(kReadTemp)  // unanswered, and the next request right behind
                            .Tx(kReadRpm)
                            .Rx(kRpmAnswer)
                            .Read();
  EXPECT_EQ(log.modelCode, "MIUG3");
  EXPECT_TRUE(log.kwp);
  EXPECT_THAT(log.problems, IsEmpty());
  ASSERT_EQ(log.exchanges.size(), 3u);
  EXPECT_EQ(log.exchanges[0].request, kStartCommunication);
  EXPECT_EQ(log.exchanges[0].answer, kStartAnswer);
  EXPECT_EQ(log.exchanges[0].line, 2);
  EXPECT_EQ(log.exchanges[1].request, kReadTemp);
  EXPECT_THAT(log.exchanges[1].answer, IsEmpty());
  EXPECT_EQ(log.exchanges[2].request, kReadRpm);
  EXPECT_EQ(log.exchanges[2].answer, kRpmAnswer);
}

TEST(ReplayLogReading, TheOlderProtocolsRequestsAreSingleBytes) {
  const ReplayLog log = LogText("P8")
                            .Tx({0x36})
                            .Rx({0x00})
                            .Tx({0x37, 0x38})
                            .Rx({0x04})
                            .Tx({0x80})
                            .Rx({0x80, 0xFF})
                            .Read();
  EXPECT_FALSE(log.kwp);
  ASSERT_EQ(log.exchanges.size(), 4u);
  EXPECT_EQ(log.exchanges[1].request, Bytes{0x37});
  EXPECT_THAT(log.exchanges[1].answer, IsEmpty());
  EXPECT_EQ(log.exchanges[2].answer, Bytes{0x04});
  EXPECT_EQ(log.exchanges[3].answer, (Bytes{0x80, 0xFF})) << "the job outcome the ECU sent later";
}

TEST(ReplayLogReading, NamesTheLinesItCannotReadAndKeepsTheRest) {
  LogText text("MIUG3");
  text.Tx(kReadRpm).Rx(kRpmAnswer);                // lines 1 to 12
  text.Raw("this is no line of a debug log\r\n");  // 13
  text.Code("5AM").Tx({0x02}).Code("MIUG3");       // 14
  text.Raw("MIUG3      14msTx: 0x02\r\n");         // 15
  text.Tx(kReadTemp).Rx(kRpmAnswer);               // 16 to 27
  text.Tx({0x02, 0x21});                           // 28, 29: cut off
  text.Raw("MIUG3      30ms Tx: 0x3");             // 30: no line end
  const ReplayLog log = text.Read();
  const auto problem = [](int line, const char* what) {
    return AllOf(Field(&ReplayProblem::line, line), Field(&ReplayProblem::what, HasSubstr(what)));
  };
  EXPECT_THAT(log.problems, UnorderedElementsAre(problem(13, "not a line"), problem(14, "5AM"),
                                                 problem(15, "not a line"), problem(28, "cut off"),
                                                 problem(30, "cut off")));
  EXPECT_EQ(log.problemLines, 5);
  ASSERT_EQ(log.exchanges.size(), 2u);
  EXPECT_EQ(log.exchanges[1].request, kReadTemp);
}

TEST(ReplayLogReading, ARandomFileHoldsNoExchangeAndNamesItsLines) {
  std::mt19937 random(25);
  std::string junk;
  for (int i = 0; i < 20000; ++i) junk += static_cast<char>(random() & 0xFF);
  std::istringstream in(junk);
  const ReplayLog log = ReadReplayLog(in);
  EXPECT_THAT(log.exchanges, IsEmpty());
  EXPECT_EQ(log.modelCode, "");
  ASSERT_FALSE(log.problems.empty());
  EXPECT_EQ(log.problems.front().line, 1);
  EXPECT_LE(log.problems.size(), 20u) << "the first few are kept";
  EXPECT_GE(log.problemLines, static_cast<int>(log.problems.size()));
}

TEST(ReplayAnswers, FollowTheLogsOrderAndFallBackToTheFirstAnswer) {
  Replay replay(LogText("MIUG3")
                    .Tx(kReadRpm)
                    .Rx({0x01})
                    .Tx(kReadTemp)
                    .Rx({0x02})
                    .Tx(kReadRpm)
                    .Rx({0x03})
                    .Tx(kReadTemp)  // never answered in the log
                    .Read());
  EXPECT_EQ(replay.Answer(kReadRpm), Bytes{0x01});
  EXPECT_EQ(replay.Answer(kReadRpm), Bytes{0x03}) << "the next one in the log's order";
  EXPECT_EQ(replay.Answer(kReadTemp), Bytes{0x02}) << "unanswered there: the first answer";
  EXPECT_EQ(replay.Answer(kReadRpm), Bytes{0x01}) << "past the last: the first answer";
  EXPECT_EQ(replay.Answer(kStartCommunication), std::nullopt);
  EXPECT_EQ(replay.Answer(kStartCommunication), std::nullopt);
  EXPECT_THAT(replay.Unanswered(), ElementsAre(kStartCommunication));
}

// What a connection showed: the identification and some measurements.
struct Session {
  std::string identification;
  std::vector<std::string> values;
};

struct ReplayCase {
  const char* key;
  std::vector<int> ids;
};

void PrintTo(const ReplayCase& c, std::ostream* os) {
  *os << c.key;
}

class ReplayOfARealConnection : public ::testing::TestWithParam<ReplayCase> {
 protected:
  void SetUp() override {
    ResetLink();
    ResetRegistry();
    TheSettings() = Settings{};
    LoadSettings(TheSettings(), dir.File("korvex.ini"), dir.Folder());
    LoadLanguageFromFile(dir.File("korvex.ini"), "English");
    ThePaths().baseName = "korvex";
    TheSettings().port = kSimulatorPortName;
    test::TakeStretchedPulsesUnlessRealTime();
    const ModelEntry* entry = FindModelEntry(TheSettings(), GetParam().key);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(BindModelEntry(*entry));
    TheDriverTable().BuildLists(0);
  }
  void TearDown() override {
    SetSimulatorPortFactory(nullptr);
    CloseDebugLog();
    ResetLink();
  }

  Session Connect(std::shared_ptr<VirtualEcu> ecu) {
    SetSimulatorPortFactory([ecu] {
      return std::make_unique<SimulatedPort>(std::shared_ptr<KLinePeer>(MakePeer(ecu)));
    });
    testing::RecordingShell shell;
    // As in a program of its own: the filtered engine speeds start from 0.
    TheDriverState().speedFilters.clear();
    Session session;
    EXPECT_EQ(test::ConnectDriver(), 1);
    session.identification = shell.EcuInfoText();
    for (int id : GetParam().ids) {
      MeasurementRecord record;
      record.id = id;
      TheDriverTable().ReadMeasurement(record);
      session.values.push_back(record.valueText + " " + std::to_string(record.raw));
    }
    test::DisconnectDriver();
    return session;
  }

  testing::TempFolder dir;
};

TEST_P(ReplayOfARealConnection, ShowsWhatTheLiveConnectionShowed) {
  const std::string code = TheCurrentModel().modelCode;
  const std::string logName = OpenDebugLog(dir.Folder(), "korvex", code);
  ASSERT_FALSE(logName.empty());
  const Session live = Connect(MakeVirtualEcu(code, TheCurrentModel().variantCode));
  ASSERT_EQ(CloseDebugLog(), "");

  std::ifstream in(logName, std::ios::binary);
  ReplayLog log = ReadReplayLog(in);
  EXPECT_THAT(log.problems, IsEmpty());
  EXPECT_EQ(log.modelCode, code);
  auto replay = std::make_shared<Replay>(std::move(log));
  // Another virtual ECU of the model, which knows only the log.
  std::shared_ptr<VirtualEcu> ecu = MakeVirtualEcu(code);
  ecu->SetReplay(replay);
  const Session replayed = Connect(ecu);

  EXPECT_EQ(replayed.identification, live.identification);
  EXPECT_EQ(replayed.values, live.values);
  EXPECT_THAT(live.values, ::testing::Not(::testing::Contains(HasSubstr("----"))));
  EXPECT_THAT(replay->Unanswered(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Families, ReplayOfARealConnection,
    ::testing::Values(ReplayCase{"MIUG3", {1, 5, 1}}, ReplayCase{"5DM", {1, 2}},
                      ReplayCase{"59M PF3C", {1, 4}}, ReplayCase{"P8 PF10", {1, 3}},
                      ReplayCase{"15P PF1C", {1, 2}}, ReplayCase{"16M PF09", {1, 3}}),
    [](const ::testing::TestParamInfo<ReplayCase>& p) {
      std::string name = std::string("M") + p.param.key;
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

}  // namespace
}  // namespace korvex::sim
