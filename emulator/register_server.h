// Serves a TVirtualRegister on a pseudo-terminal as a register on a serial line: answers ENQ
// with ACK, reads request frames, checks checksum and password, answers replies, keeps the
// state file and the paper tape, and offers fault switches for tests.
//
// The constructor opens the pseudo-terminal, loads the state and publishes the port as COMn in
// the device-name folder; it throws Exception with a readable message when any of that fails.
// `Start` serves on a thread of its own; `Run` serves on the caller's thread until `Stop`.
// `Stop` is safe from any thread and from a signal handler; it returns at once and the serving
// loop ends within one pass (no sleep, no kill). The destructor stops, joins and unpublishes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "emulator/state_store.h"
#include "emulator/tape_writer.h"
#include "emulator/virtual_register.h"

namespace korund {

struct TServerOptions {
  // Folder of state.json and tape.txt; empty keeps the state in memory only.
  std::filesystem::path DataDir;
  // Device-name folder for the COMn link; empty publishes nothing.
  std::filesystem::path DevicesDir;
  // COM number to publish; 0 takes the first free one from 1.
  int PortNumber = 0;
  // Written ("COMn /dev/pts/X" and a newline) once the port takes bytes; empty writes none.
  std::filesystem::path ReadyFile;
  // Flush every saved state to disk (off for tests in a temporary folder).
  bool SyncState = true;
  // The clock the register's own clock runs from; it must outlive the server. Null: the
  // system clock (not the process's swappable clock, which the serving thread must not
  // follow while a test replaces it).
  TClock* RegisterClock = nullptr;
  // The storage counts a document this long after it was made (TVirtualRegister::
  // SetStorageDelay).
  std::chrono::milliseconds StorageDelay{0};
  // A register started without a state file holds no document in its storage yet.
  bool EmptyStorage = false;
};

// Faults the register can be told to show. Counts are used up one per occasion.
struct TFaultSwitches {
  int NakTransmissions = 0;  // answer this many request frames with `NakByte` (not executed)
  int DropRequests = 0;      // lose this many request frames on the line: not run, no answer
  char NakByte = 0x15;
  int DropAcks = 0;                         // leave this many ENQs unanswered
  int CorruptChecksums = 0;                 // send this many replies with a wrong checksum
  std::chrono::milliseconds ReplyDelay{0};  // before every reply
  std::string DelayedCommand;               // when set, only replies to this command wait
  // The command still runs; only its reply is damaged on the way.
  int WrongPacketIDs = 0;                   // send this many replies with another packet identifier
  int WrongCommandEchoes = 0;               // send this many replies echoing another command code
  int CutReplies = 0;                       // send only the first half of this many replies
  std::chrono::milliseconds CutResume{-1};  // then the rest after this pause; -1: never
  bool Silent = false;                      // answer nothing at all
  int WireSpeed = 0;  // bit/s of the simulated line (10 bits a byte); 0: instant
  struct TForcedError {
    std::string Command;
    uint8_t Code = 0;  // 0: a success without a data part
    int Extended = 0;  // for code 01: what "06" answers afterwards
    int Times = 1;     // -1: always
  };
  std::vector<TForcedError> ForcedErrors;
  // Changes a reply of a command that ran, before it is framed (a reply the model would never
  // give: a field missing or malformed).
  std::function<void(std::string_view command, TRegisterReply& reply)> EditReply;
};

// What the register has seen on the line, for tests.
struct TLineStatistics {
  uint64_t Bytes = 0;  // every byte received, whatever it was
  uint64_t Sent = 0;   // every byte sent
  uint64_t Enqs = 0;
  uint64_t Frames = 0;    // request frames received, retransmissions included
  uint64_t Executed = 0;  // commands run on the model
  uint64_t Replays = 0;   // retransmissions answered with the stored reply
  uint64_t Feeds = 0;     // LF bytes outside frames (paper feed)
};

class TRegisterServer {
 public:
  explicit TRegisterServer(TServerOptions options);
  ~TRegisterServer();
  TRegisterServer(const TRegisterServer&) = delete;
  TRegisterServer& operator=(const TRegisterServer&) = delete;

  void Start();
  void Run();
  void Stop();

  int PortNumber() const { return FPortNumber; }
  const std::string& DevicePath() const { return FDevicePath; }
  std::filesystem::path TapePath() const;
  std::filesystem::path StatePath() const;

  // Runs `action` on the model under the serving loop's lock and saves the state afterwards
  // (tests: set up a state, read counters, move the clock).
  template <class F>
  auto WithRegister(F&& action) {
    std::lock_guard guard(FLock);
    struct TSaveAfter {
      TRegisterServer* Server;
      ~TSaveAfter() { Server->SaveState(); }
    } save{this};
    return action(FRegister);
  }

  // Fault switches, replaced or cleared as a whole or one at a time.
  void SetFaults(const TFaultSwitches& faults);
  void ClearFaults() { SetFaults({}); }
  void NakTransmissions(int count, char byte = 0x15);
  void DropRequests(int count);
  void DropAcks(int count);
  void CorruptChecksums(int count);
  // `command` empty: every reply waits; otherwise only the replies to that command.
  void SetReplyDelay(std::chrono::milliseconds delay, const std::string& command = "");
  void WrongPacketIDs(int count);
  void WrongCommandEchoes(int count);
  void CutReplies(int count, std::chrono::milliseconds resume = std::chrono::milliseconds(-1));
  void SetSilent(bool silent);
  void SetWireSpeed(int bitsPerSecond);
  void FailCommand(const std::string& command, uint8_t code, int times = 1, int extended = 0);
  // Answers `command` this many times with success and no data part, without running it.
  void AnswerWithoutData(const std::string& command, int times = 1);
  void EditReplies(std::function<void(std::string_view command, TRegisterReply& reply)> edit);

  TLineStatistics Statistics() const;

 private:
  void Serve();
  void HandleByte(char byte);
  void HandleFrame(const std::string& frame);
  std::string ReplyTo(const std::string& frame, bool& send);
  bool SaveState();
  // Waits until `deadline` unless asked to stop; false when stopping.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);
  void Send(const std::string& bytes);
  std::chrono::nanoseconds WireTime(size_t bytes) const;
  void Publish(int requested);
  void Unpublish();
  void WriteReadyFile();

  TServerOptions FOptions;
  int FMaster = -1;
  int FSlave = -1;  // kept open so the master never sees a hang-up between driver sessions
  int FStopPipe[2] = {-1, -1};
  std::string FDevicePath;
  int FPortNumber = 0;
  std::filesystem::path FLinkPath;

  mutable std::mutex FLock;  // guards everything below
  TVirtualRegister FRegister;
  std::optional<TStateStore> FStore;
  std::optional<TTapeWriter> FTape;
  TFaultSwitches FFaults;
  TLineStatistics FStatistics;
  std::atomic<uint64_t> FSent{0};
  bool FEnqSinceLastFrame = true;
  std::string FLastFrame;
  std::string FLastReply;
  bool FCutNextReply = false;

  std::thread FThread;
  std::atomic<bool> FRunning{false};
};

// The default folders: $KORUND_DEVICES or $XDG_CONFIG_HOME/tarnEq/devices, and
// $XDG_DATA_HOME/tarnEq/emulator (each XDG folder defaulting under $HOME).
std::filesystem::path DefaultDevicesDir();
std::filesystem::path DefaultEmulatorDataDir();

}  // namespace korund
