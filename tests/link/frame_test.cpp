/*
 * Checks the link layer's frame code from both sides: building and sending a request, and
 * recognising an answer in a stream of bytes. Two tables drive the pure byte logic, one row per
 * frame layout or receive situation, and a scripted port then runs the same logic against writes,
 * echoes, arrival times, failures and a stop flag. Each test makes its own port, parser and
 * buffer, so no state passes between tests. The time checks use the real clock: some need a call
 * to outlast a pause, others need it to return well before a timeout, with some hundred
 * milliseconds of slack for a slow machine.
 */
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "link/frame.h"
#include "scripted_port.h"

namespace korvex {
namespace {

using test::ScriptedPort;
using test::WithChecksum;
using Bytes = std::vector<uint8_t>;

// One BuildFrame call and the complete bytes it must produce, checksum included. Mode 2 writes
// 0x80 plus the length, target 0x10 and the source; mode 0 writes the length alone. The checksum
// is the low byte of the sum of all bytes before it: 81+10+F1+3E = 1C0, so C0.
struct BuildCase {
  const char* name;
  int headerMode;
  Bytes service;
  uint8_t source;
  Bytes frame;  // empty: refused
};

// GoogleTest finds this by the type's namespace and uses it to print a failing row by its name;
// without it the struct would be dumped as raw bytes.
void PrintTo(const BuildCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkFrameBuild : public testing::TestWithParam<BuildCase> {};

TEST_P(LinkFrameBuild, LaysOutTheFrame) {
  const BuildCase& c = GetParam();
  uint8_t out[kMaxFrameLength] = {};
  const int length =
      BuildFrame(c.headerMode, c.service.data(), static_cast<int>(c.service.size()), c.source, out);
  // A refused request returns length 0, which makes an empty vector here and so matches a row
  // whose frame is empty.
  EXPECT_EQ(Bytes(out, out + length), c.frame);
}

// The longest service the addressed layout takes, as the length must fit in the low six bits of
// the format byte. The row with 64 bytes checks the first length beyond that.
const Bytes k63(63, 0x01);

INSTANTIATE_TEST_SUITE_P(
    Link, LinkFrameBuild,
    testing::Values(
        BuildCase{"TesterPresentAddressed", 2, {0x3E}, 0xF1, {0x81, 0x10, 0xF1, 0x3E, 0xC0}},
        BuildCase{"LengthOnly", 0, {0x21, 0x30}, 0xF1, {0x02, 0x21, 0x30, 0x53}},
        BuildCase{"StopCommunication", 2, {0x82}, 0xF1, {0x81, 0x10, 0xF1, 0x82, 0x04}},
        BuildCase{"TimingFromSource01",
                  2,
                  {0x83, 0x03, 0x00, 0xFF, 0x00, 0xFF, 0x00},
                  0x01,
                  {0x87, 0x10, 0x01, 0x83, 0x03, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x1C}},
        BuildCase{"DiagnosticSession", 2, {0x10, 0x81}, 0xF1, {0x82, 0x10, 0xF1, 0x10, 0x81, 0x14}},
        BuildCase{"SixtyThreeBytes", 2, k63, 0xF1,
                  [] {
                    // 0xBF is 0x80 plus 63, the largest length the format byte can carry.
                    Bytes f{0xBF, 0x10, 0xF1};
                    f.insert(f.end(), k63.begin(), k63.end());
                    return WithChecksum(f);
                  }()},
        BuildCase{"ModeOneRefused", 1, {0x3E}, 0xF1, {}},
        BuildCase{"DefaultModeRefused", -1, {0x3E}, 0xF1, {}},
        BuildCase{"NoServiceRefused", 2, {}, 0xF1, {}},
        BuildCase{"SixtyFourRefused", 2, Bytes(64, 0x01), 0xF1, {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LinkSendFrame, WritesInOneCallAndConsumesTheEcho) {
  ScriptedPort port;
  const uint8_t service[] = {0x21, 0x30};
  EXPECT_EQ(SendFrame(port, 0, service, 2, TesterAddress), 1);
  EXPECT_EQ(port.written, (Bytes{0x02, 0x21, 0x30, 0x53}));
  EXPECT_EQ(port.writeCalls, 1);
  // The line returns what was sent, so SendFrame has to read its own four bytes back; anything
  // left here would be taken for the start of the answer.
  EXPECT_EQ(port.BytesWaiting(), 0);
}

TEST(LinkSendFrame, InterByteDelayWritesByteByByte) {
  ScriptedPort port;
  const uint8_t service[] = {0x3E};
  // The trailing 1 is the delay between bytes. It turns the single write into one write per byte,
  // five for this frame, while the bytes on the line stay the same.
  EXPECT_EQ(SendFrame(port, 2, service, 1, TesterAddress, {TxLogPoint::AfterEcho, 1}), 1);
  EXPECT_EQ(port.writeCalls, 5);
  EXPECT_EQ(port.written, (Bytes{0x81, 0x10, 0xF1, 0x3E, 0xC0}));
}

TEST(LinkSendFrame, RefusedModeWritesNothing) {
  ScriptedPort port;
  const uint8_t service[] = {0x3E};
  EXPECT_EQ(SendFrame(port, 1, service, 1, TesterAddress), 0);
  EXPECT_TRUE(port.written.empty());
}

TEST(LinkSendFrame, ShortWriteFails) {
  ScriptedPort port;
  // The frame is five bytes long, so a limit of three cuts it and SendFrame has to report failure,
  // not a partial success.
  port.writeLimit = 3;
  const uint8_t service[] = {0x3E};
  EXPECT_EQ(SendFrame(port, 2, service, 1, TesterAddress), 0);
}

TEST(LinkSendFrame, FailedPortFailsAtOnce) {
  ScriptedPort port;
  port.failing = true;
  const uint8_t service[] = {0x3E};
  const int64_t start = NowMs();
  EXPECT_EQ(SendFrame(port, 2, service, 1, TesterAddress), 0);
  EXPECT_LT(NowMs() - start, 500);
}

// Without its full echo the frame fails; the part that came stays for the next reader.
TEST(LinkSendFrame, IncompleteEchoFailsAndStaysQueued) {
  ScriptedPort port;
  // Taking two bytes needs at least two in b. That holds because without an inter-byte delay the
  // whole five-byte frame goes out in one write.
  port.echo = [](const Bytes& b) { return Bytes(b.begin(), b.begin() + 2); };
  const uint8_t service[] = {0x3E};
  EXPECT_EQ(SendFrame(port, 2, service, 1, TesterAddress), 0);
  EXPECT_EQ(port.BytesWaiting(), 2);
}

TEST(LinkSendFrame, StopEndsTheEchoWait) {
  ScriptedPort port;
  port.echo = nullptr;
  // The flag is already raised before the call, and with no echo coming only the flag can end the
  // wait early.
  StopFlag stop{1};
  const uint8_t service[] = {0x3E};
  const int64_t start = NowMs();
  EXPECT_EQ(SendFrame(port, 2, service, 1, TesterAddress, {}, &stop), 0);
  EXPECT_LT(NowMs() - start, 500);
}

// The receive state machine, byte by byte.
struct ParseCase {
  const char* name;
  // Service id of the request. A positive answer carries this id plus 0x40, so 0x21 expects 0x61
  // and 0x3E expects 0x7E. The value 0xFF accepts any id above 0x40.
  int expectedService;
  Bytes line;
  // Zero or more is the number of data bytes after the service id; -2 is a negative answer, -3 a
  // wrong checksum and -99 no acceptable frame.
  int result;
  // Start of the response buffer. The service id is not stored, and for a negative answer neither
  // is 0x7F, which leaves the refused service and the error code.
  Bytes stored;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkFrameParse : public testing::TestWithParam<ParseCase> {};

TEST_P(LinkFrameParse, YieldsTheResultCode) {
  const ParseCase& c = GetParam();
  std::array<uint8_t, 128> response{};
  FrameParser parser(response, c.expectedService, TesterAddress);
  int result = ResultTimeout;
  for (uint8_t b : c.line) {
    // Checked before each byte is fed, so a result may appear only on the last byte. This also
    // proves that a refused or damaged frame in the middle of a line does not end parsing.
    ASSERT_EQ(result, ResultTimeout) << "frame ended before its last byte";
    result = parser.Feed(b);
  }
  // Finish has the last word. After a wrong checksum Feed still reports ResultTimeout, because a
  // good frame may follow, and Finish turns that into -3 if none came. A negative answer cut off
  // after 0x7F likewise ends as -2.
  EXPECT_EQ(parser.Finish(result), c.result);
  // Compares only as many bytes as the row lists; anything the parser left beyond them goes
  // unchecked.
  EXPECT_EQ(Bytes(response.begin(), response.begin() + c.stored.size()), c.stored);
}

Bytes Phantom() {
  // 84 F2 ...: wrong target. Its source byte 0x10 is then a length-only format byte of 16,
  // 0x61 that frame's service id, and everything up to the 16th byte its data.
  Bytes line = WithChecksum({0x84, 0xF2, 0x10, 0x61, 0x30, 0x12, 0x34});
  // The inner frame already has five of its 16 bytes: 61 30 12 34 and the outer checksum 5D. These
  // eleven fill it up, giving 15 data bytes after the service id.
  for (uint8_t i = 0; i < 11; ++i) line.push_back(i);
  uint8_t sum = 0;
  // The sum starts at index 2, the 0x10 that serves as the inner frame's format byte; the two
  // bytes before it belong only to the refused outer frame.
  for (size_t i = 2; i < line.size(); ++i) sum = static_cast<uint8_t>(sum + line[i]);
  line.push_back(sum);
  return line;
}

// One byte of noise, then the answer 84 F1 10 61 30 12 34.
Bytes Stray(uint8_t noise) {
  // The noise may look like a format byte and draw the real frame's first bytes into a false one.
  // With 0x83, the answer's 0x84 is read as a wrong target, so the parser must try bytes it has
  // already consumed again as a possible start.
  Bytes line{noise};
  const Bytes frame = WithChecksum({0x84, 0xF1, 0x10, 0x61, 0x30, 0x12, 0x34});
  line.insert(line.end(), frame.begin(), frame.end());
  return line;
}

// Rows cover the three header layouts, refusals, and recovery after noise. Precedence matters: a
// negative answer stays -2 even with a bad checksum, and 0x78 is reported like any other negative
// code. A negative answer counts only if it names the expected service, so 7F 1A is refused when
// 0x21 was asked.
INSTANTIATE_TEST_SUITE_P(
    Link, LinkFrameParse,
    testing::Values(
        ParseCase{"Positive",
                  0x21,
                  WithChecksum({0x84, 0xF1, 0x10, 0x61, 0x30, 0x12, 0x34}),
                  3,
                  {0x30, 0x12, 0x34}},
        ParseCase{"NegativeWithoutAddresses",
                  0x21,
                  WithChecksum({0x03, 0x7F, 0x21, 0x12}),
                  -2,
                  {0x21, 0x12}},
        ParseCase{"SeparateLengthByte",
                  0x21,
                  WithChecksum({0x80, 0xF1, 0x10, 0x03, 0x61, 0x30, 0x12}),
                  2,
                  {0x30, 0x12}},
        ParseCase{"ResponsePendingIsNegative",
                  0x21,
                  WithChecksum({0x83, 0xF1, 0x10, 0x7F, 0x21, 0x78}),
                  -2,
                  {0x21, 0x78}},
        ParseCase{"WrongChecksum",
                  0x21,
                  {0x84, 0xF1, 0x10, 0x61, 0x30, 0x12, 0x34, 0x00},
                  -3,
                  {0x30, 0x12, 0x34}},
        ParseCase{"NegativeBeatsChecksum",
                  0x21,
                  {0x83, 0xF1, 0x10, 0x7F, 0x21, 0x12, 0x00},
                  -2,
                  {0x21, 0x12}},
        ParseCase{"NegativeCutShort", 0x21, {0x83, 0xF1, 0x10, 0x7F}, -2, {}},
        ParseCase{
            "AnyPositiveFor0xFF", 0xFF, WithChecksum({0x82, 0xF1, 0x10, 0x41, 0x07}), 1, {0x07}},
        ParseCase{"ServiceAtOrBelow0x40RefusedFor0xFF",
                  0xFF,
                  WithChecksum({0x82, 0xF1, 0x10, 0x40, 0x07}),
                  -99,
                  {}},
        ParseCase{
            "OtherServiceRefused", 0x21, WithChecksum({0x82, 0xF1, 0x10, 0x62, 0x07}), -99, {}},
        ParseCase{
            "WrongSourceRefused", 0x21, WithChecksum({0x82, 0xF1, 0x11, 0x61, 0x07}), -99, {}},
        ParseCase{"OtherTargetReadAsLengthOnlyFrame",
                  0x21,
                  Phantom(),
                  15,
                  {0x30, 0x12, 0x34, Phantom()[7], 0, 1, 2}},
        ParseCase{"NoDataBytes", 0x3E, WithChecksum({0x81, 0xF1, 0x10, 0x7E}), 0, {}},
        ParseCase{"NegativeAboutAnotherServiceRefused",
                  0x21,
                  WithChecksum({0x83, 0xF1, 0x10, 0x7F, 0x1A, 0x12}),
                  -99,
                  {}},
        ParseCase{"Incomplete", 0x21, {0x84, 0xF1, 0x10, 0x61, 0x30}, -99, {0x30}},
        // A stray byte before the answer (ignition noise) is dropped and the frame found again.
        ParseCase{"StrayFFBeforeTheAnswer", 0x21, Stray(0xFF), 3, {0x30, 0x12, 0x34}},
        ParseCase{"StrayZeroBeforeTheAnswer", 0x21, Stray(0x00), 3, {0x30, 0x12, 0x34}},
        ParseCase{"StrayLengthByteBeforeTheAnswer", 0x21, Stray(0x05), 3, {0x30, 0x12, 0x34}},
        ParseCase{"StrayFormatByteBeforeTheAnswer", 0x21, Stray(0x83), 3, {0x30, 0x12, 0x34}},
        // 02 84 F1 with checksum 10 would be a frame for any service, but its checksum fails.
        ParseCase{"StrayFrameFailingItsChecksum", 0xFF, Stray(0x02), 3, {0x30, 0x12, 0x34}},
        ParseCase{"AnotherServicesFrameThenOurs",
                  0x21,
                  [] {
                    // Both frames carry 0x31 as their first data byte, so only the service id,
                    // 0x62 against 0x61, tells the foreign frame from the awaited one.
                    Bytes line = WithChecksum({0x83, 0xF1, 0x10, 0x62, 0x31, 0x99});
                    const Bytes ours = WithChecksum({0x84, 0xF1, 0x10, 0x61, 0x31, 0x03, 0xE8});
                    line.insert(line.end(), ours.begin(), ours.end());
                    return line;
                  }(),
                  3,
                  {0x31, 0x03, 0xE8}},
        ParseCase{"ABadChecksumThenAGoodFrame",
                  0x21,
                  [] {
                    // The sum would be 5C, so the 00 fails. The later frame must replace both the
                    // remembered checksum error and the data 30 12 34 already in the buffer.
                    Bytes line{0x84, 0xF1, 0x10, 0x61, 0x30, 0x12, 0x34, 0x00};
                    const Bytes good = WithChecksum({0x84, 0xF1, 0x10, 0x61, 0x30, 0x56, 0x78});
                    line.insert(line.end(), good.begin(), good.end());
                    return line;
                  }(),
                  3,
                  {0x30, 0x56, 0x78}}),
    [](const auto& row) { return std::string(row.param.name); });

// A frame announcing more than the buffer holds is read to its end and never stored past it.
TEST(LinkFrameParse, OverlongFrameStaysInsideTheBuffer) {
  // The separate length byte, 201, counts the service id and the 200 data bytes that follow.
  Bytes line{0x80, 0xF1, 0x10, 201, 0x61};
  for (int i = 0; i < 200; ++i) line.push_back(static_cast<uint8_t>(i));
  line = WithChecksum(line);
  std::array<uint8_t, 136> memory{};
  // Eight guard bytes lie behind the 128 handed to the parser. 0xEE is 238, above every data value
  // of 0 to 199, so an overrun by data cannot go unnoticed.
  memory.fill(0xEE);
  FrameParser parser(std::span<uint8_t>(memory.data(), 128), 0x21, TesterAddress);
  int result = ResultTimeout;
  for (size_t i = 0; i < line.size(); ++i) {
    ASSERT_EQ(result, ResultTimeout) << "ended early at byte " << i;
    result = parser.Feed(line[i]);
  }
  EXPECT_EQ(parser.Finish(result), ResultFrameTooLong);
  // Data byte i goes to index i, so the last slot holds 127: the buffer is filled completely
  // before storing stops.
  EXPECT_EQ(memory[127], 127);
  for (size_t i = 128; i < memory.size(); ++i) EXPECT_EQ(memory[i], 0xEE) << i;
}

TEST(LinkReceiveFrame, SplitFrameWithShortPauseIsAccepted) {
  ScriptedPort port;
  const Bytes frame = WithChecksum({0x84, 0xF1, 0x10, 0x61, 0x30, 0x12, 0x34});
  port.Arrive({frame.begin(), frame.begin() + 4}, 0);
  port.Arrive({frame.begin() + 4, frame.end()}, 40);
  std::array<uint8_t, 128> response{};
  EXPECT_EQ(ReceiveFrame(port, response, 0x21, TesterAddress, 100), 3);
}

// Resynchronising stays within the timeout: noise that never becomes a frame ends the call.
TEST(LinkReceiveFrame, AChecksumErrorWithNothingAfterItIsTold) {
  ScriptedPort port;
  port.Arrive({0x84, 0xF1, 0x10, 0x61, 0x30, 0x12, 0x34, 0x00});
  std::array<uint8_t, 128> response{};
  const int64_t start = NowMs();
  // The error is held back while a good frame could still follow, then reported instead of a plain
  // timeout once the line stays quiet.
  EXPECT_EQ(ReceiveFrame(port, response, 0x21, TesterAddress, 100), ResultChecksumError);
  EXPECT_LT(NowMs() - start, 100 * kChatterLimit + 500);
}

TEST(LinkReceiveFrame, PauseLongerThanTheTimeoutEndsTheCall) {
  ScriptedPort port;
  const Bytes frame = WithChecksum({0x84, 0xF1, 0x10, 0x61, 0x30, 0x12, 0x34});
  port.Arrive({frame.begin(), frame.begin() + 4}, 0);
  // The 250 ms gap exceeds the 100 ms timeout, so the second half comes too late, although the
  // bytes together would make a valid frame.
  port.Arrive({frame.begin() + 4, frame.end()}, 250);
  std::array<uint8_t, 128> response{};
  EXPECT_EQ(ReceiveFrame(port, response, 0x21, TesterAddress, 100), ResultTimeout);
}

TEST(LinkReceiveFrame, TimeoutRunsFromTheLastByte) {
  ScriptedPort port;
  const Bytes frame = WithChecksum({0x84, 0xF1, 0x10, 0x61, 0x30, 0x12, 0x34});
  // Eight bytes 60 ms apart take 420 ms in all, far over the 100 ms timeout, yet no single gap
  // reaches it. The call succeeds only if every byte restarts the wait.
  for (size_t i = 0; i < frame.size(); ++i) port.Arrive({frame[i]}, 60 * static_cast<int>(i));
  std::array<uint8_t, 128> response{};
  EXPECT_EQ(ReceiveFrame(port, response, 0x21, TesterAddress, 100), 3);
}

TEST(LinkReceiveFrame, LeavesTheBytesAfterTheFrame) {
  ScriptedPort port;
  port.Arrive(WithChecksum({0x82, 0xF1, 0x10, 0x7E, 0x01}));
  port.Arrive({0x55, 0x66});
  std::array<uint8_t, 128> response{};
  EXPECT_EQ(ReceiveFrame(port, response, 0x3E, TesterAddress, 100), 1);
  // Reading must stop at the checksum, since bytes taken beyond it would be lost to the next
  // reader.
  EXPECT_EQ(port.BytesWaiting(), 2);
}

// A line that never stops chattering cannot hold the call beyond its limit.
TEST(LinkReceiveFrame, ChatterEndsAfterTheLimit) {
  ScriptedPort port;
  // One zero each millisecond for two seconds keeps restarting the 40 ms byte timeout and never
  // forms a frame, so only the overall limit of kChatterLimit timeouts can end the call.
  for (int t = 0; t < 2000; ++t) port.Arrive({0x00}, t);
  std::array<uint8_t, 128> response{};
  const int64_t start = NowMs();
  EXPECT_EQ(ReceiveFrame(port, response, 0x21, TesterAddress, 40), ResultTimeout);
  EXPECT_LT(NowMs() - start, 40 * kChatterLimit + 500);
}

TEST(LinkReceiveFrame, FailedPortOrStopEndsAtOnce) {
  std::array<uint8_t, 128> response{};
  ScriptedPort failed;
  failed.failing = true;
  StopFlag stop{1};
  ScriptedPort quiet;
  const int64_t start = NowMs();
  EXPECT_EQ(ReceiveFrame(failed, response, 0x21, TesterAddress, 1000), ResultTimeout);
  EXPECT_EQ(ReceiveFrame(quiet, response, 0x21, TesterAddress, 1000, &stop), ResultTimeout);
  // Both calls together stay under half of one 1000 ms timeout, so neither can have waited its
  // timeout out.
  EXPECT_LT(NowMs() - start, 500);
}

TEST(LinkReadByteWithTimeout, ByteOrMinusOne) {
  ScriptedPort port;
  port.Arrive({0x55}, 20);
  EXPECT_EQ(ReadByteWithTimeout(port, 200), 0x55);
  EXPECT_EQ(ReadByteWithTimeout(port, 30), -1);
  port.Arrive({0x00}, 0);
  // A received zero must stay distinct from "no byte", which is why the result is an int with -1
  // outside the byte range.
  EXPECT_EQ(ReadByteWithTimeout(port, 30), 0x00);
  port.failing = true;
  EXPECT_EQ(ReadByteWithTimeout(port, 30), -1);
}

}  // namespace
}  // namespace korvex
