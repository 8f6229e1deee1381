// The serial channel over a real pseudo-terminal, and over the in-memory line where the line
// settings themselves are checked.
#include "link/comm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "link/deadline.h"
#include "link/device_names.h"
#include "link/memory_port.h"
#include "support/pty_port.h"

namespace korund {
namespace {

using namespace std::string_literals;
using korund::testing::TPtyPort;

// Truncates toward zero, so 59.9 ms reads as 59 and an EXPECT_GE bound of 60 holds only after 60
// whole milliseconds. The steady clock keeps wall-clock changes out of the measurement.
int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// SetUp only stores the port number and speed and leaves the port closed.
// WritingNothingDoesNotOpenThePort relies on that, since it expects Opened() to be false after
// SetUp.
class CommPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FComm.SetPortNumber(FPty.PortNumber());
    FComm.SetBaudRate(br57600);
  }
  // Waits until the port sees input (the pty delivers asynchronously).
  void AwaitInput() { ASSERT_EQ(FComm.Backend().WaitReadable(TDeadline(2000)), wrReady); }

  // FPty is declared before FComm, so it is built first and destroyed last. FComm therefore closes
  // while the pseudo-terminal still exists.
  TPtyPort FPty;
  TComm FComm;
};

TEST_F(CommPtyTest, OpensConfiguresAndTransfersBothWays) {
  ASSERT_TRUE(FComm.Open()) << FComm.ExtResultDescription();
  EXPECT_TRUE(FComm.Opened());
  EXPECT_TRUE(FComm.Open());  // already open: true, untouched

  // The literal is split because a hex escape takes every following hex digit: "\x02abc" would be
  // one escape, not STX followed by abc. The s suffix makes a std::string, so embedded control
  // bytes count in the length.
  EXPECT_TRUE(
      FComm.WriteStr("\x02"
                     "abc\x03"s));
  EXPECT_TRUE(FComm.WriteChar('\x05'));
  // Both writes arrive in order as 6 bytes: the 5-byte framed text, then the single \x05 from
  // WriteChar.
  EXPECT_EQ(FPty.Read(6),
            "\x02"
            "abc\x03\x05"s);

  // \xf0 is above 0x7F, so reading it back checks that a high byte passes through unchanged.
  // ReadString(4, got) returns exactly the four bytes written.
  FPty.Write("xyz\xf0"s);
  std::string got;
  EXPECT_TRUE(FComm.ReadString(4, got));
  EXPECT_EQ(got, "xyz\xf0"s);

  EXPECT_TRUE(FComm.Close());
  EXPECT_FALSE(FComm.Opened());
  EXPECT_TRUE(FComm.Close());  // closed: true, nothing done
}

TEST_F(CommPtyTest, WritingNothingDoesNotOpenThePort) {
  // An empty write succeeds without opening the port. The single byte after it does open it.
  EXPECT_TRUE(FComm.WriteStr(""));
  EXPECT_FALSE(FComm.Opened());
  EXPECT_TRUE(FComm.WriteByte(0x41));  // any real write opens it
  EXPECT_TRUE(FComm.Opened());
}

// A second TComm on the same device must fail to open while the first holds it.
TEST_F(CommPtyTest, PortIsNotShared) {
  ASSERT_TRUE(FComm.Open());
  TComm second;
  second.SetPortNumber(FPty.PortNumber());
  EXPECT_FALSE(second.Open());
  // rfind with position 0 is a starts-with check, because the system's error text follows the
  // fixed prefix.
  EXPECT_EQ(second.ExtResultDescription().rfind("Ошибка открытия порта. ", 0), 0u)
      << second.ExtResultDescription();
}

