/*
 * Runs a virtual register on the master side of a pseudo-terminal. The constructor loads or
 * creates the state, makes the slave side raw, links it as COMn and writes the ready file. `Serve`
 * polls the master together with the stop pipe and splits the incoming bytes into single bytes and
 * request frames. `HandleByte` and `HandleFrame` decide the answer under `FLock`, then wait out
 * the simulated delays and send without holding it, so the fault setters and `WithRegister` are
 * never blocked by a slow line. `Stop` only writes to the stop pipe, which every wait and poll
 * watches.
 */
#include "emulator/register_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/exception.h"
#include "protocol/frame.h"

namespace korund {
namespace {

// A frame whose bytes stop arriving for this long is dropped as a broken transmission.
constexpr int kPartialFrameLifetimeMs = 1000;

// Reads errno, so it must be called right after the failing call, before anything else can
// overwrite errno.
std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// An empty variable counts as unset. Example: XDG_DATA_HOME unset, HOME=/home/u and fallback
// ".local/share" give /home/u/.local/share; with no HOME the base is /tmp.
std::filesystem::path HomeFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value != '\0') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / fallback;
}

// The function-local system clock is shared by every server built without `RegisterClock` and
// lives until the program ends.
TClock& RegisterClockOf(const TServerOptions& options) {
  static TSystemClock systemClock;
  return options.RegisterClock != nullptr ? *options.RegisterClock : systemClock;
}

}  // namespace

// A non-empty KORUND_DEVICES wins. Otherwise, with HOME=/home/u and no XDG_CONFIG_HOME, the result
// is /home/u/.config/tarnEq/devices.
std::filesystem::path DefaultDevicesDir() {
  const char* devices = std::getenv("KORUND_DEVICES");
  if (devices != nullptr && *devices != '\0') return devices;
  return HomeFolder("XDG_CONFIG_HOME", ".config") / "tarnEq" / "devices";
}

std::filesystem::path DefaultEmulatorDataDir() {
  return HomeFolder("XDG_DATA_HOME", ".local/share") / "tarnEq" / "emulator";
}

