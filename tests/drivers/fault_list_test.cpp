// KWP2000 fault memory: codes, texts, suffixes and which list a fault goes to.

#include <gtest/gtest.h>

#include "driver_connection.h"
#include "drivers/fault_list.h"
#include "drivers/models/model_table.h"
#include "drivers/registry.h"
#include "english_texts.h"
#include "fake_ecu_link.h"
#include "link/link_connection.h"

namespace korvex {
namespace {

using testing::Bytes;
using testing::FakeEcuLink;
using Lines = std::vector<std::string>;

// Service bytes as the driver must send them; they also serve as keys for the script, so one
// differing byte would end in a timeout.
const Bytes kReadRequest = {0x18, 0x00, 0xFF, 0x00};
const Bytes kClearRequest = {0x14, 0xFF, 0x00};

// The fault lists are global, so they are emptied before each test. No model is bound here; tests
// that go through the driver table bind one themselves.
class FaultListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::LoadEnglishTexts();
    TheFaultLists().Clear();
  }
};

TEST_F(FaultListTest, AnswersBecomeLines) {
  struct Case {
    const char* name;
    Bytes answer;  // after the service id
    Lines current;
    Lines stored;
  };
  // After the count come three bytes per code. The top two bits of the first pick P, C, B or U and
  // the rest are digits: D6 01 is U1601. Status bit 0x20 sends a code to the stored list, even
  // together with 0x40, and the low four bits choose the suffix. The "No ... faults" lines appear
  // for a count of 0, not when a list merely stays empty. In "announced but not received" the
  // second code lacks its status byte and is dropped.
  const Case cases[] = {
      {"no codes", {0x00}, {"No actual faults"}, {"No stored faults"}},
      {"stored, to high",
       {0x01, 0x01, 0x05, 0x21},
       {},
       {"P0105 Airpressuresensor cylinder : to high"}},
      {"no key, no suffix", {0x01, 0x41, 0x23, 0x00}, {"C0123"}, {}},
      {"status 03 has no suffix",
       {0x01, 0x01, 0x05, 0x03},
       {"P0105 Airpressuresensor cylinder"},
       {}},
      {"status 20 stored, 40 current",
       {0x02, 0x01, 0x05, 0x20, 0x01, 0x07, 0x40},
       {"P0107 Airpressuresensor"},
       {"P0105 Airpressuresensor cylinder"}},
      {"suffixes and status 60",
       {0x04, 0x81, 0x10, 0x02, 0x3A, 0xBC, 0x04, 0xD6, 0x01, 0x68, 0x01, 0x05, 0x61},
       {"B0110 : to low", "P3ABC : no signal"},
       {"U1601 CAN Bus : invalid signal", "P0105 Airpressuresensor cylinder : to high"}},
      {"announced but not received",
       {0x03, 0x01, 0x07, 0x00, 0x01, 0x05},
       {"P0107 Airpressuresensor"},
       {}},
      {"nothing after the count", {0x02}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEcuLink link;
    link.Answer(kReadRequest, c.answer);
    TheFaultLists().Clear();
    KwpReadFaults();
    EXPECT_EQ(TheFaultLists().current, c.current);
    EXPECT_EQ(TheFaultLists().stored, c.stored);
    const auto exchanges = link.Exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].request, kReadRequest);
    EXPECT_EQ(exchanges[0].headerMode, -1);
  }
}

TEST_F(FaultListTest, AFullBufferHolds42Codes) {
  // One count byte and 42 codes of three bytes fill 127 of the 128 bytes, so a 43rd code cannot be
  // complete. The announced 255 must not lead the reader past the buffer. The last index, 41, is
  // 0x29 and gives P0129.
  Bytes answer(128, 0x00);
  answer[0] = 0xFF;  // announces 255
  for (int i = 0; i < 42; ++i) {
    answer[1 + 3 * i] = 0x01;
    answer[2 + 3 * i] = static_cast<uint8_t>(i);
  }
  FakeEcuLink link;
  link.Answer(kReadRequest, answer);
  KwpReadFaults();
  ASSERT_EQ(TheFaultLists().current.size(), 42u);
  EXPECT_EQ(TheFaultLists().current.front(), "P0100");
  EXPECT_EQ(TheFaultLists().current.back(), "P0129");
  EXPECT_TRUE(TheFaultLists().stored.empty());
}

