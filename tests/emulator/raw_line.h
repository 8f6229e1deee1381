// The driver's end of a line to the virtual register, raw: bytes and frames with deadlines.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/exception.h"
#include "protocol/frame.h"

namespace korund {

using namespace std::chrono_literals;

// Talks to the pseudo-terminal directly, without the driver, so a test can send damaged or
// repeated frames, skip the ENQ, or watch single bytes and timing.
class TRawLine {
 public:
  explicit TRawLine(const std::string& device) {
    // O_NOCTTY keeps the terminal from becoming the process's controlling terminal; O_CLOEXEC
    // keeps the descriptor out of children started later.
    FFd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FFd < 0) throw Exception("cannot open " + device);
    // Raw mode turns off echo, line buffering and character translation, so frames pass byte for
    // byte.
    termios tio{};
    ::tcgetattr(FFd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(FFd, TCSANOW, &tio);
  }
  ~TRawLine() { ::close(FFd); }

  void Write(const std::string& bytes) {
    // A short write fails the test, but ASSERT only leaves Write, so the caller carries on.
    ASSERT_EQ(::write(FFd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::optional<char> ReadByte(std::chrono::milliseconds within = 2000ms) {
    pollfd p{FFd, POLLIN, 0};
    // A timeout, a poll error or a failed read all give nullopt.
    if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return std::nullopt;
    char c;
    if (::read(FFd, &c, 1) != 1) return std::nullopt;
    return c;
  }
  // A whole reply frame, or what arrived before the deadline.
  std::string ReadFrame(std::chrono::milliseconds within = 2000ms) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The millisecond cast truncates, so 0.6 ms left would become a zero-timeout poll; adding 1
      // ms rounds it up.
      const std::optional<char> c = ReadByte(left + 1ms);
      if (!c) break;
      bytes += *c;
      // The reply is scanned after every byte and returned the moment it is complete, so any bytes
      // that follow stay unread for the next call.
      const TScanResult scan = ScanReply(bytes);
      if (scan.Status == ssComplete) return bytes;
    }
    return bytes;
  }
  bool Enq(std::chrono::milliseconds within = 2000ms) {
    Write(std::string(1, kENQ));
    const std::optional<char> c = ReadByte(within);
    // The answer is true only when the first byte within the time is ACK; a NAK, another byte or
    // silence gives false.
    return c && *c == kACK;
  }
  // ENQ, then the request, then its decoded reply.
  TReplyFrame Exchange(const std::string& command, const TFields& fields = {},
                       const std::string& password = "ZQXW") {
    // EXPECT rather than ASSERT: a missing ACK or an undecodable reply is recorded, and a
    // default-constructed reply is still returned.
    EXPECT_TRUE(Enq());
    Write(BuildRequest(password, NextID(), command, fields));
    TReplyFrame reply;
    EXPECT_EQ(DecodeReply(ReadFrame(), reply), fsOk);
    return reply;
  }
  // NextID advances the stored identifier, while ID only reads it, so a test can compare a reply
  // with the identifier it just sent.
  uint8_t NextID() { return FID = NextPacketID(FID); }
  uint8_t ID() const { return FID; }

 private:
  int FFd = -1;
  uint8_t FID = kFirstPacketID;
};

}  // namespace korund
