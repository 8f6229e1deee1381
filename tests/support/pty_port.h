// Test helper: a pseudo-terminal registered as a COM port in a temporary device-name folder.
//
// The test holds the master; the slave is the port that `TComm` opens as COM<number>.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace korund::testing {

// The constructor makes a pseudo-terminal, links its slave as COM<number> in a fresh temporary
// folder and points KORUND_DEVICES at that folder. The destructor closes the master, restores or
// unsets the variable and removes the folder.
class TPtyPort {
 public:
  explicit TPtyPort(int portNumber = 7) : FPortNumber(portNumber) {
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
    FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0)
      throw std::runtime_error("no pseudo-terminal");
    FSlavePath = ptsname(FMaster);
    // mkdtemp rewrites the XXXXXX in place, so the name must be a writable array.
    char dir[] = "/tmp/korund-devices-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("no temporary folder");
    FFolder = dir;
    std::filesystem::create_symlink(FSlavePath, FFolder / ("COM" + std::to_string(portNumber)));
    // The old value is kept so the destructor can restore it.
    const char* previous = getenv("KORUND_DEVICES");
    FHadPrevious = previous != nullptr;
    if (previous) FPrevious = previous;
    setenv("KORUND_DEVICES", FFolder.c_str(), 1);
  }
  ~TPtyPort() {
    if (FMaster >= 0) close(FMaster);
    if (FHadPrevious)
      setenv("KORUND_DEVICES", FPrevious.c_str(), 1);
    else
      unsetenv("KORUND_DEVICES");
    std::error_code ec;
    // This overload reports errors through ec, so the destructor does not throw.
    std::filesystem::remove_all(FFolder, ec);
  }
  TPtyPort(const TPtyPort&) = delete;
  TPtyPort& operator=(const TPtyPort&) = delete;

  int PortNumber() const { return FPortNumber; }
  int Master() const { return FMaster; }
  const std::string& SlavePath() const { return FSlavePath; }
  const std::filesystem::path& Folder() const { return FFolder; }

  void Write(const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      // write may accept only part of the bytes, so the loop resumes from `done`; a zero or
      // negative return throws.
      const ssize_t n = write(FMaster, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("pty write failed");
      done += static_cast<size_t>(n);
    }
  }

  // Reads until `count` bytes came or `timeoutMs` passed without any byte.
  std::string Read(size_t count, int timeoutMs = 2000) const {
    std::string out;
    while (out.size() < count) {
      pollfd p{FMaster, POLLIN, 0};
      // The timeout applies to each wait rather than the whole read; a timeout or poll error
      // returns what has come so far.
      if (poll(&p, 1, timeoutMs) <= 0) break;
      char buffer[512];
      // Each read is capped by the buffer size and by the bytes still wanted.
      const ssize_t n = read(FMaster, buffer, std::min(sizeof buffer, count - out.size()));
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int FPortNumber;
  int FMaster = -1;
  std::string FSlavePath;
  std::filesystem::path FFolder;
  bool FHadPrevious = false;
  std::string FPrevious;
};

}  // namespace korund::testing