// `FRegister` takes its clock from `FOptions`, not from the moved-from parameter; this works
// because `FOptions` is declared, and so initialised, first.
TRegisterServer::TRegisterServer(TServerOptions options)
    : FOptions(std::move(options)), FRegister(RegisterClockOf(FOptions)) {
  // The pipe is created outside the try block because nothing else exists yet to close. It is
  // non-blocking so `Stop` can never block in a signal handler.
  if (::pipe2(FStopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw Exception(SystemError("Не удалось создать канал остановки"));

  // Every failure from here on is undone by the catch block below, which closes whatever was
  // opened and rethrows.
  try {
    if (!FOptions.DataDir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(FOptions.DataDir, ec);
      if (ec)
        throw Exception("Не удалось создать папку " + FOptions.DataDir.string() + ": " +
                        ec.message());
      // The store and the tape exist only with a data folder; without one the state lives in
      // memory and `SaveState` reports success.
      FStore.emplace(FOptions.DataDir / "state.json", FOptions.SyncState);
      FTape.emplace(FOptions.DataDir / "tape.txt");
      TRegisterState state;
      // A state that loads wins over `EmptyStorage`. When `Load` returns false, the fresh state is
      // saved at once so the next start loads it instead.
      if (FStore->Load(state)) {
        FRegister.SetState(std::move(state));
      } else {
        if (FOptions.EmptyStorage) FRegister.EmptyStorage();
        if (!FStore->Save(FRegister.State())) throw Exception(FStore->Error());
      }
    } else if (FOptions.EmptyStorage) {
      FRegister.EmptyStorage();
    }
    // Applied after the state is chosen, so it covers both a loaded and a new register.
    FRegister.SetStorageDelay(FOptions.StorageDelay);

    // The master is made non-blocking below; `Send` depends on getting EAGAIN from it instead of
    // blocking.
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FMaster < 0) throw Exception(SystemError("Не удалось открыть псевдотерминал"));
    char name[128];
    if (::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0 ||
        ::ptsname_r(FMaster, name, sizeof name) != 0)
      throw Exception(SystemError("Не удалось подготовить псевдотерминал"));
    FDevicePath = name;
    ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);

    // The line is raw from the start: no echo, no line editing, no CR/LF translation, even
    // before the driver sets it up.
    FSlave = ::open(FDevicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FSlave < 0) throw Exception(SystemError("Не удалось открыть " + FDevicePath));
    // When tcgetattr fails, the line keeps its settings and no error is raised.
    termios tio{};
    if (::tcgetattr(FSlave, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(FSlave, TCSANOW, &tio);
    }

    // `PortNumber` 0 lets `Publish` take the first free number.
    if (!FOptions.DevicesDir.empty()) Publish(FOptions.PortNumber);
    // From here the line takes bytes (the pseudo-terminal buffers them until the loop reads),
    // so the register can be called ready before its loop runs.
    WriteReadyFile();
  } catch (...) {
    // `FLinkPath` is still empty unless `Publish` succeeded, so this removes only a link this
    // server made. The descriptors start at -1 and are closed only when opened.
    Unpublish();
    if (FMaster >= 0) ::close(FMaster);
    if (FSlave >= 0) ::close(FSlave);
    ::close(FStopPipe[0]);
    ::close(FStopPipe[1]);
    throw;
  }
}

// `Stop` comes before the join so `Serve` sees the pipe byte and returns. The join comes before
// the closes so the thread never touches a closed descriptor.
TRegisterServer::~TRegisterServer() {
  Stop();
  if (FThread.joinable()) FThread.join();
  Unpublish();
  ::close(FMaster);
  ::close(FSlave);
  ::close(FStopPipe[0]);
  ::close(FStopPipe[1]);
}

// requested 0 tries COM1 to COM256 and takes the first name `symlink` can create; requested 3
// tries only COM3.
void TRegisterServer::Publish(int requested) {
  std::error_code ec;
  std::filesystem::create_directories(FOptions.DevicesDir, ec);
  if (ec)
    throw Exception("Не удалось создать папку " + FOptions.DevicesDir.string() + ": " +
                    ec.message());
  const int first = requested > 0 ? requested : 1;
  const int last = requested > 0 ? requested : 256;
  for (int n = first; n <= last; ++n) {
    const std::filesystem::path link = FOptions.DevicesDir / ("COM" + std::to_string(n));
    // A link left behind by a register that is gone (its pseudo-terminal no longer exists)
    // is taken over; anything else keeps its number.
    if (std::filesystem::is_symlink(link, ec) && !std::filesystem::exists(link, ec)) {
      ::unlink(link.c_str());
    }
    // `symlink` fails with EEXIST when the name is taken, and then the next number is tried; any
    // other error aborts.
    if (::symlink(FDevicePath.c_str(), link.c_str()) == 0) {
      FPortNumber = n;
      FLinkPath = link;
      return;
    }
    if (errno != EEXIST) throw Exception(SystemError("Не удалось создать ссылку " + link.string()));
  }
  // Reached only when every tried name already existed.
  if (requested > 0)
    throw Exception("Порт COM" + std::to_string(requested) + " уже занят в " +
                    FOptions.DevicesDir.string());
  throw Exception("Нет свободного номера порта в " + FOptions.DevicesDir.string());
}

// Removes the link only while it still points at this pseudo-terminal, so a link that another
// register has taken over stays. Clearing `FLinkPath` makes a second call do nothing.
void TRegisterServer::Unpublish() {
  if (FLinkPath.empty()) return;
  char target[256];
  const ssize_t n = ::readlink(FLinkPath.c_str(), target, sizeof target - 1);
  if (n > 0 && std::string(target, static_cast<size_t>(n)) == FDevicePath)
    ::unlink(FLinkPath.c_str());
  FLinkPath.clear();
}

// Writes a single line such as "COM3 /dev/pts/5" to a .tmp file and renames it, so a reader sees
// either no file or the whole line. Failures go to stderr and never stop the server.
void TRegisterServer::WriteReadyFile() {
  if (FOptions.ReadyFile.empty()) return;
  const std::filesystem::path temp = FOptions.ReadyFile.string() + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "korund-emulator: %s\n",
                 SystemError("Не удалось записать " + temp.string()).c_str());
    return;
  }
  std::fprintf(f, "COM%d %s\n", FPortNumber, FDevicePath.c_str());
  std::fclose(f);
  std::error_code ec;
  std::filesystem::rename(temp, FOptions.ReadyFile, ec);
  if (ec)
    std::fprintf(stderr, "korund-emulator: Не удалось записать %s: %s\n",
                 FOptions.ReadyFile.c_str(), ec.message().c_str());
}

