// Line settings of a serial port: speeds, character format, flow control and timeouts.
#pragma once

#include <cstdint>

namespace korund {

enum TBaudRate {
  br110,
  br300,
  br600,
  br1200,
  br2400,
  br4800,
  br9600,
  br14400,
  br19200,
  br38400,
  br56000,
  br57600,
  br115200,
};

enum TParity { prNone, prOdd, prEven, prMark, prSpace };
enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TControlDtr : uint8_t { dtrDisable, dtrEnable, dtrHandshake };
enum TControlRts : uint8_t { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };

struct TFlowControl {
  bool FOutCtsFlow = false;
  bool FOutDsrFlow = false;
  TControlDtr FControlDtr = dtrDisable;
  TControlRts FControlRts = rtsDisable;
  bool FXonXoffOut = false;
  bool FXonXoffIn = false;
};

// Driver-level read and write timeouts in milliseconds, with their usual meaning: a read ends
// early when the gap between two bytes exceeds the interval, and in any case after
// multiplier x bytes + constant, with what has arrived. All-bits-set interval with zero totals
// means "return at once with what is waiting".
struct TCommTimeouts {
  uint32_t ReadIntervalTimeout = 100;
  uint32_t ReadTotalTimeoutMultiplier = 0;
  uint32_t ReadTotalTimeoutConstant = 100;
  uint32_t WriteTotalTimeoutMultiplier = 50;
  uint32_t WriteTotalTimeoutConstant = 100;
};

constexpr uint32_t kMaxDword = 0xFFFFFFFFu;

// Everything a backend needs to program the line.
struct TLineSettings {
  uint32_t BaudRate = 9600;
  uint8_t DataBits = 8;
  TParity Parity = prNone;
  TStopBits StopBits = sbOneStopBit;
  TFlowControl FlowControl;
  bool AbortOnError = false;
  uint16_t XonLimit = 256;
  uint16_t XoffLimit = 256;
  char EvtChar = 0;
};

// The number in the speed's name; 0 for a value outside the enumeration.
uint32_t BaudRateToInt(TBaudRate rate);
// The speed with this number; false when the number is not one of the 13 speeds.
bool BaudRateFromIntExact(int64_t value, TBaudRate& rate);
// As above, but br9600 for any number that is not one of the 13 speeds.
TBaudRate BaudRateFromInt(int64_t value);

}  // namespace korund