TEST_F(CommPtyTest, ReadTimeoutsEndReadsOnTime) {
  // The port is closed at this point, yet setting the timeouts opens it, as the next line asserts.
  FComm.SetTimeouts({40, 0, 60, 50, 100});
  ASSERT_TRUE(FComm.Opened());  // writing the timeouts opened the port

  // Nothing arrives: the total timeout ends the single-byte read.
  uint8_t b = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FComm.ReadByte(b));
  EXPECT_EQ(FComm.ExtResultDescription(), "Устройство не отвечает");
  // With the third timeout value at 60, the failed single-byte read takes at least 60 ms. The 1000
  // ms bound only shows the wait is not open-ended.
  EXPECT_GE(MsSince(start), 60);
  EXPECT_LT(MsSince(start), 1000);

  // Two bytes then silence: the interval ends the read long before the total would.
  FComm.SetTimeouts({40, 0, 5000, 50, 100});
  FPty.Write("ab");
  // Waiting for input before starting the clock keeps the pty's delivery delay out of the measured
  // read.
  AwaitInput();
  std::string got;
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(FComm.ReadString(10, got));
  EXPECT_EQ(got, "ab");
  EXPECT_LT(MsSince(start), 2500);

  // A counted read that gets too few bytes.
  FPty.Write("c");
  AwaitInput();
  FComm.SetTimeouts({40, 0, 100, 50, 100});
  std::vector<uint8_t> block;
  // One byte waits, but three are asked for, so this short read gives the protocol-error text. The
  // next read finds nothing at all and gives the no-answer text instead, so the two cases are told
  // apart.
  EXPECT_FALSE(FComm.ReadBytes(block, 3));
  EXPECT_EQ(FComm.ExtResultDescription(), "Ошибка протокола обмена");
  EXPECT_FALSE(FComm.ReadBytes(block, 3));
  EXPECT_EQ(FComm.ExtResultDescription(), "Устройство не отвечает");
  EXPECT_TRUE(FComm.Opened());  // failures leave the port open
}

TEST_F(CommPtyTest, TimedByteReadWaitsOnlyItsOwnTime) {
  ASSERT_TRUE(FComm.Open());
  uint8_t b = 0;
  // A zero timeout with nothing waiting fails at once, with the read-error text rather than the
  // no-answer text of a timed-out read.
  EXPECT_FALSE(FComm.ReadByte(b, 0));
  EXPECT_EQ(FComm.ExtResultDescription(), "Ошибка при чтении данных из порта");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FComm.ReadByte(b, 50));
  EXPECT_GE(MsSince(start), 50);
  EXPECT_LT(MsSince(start), 1000);

  // No AwaitInput is needed here, because the 2000 ms timeout of the read covers the pty's
  // delivery delay.
  FPty.Write("\x06");
  EXPECT_TRUE(FComm.ReadByte(b, 2000));
  EXPECT_EQ(b, 0x06);
}

TEST_F(CommPtyTest, PurgeDropsInputAndBytesWaitingCountsIt) {
  ASSERT_TRUE(FComm.Open());
  FPty.Write("stale");
  AwaitInput();
  uint8_t buffer[16];
  uint32_t read = 0;
  size_t waiting = 0;
  // The count is only required to be nonzero before the purge and exactly zero after it.
  ASSERT_TRUE(FComm.Backend().BytesWaiting(waiting));
  EXPECT_GT(waiting, 0u);
  EXPECT_TRUE(FComm.Purge(true));
  ASSERT_TRUE(FComm.Backend().BytesWaiting(waiting));
  EXPECT_EQ(waiting, 0u);
  // A zero-timeout read on an empty buffer has its own message, different from both the timeout
  // text and the read-error text.
  EXPECT_FALSE(FComm.ReadBytes(buffer, sizeof buffer, read, 0));
  EXPECT_EQ(FComm.ExtResultDescription(), "Данные в буфере отсутствуют");

  FPty.Write("fresh");
  ASSERT_EQ(FComm.Backend().WaitReadable(TDeadline(2000)), wrReady);
  std::string got;
  std::string all;
  while (all.size() < 5 && FComm.ReadString(got, 0)) all += got;
  EXPECT_EQ(all, "fresh");
}

TEST_F(CommPtyTest, StringLoopsAndCommands) {
  ASSERT_TRUE(FComm.Open());
  std::string data;
  // Nothing arrives within 30 ms, and ReadStr reports 1007.
  EXPECT_EQ(FComm.ReadStr(data, 30), 1007);

  // The terminator in the middle is not an end: the loop runs to its deadline.
  FPty.Write("a\rb");
  // The byte after \r means the data does not end with the terminator, so ReadStr waits out its 80
  // ms and returns 1014. It still keeps what came in.
  EXPECT_EQ(FComm.ReadStr(data, '\r', 80), 1014);
  EXPECT_EQ(data, "a\rb");

  FPty.Write("ok\r");
  // The data ends with the terminator, so the call returns 0 long before its 2000 ms limit.
  EXPECT_EQ(FComm.ReadStr(data, '\r', 2000), 0);
  EXPECT_EQ(data, "ok\r");

  FPty.Write("x");
  // The overload without a terminator returns 0 with whatever bytes arrived.
  EXPECT_EQ(FComm.ReadStr(data, 2000), 0);
  EXPECT_EQ(data, "x");

  // The answer is waiting already; the command goes out and the answer comes back at once.
  FPty.Write("DONE\r\n");
  AwaitInput();
  const auto start = std::chrono::steady_clock::now();
  // Unlike the ReadStr case above, this reply has \r before its last byte and still gives 0. It
  // also finishes under 2500 ms against the 3000 ms limit.
  EXPECT_EQ(FComm.RunCmd("Q?", data, "\r"s, 255, 3000, 1), 0);
  EXPECT_EQ(data, "DONE\r\n");
  EXPECT_LT(MsSince(start), 2500);
  // The command bytes are still found on the master side after the answer was taken.
  EXPECT_EQ(FPty.Read(2), "Q?");

  // No answer at all.
  EXPECT_EQ(FComm.RunCmd("Q?", data, 255, 60, 0), 1007);
  // Takes the second command's bytes off the master side.
  FPty.Read(2);
}

