// The ECU detection against the virtual ECU of each model on the simulated K-line: it finds
// the model, asks nothing beyond the wake-ups, the identification and the goodbye (read from
// the ECU's own trace), and ends cleanly when nothing answers, the port is missing or it is
// cancelled.

#include "app/ecu_detection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "../base/temp_folder.h"
#include "../base/wait_until.h"
#include "base/language.h"
#include "base/settings.h"
#include "link/link_connection.h"
#include "sim/install.h"
#include "sim/virtual_ecu.h"

namespace korvex {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// The only services detection may send: StartCommunication, StopCommunication, TesterPresent,
// ReadEcuIdentification 80 and ReadDataByLocalIdentifier B0 (the identification).
bool ReadOnlyKwp(const std::vector<uint8_t>& service) {
  switch (service.at(0)) {
    case 0x81:
    case 0x82:
    case 0x3E:
      return service.size() == 1;
    case 0x1A:
      return service == std::vector<uint8_t>{0x1A, 0x80};
    case 0x21:
      return service == std::vector<uint8_t>{0x21, 0xB0};
    default:
      return false;
  }
}

// The older models' identification addresses; commands, the prefix and the stop byte are not.
bool ReadOnlyLegacy(uint8_t byte) {
  return (byte >= 0x17 && byte <= 0x28) || (byte >= 0x36 && byte <= 0x3F);
}

// The bytes of a "-> .." trace line that the ECU took as a request at its rate; none for the
// bytes of a wake-up (the 5-baud key complement, the wake code at 1200 baud) and those it did
// not understand.
std::vector<uint8_t> Request(const std::string& line) {
  if (line.rfind("-> ", 0) != 0 || line.find("baud") != std::string::npos ||
      line.find("(key complement)") != std::string::npos) {
    return {};
  }
  std::istringstream in(line.substr(3, line.find(" (") - 3));
  std::vector<uint8_t> bytes;
  std::string hex;
  while (in >> hex) bytes.push_back(static_cast<uint8_t>(std::stoi(hex, nullptr, 16)));
  return bytes;
}

// The service bytes of a KWP2000 request frame (header and checksum left out).
std::vector<uint8_t> Service(const std::vector<uint8_t>& frame) {
  const int header = (frame[0] & 0x80) ? 3 : 1;
  const int length = frame[0] & 0x3F;
  const int at = header + (length == 0 ? 1 : 0);
  const int count = length == 0 ? frame.at(header) : length;
  return {frame.begin() + at, frame.begin() + at + count};
}

class EcuDetectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLink();
    TheSettings() = Settings{};
    LoadSettings(TheSettings(), dir.File("korvex.ini"), dir.Folder());
    LoadLanguageFromFile(dir.File("korvex.ini"), "English");
    sim::InstallSimulator();
  }
  void TearDown() override {
    if (ecu) {
      ecu->SetTrace({});
      ecu->SetKnobs({});
    }
    ResetLink();
  }

  // The virtual ECU of `key` plays the Simulator port; what it receives is recorded.
  void UseSimulatorOf(const std::string& key) {
    TheSettings().modell = key;
    const ModelEntry* entry = FindModelEntry(TheSettings(), key);
    ASSERT_NE(entry, nullptr) << key;
    ecu = sim::SimulatorEcu(entry->modelCode, entry->variantCode);
    ASSERT_NE(ecu, nullptr);
    ecu->SetKnobs({});
    ecu->SetLine({});  // the ignition comes on for this test
    ecu->SetTrace([this](const std::string& line) {
      std::lock_guard guard(lock);
      trace.push_back(line);
    });
  }

  DetectionResult Detect(const std::string& port = "Simulator") {
    return detection.Run(port, TheSettings().models, [this](const DetectionStep& step) {
      std::lock_guard guard(lock);
      steps.push_back(step);
    });
  }

  std::vector<std::string> Keys(const DetectionResult& result) const {
    std::vector<std::string> keys;
    for (const ModelEntry& entry : result.models) keys.push_back(entry.key);
    return keys;
  }

  // Every request of the trace that is not read-only.
  std::vector<std::string> WritingRequests() {
    std::lock_guard guard(lock);
    std::vector<std::string> writing;
    for (const std::string& line : trace) {
      const std::vector<uint8_t> bytes = Request(line);
      if (bytes.empty()) continue;
      const bool readOnly = ecu->kwp() ? ReadOnlyKwp(Service(bytes)) : ReadOnlyLegacy(bytes[0]);
      if (!readOnly) writing.push_back(line);
    }
    return writing;
  }

  int CountSteps(DetectionStep::Kind kind) {
    std::lock_guard guard(lock);
    int n = 0;
    for (const DetectionStep& step : steps) n += step.kind == kind ? 1 : 0;
    return n;
  }

  testing::TempFolder dir;
  std::shared_ptr<sim::VirtualEcu> ecu;
  EcuDetection detection;
  std::mutex lock;
  std::vector<std::string> trace;
  std::vector<DetectionStep> steps;
};