// Empty when there is no data folder.
std::filesystem::path TRegisterServer::TapePath() const {
  return FTape ? FTape->Path() : std::filesystem::path();
}

std::filesystem::path TRegisterServer::StatePath() const {
  return FStore ? FStore->Path() : std::filesystem::path();
}

// `exchange` makes a second `Start`, or a `Run` after `Start`, do nothing. `FRunning` is never
// reset, so a server serves only once.
void TRegisterServer::Start() {
  if (FRunning.exchange(true)) return;
  FThread = std::thread([this] { Serve(); });
}

void TRegisterServer::Run() {
  if (FRunning.exchange(true)) return;
  Serve();
}

void TRegisterServer::Stop() {
  // Only write(2): safe in a signal handler. The byte stays in the pipe, so every later wait
  // sees it too.
  const char byte = 's';
  // A failed write is ignored: if the pipe is full, earlier bytes already signal the stop.
  [[maybe_unused]] ssize_t n = ::write(FStopPipe[1], &byte, 1);
}

// With no store there is nothing to save, so this counts as success.
bool TRegisterServer::SaveState() {
  if (!FStore) return true;
  if (FStore->Save(FRegister.State())) return true;
  std::fprintf(stderr, "korund-emulator: %s\n", FStore->Error().c_str());
  return false;
}

// The serving thread reads the switches under the same lock, so each change applies from the next
// byte or frame handled.
void TRegisterServer::SetFaults(const TFaultSwitches& faults) {
  std::lock_guard guard(FLock);
  FFaults = faults;
}

void TRegisterServer::NakTransmissions(int count, char byte) {
  std::lock_guard guard(FLock);
  FFaults.NakTransmissions = count;
  FFaults.NakByte = byte;
}

void TRegisterServer::DropRequests(int count) {
  std::lock_guard guard(FLock);
  FFaults.DropRequests = count;
}

void TRegisterServer::DropAcks(int count) {
  std::lock_guard guard(FLock);
  FFaults.DropAcks = count;
}

void TRegisterServer::CorruptChecksums(int count) {
  std::lock_guard guard(FLock);
  FFaults.CorruptChecksums = count;
}

void TRegisterServer::SetReplyDelay(std::chrono::milliseconds delay, const std::string& command) {
  std::lock_guard guard(FLock);
  FFaults.ReplyDelay = delay;
  FFaults.DelayedCommand = command;
}

void TRegisterServer::WrongPacketIDs(int count) {
  std::lock_guard guard(FLock);
  FFaults.WrongPacketIDs = count;
}

void TRegisterServer::WrongCommandEchoes(int count) {
  std::lock_guard guard(FLock);
  FFaults.WrongCommandEchoes = count;
}

void TRegisterServer::CutReplies(int count, std::chrono::milliseconds resume) {
  std::lock_guard guard(FLock);
  FFaults.CutReplies = count;
  FFaults.CutResume = resume;
}

void TRegisterServer::SetSilent(bool silent) {
  std::lock_guard guard(FLock);
  FFaults.Silent = silent;
}

void TRegisterServer::SetWireSpeed(int bitsPerSecond) {
  std::lock_guard guard(FLock);
  FFaults.WireSpeed = bitsPerSecond;
}