TEST(CommTest, MissingDeviceAndBadLineSettings) {
  TPtyPort pty;
  // The link named COM9 in the device-name folder points to a device that does not exist. Opening
  // port 9 follows it and fails with the system's ENOENT text after the prefix.
  std::filesystem::create_symlink("/dev/korund-no-such-device", pty.Folder() / "COM9");
  TComm comm;
  comm.SetPortNumber(9);
  EXPECT_FALSE(comm.Open());
  EXPECT_EQ(comm.ExtResultDescription(), "Ошибка открытия порта. No such file or directory");
  EXPECT_FALSE(comm.Opened());

  // A step after opening fails: the handle is closed again and Open answers false.
  comm.SetPortNumber(pty.PortNumber());
  // Nine data bits make the line-setting step fail after the device has opened. The error text is
  // the bare system message without the open-error prefix.
  comm.SetDataBits(9);
  EXPECT_FALSE(comm.Open());
  EXPECT_EQ(comm.ExtResultDescription(), "Invalid argument");
  EXPECT_FALSE(comm.Opened());
  // The same object opens the pty once the bits are valid. This shows the failed attempt left no
  // handle holding the device.
  comm.SetDataBits(8);
  EXPECT_TRUE(comm.Open()) << comm.ExtResultDescription();
}

TEST(CommTest, SpeedPropertiesOnAnOpenPort) {
  TMemoryLine line;
  auto backend = std::make_unique<TMemoryPort>(line);
  // The raw pointer is taken before ownership moves into comm, and it stays usable only while comm
  // lives.
  TMemoryPort* port = backend.get();
  TComm comm(std::move(backend));
  comm.SetBaudRate(br9600);
  EXPECT_TRUE(comm.SetCommDTR(true));  // opens a closed port first
  ASSERT_TRUE(comm.Opened());
  EXPECT_TRUE(port->Dtr());
  EXPECT_EQ(port->Line().BaudRate, 9600u);

  // 12345 is not a listed speed. BaudRate still reads br9600, the same value BaudRateFromInt gives
  // for 12345 below.
  comm.SetBaudRateAsInt(12345);
  EXPECT_EQ(comm.BaudRate(), br9600);
  comm.SetBaudRateAsInt(57600);  // stored, the line keeps its speed until the next Open
  EXPECT_EQ(comm.BaudRate(), br57600);
  EXPECT_EQ(port->Line().BaudRate, 9600u);
  comm.SetBaudRate(br115200);  // programmed at once
  EXPECT_EQ(port->Line().BaudRate, 115200u);

  EXPECT_EQ(BaudRateFromInt(14400), br14400);
  EXPECT_EQ(BaudRateFromInt(12345), br9600);
  // An enum value outside the listed speeds converts to 0.
  EXPECT_EQ(BaudRateToInt(static_cast<TBaudRate>(13)), 0u);

  comm.Close();
  EXPECT_FALSE(port->Dtr());  // closing drops DTR
}

TEST(CommTest, ClosedPortFailures) {
  TComm comm(std::make_unique<TMemoryPort>(TMemoryLine{}));
  uint8_t b[4];
  uint32_t read = 0;
  // WriteBytes on a closed port fails with the not-open text and leaves the port closed. WriteChar
  // below tries to open the port instead.
  EXPECT_FALSE(comm.WriteBytes(b, 4));
  EXPECT_EQ(comm.ExtResultDescription(), "Порт не открыт");
  EXPECT_FALSE(comm.Opened());
  EXPECT_FALSE(comm.ReadBytes(b, 4, read, 0));
  EXPECT_EQ(comm.ExtResultDescription(), "Порт не открыт");

  auto failing = std::make_unique<TMemoryPort>(TMemoryLine{});
  failing->SetOpenError("Device or resource busy");
  TComm busy(std::move(failing));
  // Here the open is attempted, and the port's own error text follows the open-error prefix.
  EXPECT_FALSE(busy.WriteChar('a'));
  EXPECT_EQ(busy.ExtResultDescription(), "Ошибка открытия порта. Device or resource busy");
}

