// The serving loop over a real pseudo-terminal, spoken to with raw bytes and frames.
#include "emulator/register_server.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "core/exception.h"
#include "emulator/raw_line.h"
#include "emulator/test_register.h"
#include "protocol/frame.h"

namespace korund {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Session start is given the host's own date and time, because the register refuses a start whose
// time differs from its clock.
std::string NowDate() {
  return DateToField(Clock().Now());
}
std::string NowTime() {
  return TimeToField(Clock().Now());
}

class RegisterServerTest : public ::testing::Test {
 protected:
  TTestRegister FRegister;
  // Members are built in declaration order, so the register exists and has its device path before
  // the line opens it.
  TRawLine FLine{FRegister.DevicePath()};
};

TEST_F(RegisterServerTest, AnswersEnqAndAFrameWithTheSameIdentifierAndCommand) {
  const TReplyFrame reply = FLine.Exchange("00");
  EXPECT_EQ(reply.PacketID, FLine.ID());
  EXPECT_EQ(reply.Command, "00");
  EXPECT_EQ(reply.ErrorText, "00");
  EXPECT_THAT(reply.Fields, ::testing::ElementsAre("0", "0", "0"));
}

TEST_F(RegisterServerTest, DamagedRequestIsAnswered07AndNotRun) {
  std::string request = BuildRequest("ZQXW", FLine.NextID(), "80", {});
  // Flipping one bit of the last byte damages the frame. The reply is "07" with the same
  // identifier and command, and the drawer stays shut, which shows the command was not run.
  request[request.size() - 1] ^= 1;
  ASSERT_TRUE(FLine.Enq());
  FLine.Write(request);
  TReplyFrame reply;
  ASSERT_EQ(DecodeReply(FLine.ReadFrame(), reply), fsOk);
  EXPECT_EQ(reply.ErrorText, "07");
  EXPECT_EQ(reply.PacketID, FLine.ID());
  EXPECT_EQ(reply.Command, "80");
  EXPECT_FALSE(FRegister.WithRegister([](TVirtualRegister& r) { return r.State().DrawerOpen; }));
}

TEST_F(RegisterServerTest, WrongPasswordIsAnswered06AndNotRun) {
  // A wrong password is answered "06" without running the command; the same command with the
  // default password then opens the drawer.
  EXPECT_EQ(FLine.Exchange("80", {}, "AAAA").ErrorText, "06");
  EXPECT_FALSE(FRegister.WithRegister([](TVirtualRegister& r) { return r.State().DrawerOpen; }));
  EXPECT_EQ(FLine.Exchange("80").ErrorText, "00");
  EXPECT_TRUE(FRegister.WithRegister([](TVirtualRegister& r) { return r.State().DrawerOpen; }));
}

TEST_F(RegisterServerTest, TextTravelsInCp866) {
  // The CP866 bytes sent are stored in table 30 as readable UTF-8 text and encoded back to CP866
  // when read.
  EXPECT_EQ(FLine.Exchange("12", {"30", "0", Utf8ToCp866("Ёлка и ель")}).ErrorText, "00");
  EXPECT_EQ(FRegister.WithRegister([](TVirtualRegister& r) { return r.State().Tables.at(30)[0]; }),
            "Ёлка и ель");
  const TReplyFrame reply = FLine.Exchange("11", {"30", "0"});
  ASSERT_EQ(reply.Fields.size(), 1u);
  EXPECT_EQ(reply.Fields[0], Utf8ToCp866("Ёлка и ель"));
}

TEST_F(RegisterServerTest, RetransmissionGetsTheStoredReplyAndRunsOnce) {
  // A session is started first so that "23" can open a shift.
  FLine.Exchange("10", {NowDate(), NowTime()});
  const std::string request = BuildRequest("ZQXW", FLine.NextID(), "23", {"Кассир"});
  ASSERT_TRUE(FLine.Enq());
  FLine.Write(request);
  const std::string first = FLine.ReadFrame();
  FLine.Write(request);  // no ENQ: the same transmission again
  // The replay returns exactly the same bytes. One replay counted and shift number 1 show the
  // command ran once.
  EXPECT_EQ(FLine.ReadFrame(), first);
  EXPECT_EQ(FRegister.Server().Statistics().Replays, 1u);
  EXPECT_EQ(FRegister.WithRegister([](TVirtualRegister& r) { return r.State().ShiftNumber; }), 1u);

  // After an ENQ the same bytes are a new command: the shift is already open.
  ASSERT_TRUE(FLine.Enq());
  FLine.Write(request);
  TReplyFrame reply;
  ASSERT_EQ(DecodeReply(FLine.ReadFrame(), reply), fsOk);
  EXPECT_EQ(reply.ErrorText, "0F");
}

TEST_F(RegisterServerTest, NakSwitchAnswersTransmissionsWithoutRunningThem) {
  // The first two writes of the frame are each answered with the single byte 0x15 and not run; the
  // third, still under the one ENQ, runs, so exactly one command executes.
  FRegister.Server().NakTransmissions(2);
  const std::string request = BuildRequest("ZQXW", FLine.NextID(), "80", {});
  ASSERT_TRUE(FLine.Enq());
  for (int i = 0; i < 2; ++i) {
    FLine.Write(request);
    EXPECT_EQ(FLine.ReadByte(), std::optional<char>(0x15));
  }
  EXPECT_FALSE(FRegister.WithRegister([](TVirtualRegister& r) { return r.State().DrawerOpen; }));
  FLine.Write(request);
  TReplyFrame reply;
  ASSERT_EQ(DecodeReply(FLine.ReadFrame(), reply), fsOk);
  EXPECT_EQ(reply.ErrorText, "00");
  EXPECT_EQ(FRegister.Server().Statistics().Executed, 1u);
}

TEST_F(RegisterServerTest, DroppedAckSilenceAndDelayHoldTheAnswerBack) {
  FRegister.Server().DropAcks(1);
  // With one ACK dropped, the first ENQ goes unanswered within 200 ms and the next one is
  // acknowledged.
  EXPECT_FALSE(FLine.Enq(200ms));
  EXPECT_TRUE(FLine.Enq());

  FRegister.Server().SetSilent(true);
  EXPECT_FALSE(FLine.Enq(200ms));
  // While silent, neither an ENQ nor a whole frame gets an answer; the short 200 ms windows keep
  // the test quick.
  FLine.Write(BuildRequest("ZQXW", FLine.NextID(), "00", {}));
  EXPECT_EQ(FLine.ReadFrame(200ms), "");
  FRegister.Server().SetSilent(false);

  // With a 400 ms reply delay nothing arrives in the first 100 ms, but the reply's first byte,
  // STX, arrives within the default 2 s.
  FRegister.Server().SetReplyDelay(400ms);
  ASSERT_TRUE(FLine.Enq());
  FLine.Write(BuildRequest("ZQXW", FLine.NextID(), "00", {}));
  EXPECT_EQ(FLine.ReadByte(100ms), std::nullopt);
  EXPECT_EQ(FLine.ReadByte(), std::optional<char>(kSTX));
}

TEST_F(RegisterServerTest, CorruptedChecksumAndForcedErrorLastAsLongAsAsked) {
  // One corrupted checksum spoils a single reply, which decodes as fsBadChecksum; the next
  // exchange is clean.
  FRegister.Server().CorruptChecksums(1);
  ASSERT_TRUE(FLine.Enq());
  FLine.Write(BuildRequest("ZQXW", FLine.NextID(), "00", {}));
  TReplyFrame reply;
  EXPECT_EQ(DecodeReply(FLine.ReadFrame(), reply), fsBadChecksum);
  EXPECT_EQ(FLine.Exchange("00").ErrorText, "00");

  // One "80" is made to fail with "01", and "06" then reports 9, the number given as the last
  // argument. The following "80" succeeds. A count of -1 makes "00" fail every time.
  FRegister.Server().FailCommand("80", 0x01, 1, 9);
  EXPECT_EQ(FLine.Exchange("80").ErrorText, "01");
  EXPECT_EQ(FLine.Exchange("06", {"1"}).Fields.at(1), "9");
  EXPECT_EQ(FLine.Exchange("80").ErrorText, "00");
  FRegister.Server().FailCommand("00", 0x08, -1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FLine.Exchange("00").ErrorText, "08");
}

TEST_F(RegisterServerTest, WireSpeedMakesTheExchangeTakeTheLineTime) {
  FRegister.Server().SetWireSpeed(1200);
  const auto start = std::chrono::steady_clock::now();
  const TReplyFrame reply = FLine.Exchange("00");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // ENQ, ACK, an 11-byte request and a 14-byte reply at 120 bytes a second.
  EXPECT_EQ(reply.ErrorText, "00");
  // (2 + 11 + 14) bytes * 1000000 / 120 is 225000 microseconds, the least time the exchange may
  // take.
  EXPECT_GE(elapsed, std::chrono::microseconds((2 + 11 + 14) * 1000000 / 120));
}

TEST_F(RegisterServerTest, PaperFeedOutsideFramesReachesTheTape) {
  // A line feed sent between frames is counted as a feed and printed as an empty tape line; the
  // exchange after it gives the server a round trip before the statistics are read.
  FLine.Write(std::string(1, kLF));
  FLine.Exchange("00");
  EXPECT_EQ(FRegister.Server().Statistics().Feeds, 1u);
  EXPECT_EQ(FRegister.TapeText(), "\n");
}

TEST_F(RegisterServerTest, CommandWhoseStateCannotBeKeptDoesNotHappen) {
  // A folder where the temporary state file must go makes every save fail.
  std::filesystem::create_directory(FRegister.DataDir() / "state.json.tmp");
  // "80" is refused with "20" when its state cannot be saved, and the drawer stays shut. "00"
  // still succeeds. Once the folder is gone, saving works and "80" succeeds again.
  EXPECT_EQ(FLine.Exchange("80").ErrorText, "20");
  EXPECT_FALSE(FRegister.WithRegister([](TVirtualRegister& r) { return r.State().DrawerOpen; }));
  EXPECT_EQ(FLine.Exchange("00").ErrorText, "00");  // reading needs no save
  std::filesystem::remove(FRegister.DataDir() / "state.json.tmp");
  EXPECT_EQ(FLine.Exchange("80").ErrorText, "00");
}

TEST_F(RegisterServerTest, RestartKeepsShiftStorageAndPortNumber) {
  // A shift is opened first so the restart has state worth keeping.
  FLine.Exchange("10", {NowDate(), NowTime()});
  EXPECT_EQ(FLine.Exchange("23", {Utf8ToCp866("Кассир")}).ErrorText, "00");
  const int port = FRegister.PortNumber();

  FRegister.Restart();
  // After the restart the port number is the same, and a new line is opened on the path the
  // restarted register publishes.
  EXPECT_EQ(FRegister.PortNumber(), port);
  EXPECT_EQ(std::filesystem::read_symlink(FRegister.DevicesDir() / ("COM" + std::to_string(port))),
            FRegister.DevicePath());
  TRawLine line(FRegister.DevicePath());
  EXPECT_EQ(line.Exchange("01", {"1"}).Fields.at(1), "1");
  // Two documents are stored: the registration report and the report from opening the shift.
  EXPECT_EQ(line.Exchange("78", {"3", "0", "0"}).Fields.at(1), "2");
  EXPECT_EQ(line.Exchange("00").Fields.at(1), "4");  // shift open; the session starts anew
  EXPECT_THAT(FRegister.TapeText(), HasSubstr("ОТЧЁТ ОБ ОТКРЫТИИ СМЕНЫ"));
}

// Registers sharing a devices folder take the lowest free COM number. Asking for a taken number
// throws, and a destroyed register removes its link.
TEST(RegisterPublishing, EachRegisterTakesAFreeNumberAndGivesItBack) {
  TTestRegister first;
  EXPECT_EQ(first.PortNumber(), 1);
  const auto link2 = first.DevicesDir() / "COM2";
  {
    TTestRegister second({.SetEnvironment = false, .DevicesDir = first.DevicesDir()});
    EXPECT_EQ(second.PortNumber(), 2);
    EXPECT_EQ(std::filesystem::read_symlink(link2), second.DevicePath());
    EXPECT_THROW(
        TTestRegister({.SetEnvironment = false, .PortNumber = 1, .DevicesDir = first.DevicesDir()}),
        Exception);
  }
  EXPECT_FALSE(std::filesystem::is_symlink(link2));

  // A link left by a register that is gone is taken over.
  std::filesystem::create_symlink("/dev/pts/does-not-exist", link2);
  TTestRegister third({.SetEnvironment = false, .DevicesDir = first.DevicesDir()});
  EXPECT_EQ(third.PortNumber(), 2);
}

}  // namespace
}  // namespace korund