void TRegisterServer::FailCommand(const std::string& command, uint8_t code, int times,
                                  int extended) {
  std::lock_guard guard(FLock);
  // A new entry goes to the back, so an earlier entry for the same command is matched first.
  FFaults.ForcedErrors.push_back({command, code, extended, times});
}

void TRegisterServer::AnswerWithoutData(const std::string& command, int times) {
  // Code 0 is read as a success without a data part.
  FailCommand(command, 0, times);
}

void TRegisterServer::EditReplies(
    std::function<void(std::string_view command, TRegisterReply& reply)> edit) {
  std::lock_guard guard(FLock);
  FFaults.EditReply = std::move(edit);
}

TLineStatistics TRegisterServer::Statistics() const {
  std::lock_guard guard(FLock);
  TLineStatistics s = FStatistics;
  // `FSent` is atomic because `Send` counts bytes without holding `FLock`.
  s.Sent = FSent.load();
  return s;
}

// Counts 10 bits a byte. Example: 20 bytes at 9600 bit/s give 20*10*1e9/9600, about 20.8 ms. The
// callers hold `FLock` because this reads `FFaults`.
std::chrono::nanoseconds TRegisterServer::WireTime(size_t bytes) const {
  if (FFaults.WireSpeed <= 0) return std::chrono::nanoseconds(0);
  return std::chrono::nanoseconds(static_cast<int64_t>(bytes) * 10 * 1000000000LL /
                                  FFaults.WireSpeed);
}

// Uses ppoll with a nanosecond timespec because poll's millisecond timeout cannot express short
// wire times. A signal that interrupts ppoll just recomputes the time left. At the deadline, a
// zero-timeout poll still reports a stop requested during the last wait.
bool TRegisterServer::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      pollfd stop{FStopPipe[0], POLLIN, 0};
      return ::poll(&stop, 1, 0) == 0;
    }
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    timespec ts{static_cast<time_t>(left.count() / 1000000000),
                static_cast<long>(left.count() % 1000000000)};
    pollfd stop{FStopPipe[0], POLLIN, 0};
    const int n = ::ppoll(&stop, 1, &ts, nullptr);
    if (n > 0) return false;
  }
}

// Handles partial writes. It gives up, dropping the remaining bytes, on an error other than EINTR
// or EAGAIN, after one second with no room, or on a stop request.
void TRegisterServer::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(FMaster, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      FSent += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return;
    // The driver is not reading and the line's buffer is full: wait a while for room.
    pollfd fds[2] = {{FMaster, POLLOUT, 0}, {FStopPipe[0], POLLIN, 0}};
    if (::poll(fds, 2, 1000) <= 0 || fds[1].revents != 0) return;
  }
}

void TRegisterServer::Serve() {
  // Simulated wire time ends on a timer; the default slack of 50 us would add to every wait.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::string buffer;
  for (;;) {
    pollfd fds[2] = {{FMaster, POLLIN, 0}, {FStopPipe[0], POLLIN, 0}};
    // With nothing pending, the poll waits forever; with a partial frame it waits 1 s, and a
    // timeout (n == 0) discards that frame.
    const int n = ::poll(fds, 2, buffer.empty() ? -1 : kPartialFrameLifetimeMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A stop is checked before any data, so pending input is left unread.
    if (fds[1].revents != 0) break;
    if (n == 0) {
      buffer.clear();
      continue;
    }
    if (fds[0].revents & POLLIN) {
      char chunk[4096];
      const ssize_t got = ::read(FMaster, chunk, sizeof chunk);
      if (got > 0) {
        buffer.append(chunk, static_cast<size_t>(got));
        std::lock_guard guard(FLock);
        FStatistics.Bytes += static_cast<uint64_t>(got);
      }
    } else if (fds[0].revents != 0) {
      // Hang-up without data cannot last while we hold the slave side; do not spin on it.
      if (!WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(10))) break;
      continue;
    }
    // Items are handled in arrival order; whatever stays in `buffer` waits for more bytes or for
    // the timeout.
    TLineInput input;
    while (TakeLineInput(buffer, input)) {
      if (input.IsFrame)
        HandleFrame(input.Frame);
      else
        HandleByte(input.Byte);
    }
  }
}