TEST_F(FaultListTest, AFailedReadLeavesTheLists) {
  FakeEcuLink link;
  link.Fail(kReadRequest, ResultNegativeResponse);
  // The line put in beforehand shows that a refused read neither empties the list nor adds a "No
  // stored faults" line.
  TheFaultLists().current = {"before"};
  KwpReadFaults();
  EXPECT_EQ(TheFaultLists().current, Lines{"before"});
  EXPECT_TRUE(TheFaultLists().stored.empty());
}

TEST_F(FaultListTest, ClearingReadsTheMemoryAgain) {
  FakeEcuLink link;
  link.Fail(kClearRequest, ResultTimeout);  // the memory is read again all the same
  link.Answer(kReadRequest, {0x00});
  // This old line must be gone afterwards: the second read replaces the contents instead of adding
  // to them.
  TheFaultLists().current = {"P0105 Airpressuresensor cylinder"};
  KwpClearFaults();
  EXPECT_EQ(link.Requests(), (std::vector<Bytes>{kClearRequest, kReadRequest}));
  EXPECT_EQ(TheFaultLists().current, Lines{"No actual faults"});
  EXPECT_EQ(TheFaultLists().stored, Lines{"No stored faults"});
}

// Only a positive answer confirms the clearing; the lists are read again whatever came.
TEST_F(FaultListTest, OnlyAPositiveAnswerConfirmsTheClearing) {
  struct Case {
    const char* name;
    Bytes answer;     // after the service id...
    int failure = 0;  // ...unless the exchange failed with this result code
    bool confirmed = false;
  };
  // Rows without the last field expect no confirmation. "54 alone" has no bytes after the service
  // id, so its result is 0, which still counts as positive; only negative results deny the
  // clearing.
  const Case cases[] = {
      {"54 FF 00", {0xFF, 0x00}, 0, true},
      {"54 alone", {}, 0, true},
      {"refused, 7F 14 22", {}, ResultNegativeResponse},
      {"a garbled answer", {}, ResultChecksumError},
      {"no answer", {}, ResultTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRegistry();
    ASSERT_TRUE(BindModelEntry({"5AM PF3C", "5AM", "PF3C"}));
    FakeEcuLink link;
    if (c.failure == 0) {
      link.Answer(kClearRequest, c.answer);
    } else {
      link.Fail(kClearRequest, c.failure);
    }
    // The read is scripted in the failure rows too, because the driver must send it after a
    // clearing that was refused or timed out.
    link.Answer(kReadRequest, {0x00});
    const FaultClearing clearing = TheDriverTable().ClearFaults();
    EXPECT_EQ(clearing.confirmed, c.confirmed);
    EXPECT_FALSE(clearing.tellsOutcome);
    EXPECT_EQ(link.Requests(), (std::vector<Bytes>{kClearRequest, kReadRequest}));
  }
}

TEST_F(FaultListTest, Miug3SlotsUseTheKwpProcedures) {
  ResetRegistry();
  ASSERT_TRUE(BindModelEntry({"MIUG3", "MIUG3", ""}));
  FakeEcuLink link;
  link.Answer(kClearRequest, {0xFF, 0x00});
  link.Answer(kReadRequest, {0x01, 0x41, 0x23, 0x00});
  TheDriverTable().ReadFaults();
  EXPECT_EQ(TheFaultLists().current, Lines{"C0123"});
  // Goes through the fault view's path instead of the table slot, so the second read in the
  // request list comes from the clearing itself.
  test::ClearAsTheFaultView();
  EXPECT_EQ(link.Requests(), (std::vector<Bytes>{kReadRequest, kClearRequest, kReadRequest}));
}

}  // namespace
}  // namespace korvex
