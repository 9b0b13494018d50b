// The cable check on the line of each virtual ECU: the echo comes back, and the ECU neither
// wakes nor answers.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../base/wait_until.h"
#include "link/cable_check.h"
#include "link/simulated_port.h"
#include "sim/virtual_ecu.h"

namespace korvex::sim {
namespace {

class CableCheckAtTheEcu : public ::testing::TestWithParam<const char*> {};

TEST_P(CableCheckAtTheEcu, TheEcuNeitherWakesNorAnswers) {
  std::shared_ptr<VirtualEcu> ecu = MakeVirtualEcu(GetParam());
  ASSERT_NE(ecu, nullptr);
  std::mutex lock;
  std::vector<std::string> trace;
  ecu->SetTrace([&](const std::string& line) {
    std::lock_guard guard(lock);
    trace.push_back(line);
  });
  const auto heard = [&] {
    std::lock_guard guard(lock);
    for (const std::string& line : trace) {
      if (line.rfind("->", 0) == 0) return true;
    }
    return false;
  };
  {
    SimulatedPort port(std::shared_ptr<KLinePeer>(MakePeer(ecu)));
    EXPECT_EQ(CheckCable(port, "Simulator").verdict, CableVerdict::EchoOk);
    // A KWP2000 ECU drops the incomplete frame once no byte came for P4max.
    EXPECT_TRUE(testing::WaitUntil(heard, 5000)) << "the ECU heard the pattern";
  }
  ecu->SetTrace({});
  for (const std::string& line : trace) {
    // An older ECU sends its sync byte on its own once the ignition is on; no answer to us.
    const bool ownSync = line.ends_with("(sync)");
    EXPECT_TRUE(line.rfind("<-", 0) == std::string::npos || ownSync) << "an answer: " << line;
    EXPECT_EQ(line.find("awake"), std::string::npos) << line;
    EXPECT_EQ(line.find("5-baud address"), std::string::npos) << line;
    EXPECT_EQ(line.find("fast init"), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, CableCheckAtTheEcu,
                         ::testing::Values("P7", "P8", "16M", "15M", "15P", "15RC", "59M", "5AM",
                                           "5DM", "5SM", "MIU1", "MIUG3", "7SM"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           return std::string("M") + p.param;
                         });

}  // namespace
}  // namespace korvex::sim