// LF counts as a paper feed and adds an empty tape line. Every byte other than LF and ENQ is
// ignored. ENQ marks the next frame as new even if it repeats the last one, and its ACK waits the
// wire time of two bytes, ENQ and ACK.
void TRegisterServer::HandleByte(char byte) {
  std::chrono::nanoseconds wire{0};
  {
    std::lock_guard guard(FLock);
    if (byte == kLF) {
      ++FStatistics.Feeds;
      if (FTape && !FTape->Append({""}))
        std::fprintf(stderr, "korund-emulator: %s\n", FTape->Error().c_str());
      return;
    }
    if (byte != kENQ) return;
    ++FStatistics.Enqs;
    FEnqSinceLastFrame = true;
    if (FFaults.Silent) return;
    if (FFaults.DropAcks > 0) {
      --FFaults.DropAcks;
      return;
    }
    wire = WireTime(2);
  }
  if (!WaitUntil(std::chrono::steady_clock::now() + wire)) return;
  Send(std::string(1, kACK));
}

void TRegisterServer::HandleFrame(const std::string& frame) {
  bool send = false;
  std::string reply;
  std::chrono::nanoseconds wait{0};
  bool cut = false;
  std::chrono::milliseconds resume{-1};
  {
    std::lock_guard guard(FLock);
    ++FStatistics.Frames;
    FCutNextReply = false;
    try {
      // An exception from `ReplyTo` is logged and nothing is sent for that frame.
      reply = ReplyTo(frame, send);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "korund-emulator: %s\n", e.what());
      send = false;
    }
    cut = FCutNextReply;
    resume = FFaults.CutResume;
    // An empty `DelayedCommand` delays every reply; otherwise it is compared with frame bytes 6
    // and 7. For example, "30" matches a frame whose bytes 6 and 7 are "30".
    const bool delayed = FFaults.DelayedCommand.empty() ||
                         (frame.size() >= 8 && frame.compare(6, 2, FFaults.DelayedCommand) == 0);
    wait = (delayed ? std::chrono::nanoseconds(FFaults.ReplyDelay) : std::chrono::nanoseconds(0)) +
           WireTime(frame.size() + reply.size());
  }
  if (!send) return;
  if (!WaitUntil(std::chrono::steady_clock::now() + wait)) return;
  if (!cut) {
    Send(reply);
    return;
  }
  // The line breaks in the middle of the reply; it may come back after a pause.
  const size_t half = reply.size() / 2;
  Send(reply.substr(0, half));
  if (resume.count() < 0) return;
  if (!WaitUntil(std::chrono::steady_clock::now() + resume)) return;
  Send(reply.substr(half));
}