struct ModelCase {
  const char* key;
  // The virtual ECU's identification names the model code and variant, so exactly this key
  // fits best. P7 and P8 answer the same addresses and name nothing.
  bool named;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << c.key;
}

class EcuDetectionOfEachModel : public EcuDetectionTest,
                                public ::testing::WithParamInterface<ModelCase> {};

TEST_P(EcuDetectionOfEachModel, FindsTheModelWithReadOnlyRequestsOnly) {
  UseSimulatorOf(GetParam().key);
  const DetectionResult result = Detect();
  ASSERT_EQ(result.verdict, DetectionVerdict::Found);
  if (GetParam().named) {
    EXPECT_THAT(Keys(result), ElementsAre(GetParam().key));
  } else {
    EXPECT_THAT(Keys(result), Contains(GetParam().key));
  }
  EXPECT_THAT(WritingRequests(), ElementsAre());
  EXPECT_EQ(CountSteps(DetectionStep::Started),
            CountSteps(DetectionStep::Answered) + CountSteps(DetectionStep::NoAnswer))
      << "a progress line for every family tried";
  EXPECT_FALSE(TheLink().Running());
  EXPECT_FALSE(result.cable.has_value());
}

INSTANTIATE_TEST_SUITE_P(Models, EcuDetectionOfEachModel,
                         ::testing::Values(ModelCase{"P7 PF09", false}, ModelCase{"P8 PF10", false},
                                           ModelCase{"16M PF09", true}, ModelCase{"15M PF3C", true},
                                           ModelCase{"15P PF2C", true},
                                           ModelCase{"15RC PF1C", true},
                                           ModelCase{"59M PF1C", true}, ModelCase{"5AM PF3C", true},
                                           ModelCase{"5DM", true}, ModelCase{"5SM", true},
                                           ModelCase{"MIU1", true}, ModelCase{"MIUG3", true},
                                           ModelCase{"7SM", true}),
                         [](const ::testing::TestParamInfo<ModelCase>& p) {
                           std::string name = std::string("M") + p.param.key;
                           for (char& c : name) c = c == ' ' ? '_' : c;
                           return name;
                         });

TEST_F(EcuDetectionTest, ASilentEcuGivesNoAnswerWithTheCablesVerdict) {
  UseSimulatorOf("MIUG3");
  sim::EcuKnobs silent;
  silent.silent = true;
  ecu->SetKnobs(silent);
  const DetectionResult result = Detect();
  EXPECT_EQ(result.verdict, DetectionVerdict::NoAnswer);
  ASSERT_TRUE(result.cable.has_value());
  EXPECT_EQ(result.cable->verdict, CableVerdict::EchoOk) << "the cable is fine, the ECU is not";
  EXPECT_TRUE(result.models.empty());
  EXPECT_EQ(CountSteps(DetectionStep::NoAnswer), static_cast<int>(DetectionFamilies().size()))
      << "every family tried, none answered";
  EXPECT_THAT(DetectionResultText(result),
              StartsWith("No ECU answered.\nEcho ok: the cable works and the K-line has power."));
}

TEST_F(EcuDetectionTest, AnEcuWhoseIdentificationFitsNoModelIsNamedSo) {
  UseSimulatorOf("MIUG3");
  sim::EcuKnobs shortIdentification;
  shortIdentification.identificationLength = 10;
  ecu->SetKnobs(shortIdentification);
  const DetectionResult result = Detect();
  EXPECT_EQ(result.verdict, DetectionVerdict::NoFit);
  EXPECT_TRUE(result.models.empty());
  EXPECT_GE(CountSteps(DetectionStep::Answered), 2) << "fast init and the 5-baud address 0x01";
}

TEST_F(EcuDetectionTest, APortThatDoesNotOpenEndsItAtOnce) {
  const DetectionResult result = Detect(dir.File("ttyUSB7"));
  EXPECT_EQ(result.verdict, DetectionVerdict::PortNotOpened);
  ASSERT_TRUE(result.cable.has_value());
  EXPECT_EQ(result.cable->verdict, CableVerdict::NoSuchPort);
  EXPECT_EQ(CountSteps(DetectionStep::Started), 1);
  EXPECT_EQ(CountSteps(DetectionStep::Answered) + CountSteps(DetectionStep::NoAnswer), 0);
}

TEST_F(EcuDetectionTest, ACancelEndsTheFamilyUnderWayAndTriesNoOther) {
  UseSimulatorOf("16M PF09");
  std::future<DetectionResult> run = std::async(std::launch::async, [this] { return Detect(); });
  // In the middle of the first family's wake-up.
  ASSERT_TRUE(testing::WaitUntil(
      [this] { return CountSteps(DetectionStep::Started) > 0 && TheLink().Running(); }));
  detection.Cancel();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const DetectionResult result = run.get();
  EXPECT_EQ(result.verdict, DetectionVerdict::Cancelled);
  EXPECT_EQ(CountSteps(DetectionStep::Started), 1);
  EXPECT_FALSE(TheLink().Running());
}

}  // namespace
}  // namespace korvex