TEST(DeviceNamesTest, TableLookupsAndQuery) {
  // Port number 7 gets a link from the pty's folder, and DeviceNamesFolder reports that folder.
  TPtyPort pty(7);
  EXPECT_EQ(DeviceNamesFolder(), pty.Folder().string());
  EXPECT_EQ(PortDevicePath(7), pty.SlavePath());
  // A number with no link in the folder falls back to a ttyS device one lower: 3 gives /dev/ttyS2.
  EXPECT_EQ(PortDevicePath(3), "/dev/ttyS2");
  std::filesystem::create_symlink("../relative-target", pty.Folder() / "COM12");
  // A relative link target is joined to the folder as it stands, without resolving the "..".
  EXPECT_EQ(PortDevicePath(12), (pty.Folder() / "../relative-target").string());
  std::filesystem::create_symlink("/dev/null", pty.Folder() / "COMBO");

  // COM7 comes before COM12, which a plain string sort would not do. COMBO, which has no number,
  // is still listed and comes after the numbered names.
  const std::vector<std::string> names = ListDeviceNames();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "COM7");
  EXPECT_EQ(names[1], "COM12");
  EXPECT_EQ(names[2], "COMBO");
  const std::string query = QueryDeviceNames();
  // The names are separated by NUL bytes: 4+1, 5+1 and 5+1 make the 17 bytes checked. The list
  // ends with a double NUL.
  EXPECT_EQ(query.substr(0, 17), "COM7\0COM12\0COMBO\0"s);
  EXPECT_EQ(query.substr(query.size() - 2), "\0\0"s);
}

TEST(DeviceNamesTest, DefaultFolderFollowsXdg) {
  const char* saved = getenv("KORUND_DEVICES");
  const std::string keep = saved ? saved : "";
  // KORUND_DEVICES is unset so that the folder comes from XDG_CONFIG_HOME. Both variables are
  // restored afterwards.
  unsetenv("KORUND_DEVICES");
  const char* xdg = getenv("XDG_CONFIG_HOME");
  const std::string keepXdg = xdg ? xdg : "";
  setenv("XDG_CONFIG_HOME", "/tmp/korund-xdg", 1);
  EXPECT_EQ(DeviceNamesFolder(), "/tmp/korund-xdg/tarnEq/devices");
  if (xdg)
    setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  if (saved) setenv("KORUND_DEVICES", keep.c_str(), 1);
}

// Monotonic only moves when Sleep runs or FNow is changed directly, so deadline arithmetic can be
// checked exactly.
class TFakeClock : public TClock {
 public:
  TDateTime Now() override { return 0; }
  std::chrono::steady_clock::time_point Monotonic() override { return FNow; }
  void Sleep(std::chrono::milliseconds d) override { FNow += d; }
  std::chrono::steady_clock::time_point FNow{};
};

TEST(DeadlineTest, RemainingTimeOnAnInjectedClock) {
  TFakeClock clock;
  const TDeadline d(100, clock);
  EXPECT_EQ(d.RemainingMs(), 100);
  // 40.5 ms of 100 have passed, leaving 59.5 ms.
  clock.FNow += std::chrono::microseconds(40500);
  EXPECT_EQ(d.RemainingMs(), 60);  // rounded up: never wake before the deadline
  EXPECT_FALSE(d.Expired());
  clock.Sleep(std::chrono::milliseconds(60));
  EXPECT_TRUE(d.Expired());
  // After 100.5 ms the remaining time is clamped to 0, not reported as negative.
  EXPECT_EQ(d.RemainingMs(), 0);

  const TDeadline never = TDeadline::Never(clock);
  // -1 stands for no limit at all.
  EXPECT_EQ(never.RemainingMs(), -1);
  EXPECT_FALSE(never.Expired());
  const TDeadline later(500, clock);
  // Earlier picks the finite deadline over one that never expires.
  EXPECT_EQ(TDeadline::Earlier(never, later).RemainingMs(), 500);
  EXPECT_EQ(TDeadline::Earlier(TDeadline(10, clock), later).RemainingMs(), 10);
  // A negative length gives an already-spent deadline with 0 remaining.
  EXPECT_EQ(TDeadline(-5, clock).RemainingMs(), 0);
}

}  // namespace
}  // namespace korund