// Runs under FLock.
std::string TRegisterServer::ReplyTo(const std::string& frame, bool& send) {
  // Silent mode and dropped requests set send to false. A NAK is not stored as the last frame, so
  // the driver's retransmission runs the command.
  send = false;
  if (FFaults.Silent) return {};
  if (FFaults.DropRequests > 0) {
    --FFaults.DropRequests;
    return {};
  }
  send = true;
  if (FFaults.NakTransmissions > 0) {
    --FFaults.NakTransmissions;
    return std::string(1, FFaults.NakByte);
  }

  // `FLastReply` holds the undamaged reply, so a replay gets damage only while a count remains.
  auto finish = [this](std::string bytes) {
    // Damage that keeps the checksum right: only the driver's identifier or echo check sees it.
    auto reframe = [&bytes](size_t at, std::string_view with) {
      // Treats byte 0 as STX and the last two bytes as the checksum, rebuilding both around the
      // edited text.
      std::string text = bytes.substr(1, bytes.size() - 3);
      text.replace(at, with.size(), with);
      bytes = std::string(1, kSTX) + text + FrameChecksum(text);
    };
    if (FFaults.WrongPacketIDs > 0 && bytes.size() >= 9) {
      --FFaults.WrongPacketIDs;
      // Text offset 0 is the packet identifier; offset 1 below starts the two-character command
      // echo.
      reframe(0, std::string(1, static_cast<char>(NextPacketID(static_cast<uint8_t>(bytes[1])))));
    }
    if (FFaults.WrongCommandEchoes > 0 && bytes.size() >= 9) {
      --FFaults.WrongCommandEchoes;
      reframe(1, bytes.compare(2, 2, "00") == 0 ? "01" : "00");
    }
    if (FFaults.CorruptChecksums > 0) {
      --FFaults.CorruptChecksums;
      // Flips the last byte between '0' and '1'; any other last byte becomes '0'.
      bytes.back() = bytes.back() == '0' ? '1' : '0';
    }
    if (FFaults.CutReplies > 0) {
      --FFaults.CutReplies;
      FCutNextReply = true;
    }
    return bytes;
  };

  TRequestFrame request;
  const TFrameStatus status = DecodeRequest(frame, request);
  if (status != fsOk) {
    // A damaged request is not run; the reply still echoes what identifier and command it
    // could carry, so the driver sees the register's own code 07.
    if (frame.size() < 11) {
      send = false;
      return {};
    }
    return finish(
        BuildReply(static_cast<uint8_t>(frame[5]), frame.substr(6, 2), recBadChecksum, {}));
  }

  // A retransmission (no ENQ since the last frame, the same bytes) gets the reply the command
  // already had: the command is never run twice.
  if (!FEnqSinceLastFrame && frame == FLastFrame) {
    ++FStatistics.Replays;
    return finish(FLastReply);
  }

  TRegisterReply result;
  // The password is checked first, so a wrong password wins over any forced error.
  if (request.Password != FRegister.State().Password) {
    result.Error = recWrongPassword;
  } else {
    bool forced = false;
    for (auto it = FFaults.ForcedErrors.begin(); it != FFaults.ForcedErrors.end(); ++it) {
      // Entries whose count is 0 are skipped. Times -1 is never decremented, and the loop breaks
      // right after `erase`, so the erased iterator is never used.
      if (it->Command != request.Command || it->Times == 0) continue;
      result.Error = it->Code;
      if (it->Code == recBadState) FRegister.SetExtendedError(it->Extended);
      if (it->Times > 0 && --it->Times == 0) FFaults.ForcedErrors.erase(it);
      forced = true;
      break;
    }
    if (!forced) {
      std::vector<std::string> fields;
      fields.reserve(request.Fields.size());
      for (const std::string& f : request.Fields) fields.push_back(Cp866ToUtf8(f));
      // State changes are tracked only with a store. The copy taken before the command lets a
      // failed save undo it.
      const bool mutates = FStore && TVirtualRegister::Mutates(request.Command);
      std::optional<TRegisterState> before;
      if (mutates) before = FRegister.State();
      result = FRegister.Execute(request.Command, fields);
      ++FStatistics.Executed;
      std::vector<std::string> lines = FRegister.TakePrintedLines();
      // On a failed save the state is rolled back, the reply becomes code 0x20 and nothing reaches
      // the tape.
      if (result.Error == recOk && mutates && !SaveState()) {
        // What cannot be kept did not happen: the register reports a fault of its own.
        FRegister.SetState(std::move(*before));
        result = {0x20, {}};
        lines.clear();
      }
      if (FTape && !FTape->Append(lines))
        std::fprintf(stderr, "korund-emulator: %s\n", FTape->Error().c_str());
      // The edit applies only to commands that ran, never to forced errors or wrong passwords.
      if (FFaults.EditReply) FFaults.EditReply(request.Command, result);
    }
  }

  TFields wire;
  wire.reserve(result.Fields.size());
  for (const std::string& f : result.Fields) wire.push_back(Utf8ToCp866(f));
  const std::string bytes = BuildReply(request.PacketID, request.Command, result.Error, wire);
  // The undamaged reply is kept for replays, and clearing the ENQ flag lets an identical next
  // frame count as a retransmission.
  FLastFrame = frame;
  FLastReply = bytes;
  FEnqSinceLastFrame = false;
  return finish(bytes);
}

}  // namespace korund
