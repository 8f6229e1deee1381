/*
 * Runs the service program as a child process for the tests and gives them an HTTP client to it.
 * Start forks and execs the program with its listen and journal options first, reads its standard
 * output through a pipe up to the first line, and counts the start as good only when that line
 * announces an http address; otherwise it reaps the child and keeps its exit code. Kill signals,
 * waits, reaps and drops the client, so Client, Call and Get work only between a good Start and
 * the next Kill. ServeFixture gives each test a fresh temporary folder, a virtual register and one
 * such process.
 */
#include "serve_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace korund::test {

// Binding with port zero lets the system choose a free loopback port, which getsockname reads
// back; the socket is closed before the number is returned.
int FreeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

TServeProcess::TServeProcess(std::filesystem::path folder) : FFolder(std::move(folder)) {}

TServeProcess::~TServeProcess() {
  if (FPid > 0) Kill(SIGTERM);
}

// Each Start picks a new port, so Port() and the client change across restarts while the folder
// and journal stay.
bool TServeProcess::Start(const std::vector<std::string>& args, const std::string& listenHost) {
  FPort = FreeLoopbackPort();
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  // The listen and journal options come first, the caller's arguments after them.
  std::vector<std::string> argv = {KORUND_PROGRAM, "serve",
                                   "--listen",     listenHost + ":" + std::to_string(FPort),
                                   "--journal",    Journal().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string data = (FFolder / "data").string();
  const std::string config = (FFolder / "config").string();
  FPid = fork();
  if (FPid == 0) {
    // A test that aborts must not leave the service running: it would hold the test's output
    // open and keep the test runner waiting for it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended before prctl ran, the child is already reparented and the death signal
    // would never come, so it exits at once.
    if (getppid() == 1) _exit(127);
    // A write past a file size limit fails with an error instead of killing the service (the
    // journal tests limit it to make the journal's writes fail).
    signal(SIGXFSZ, SIG_IGN);
    // Standard output goes to the pipe, where the parent reads the service's first line.
    dup2(pipeFds[1], STDOUT_FILENO);
    if (FCaptureErrors) {
      const int errors =
          open((FFolder / "serve-errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(errors, STDERR_FILENO);
    }
    close(pipeFds[0]);
    // Data and config folders point inside the test's folder, so the service reads and writes
    // nothing of the user running the tests.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::vector<char*> v;
    for (auto& a : argv) v.push_back(a.data());
    v.push_back(nullptr);
    execv(v[0], v.data());
    // Reached only when execv fails; the pipe then closes, the parent reads no address line and
    // records 127 as the exit code.
    _exit(127);
  }
  // The parent closes its write end so that the read loop sees end of file when the child exits
  // without printing a line.
  close(pipeFds[1]);
  std::string line;
  char c;
  while (read(pipeFds[0], &c, 1) == 1 && c != '\n') line += c;
  close(pipeFds[0]);
  // Any first line without the address prefix, an empty one at end of file included, counts as a
  // failed start; waitpid then blocks until the child has ended.
  if (line.find("korund serve: http://") == std::string::npos) {
    int status = 0;
    waitpid(FPid, &status, 0);
    FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    FPid = -1;
    return false;
  }
  FClient = std::make_unique<httplib::Client>("127.0.0.1", FPort);
  FClient->set_read_timeout(120, 0);
  return true;
}

std::string TServeProcess::ErrorText() const {
  std::ifstream file(FFolder / "serve-errors.txt");
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void TServeProcess::Kill(int signal) {
  // Does nothing when no process runs, so a second Kill, or the destructor after a failed Start,
  // sends no signal.
  if (FPid <= 0) return;
  kill(FPid, signal);
  // A service that does not end on its signal fails the test instead of hanging it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  pid_t ended = 0;
  // WNOHANG returns 0 while the child runs, so the loop polls every 10 ms until it ends or 20
  // seconds pass.
  while ((ended = waitpid(FPid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ended == 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, &status, 0);
    FExitCode = kDidNotEnd;
  } else {
    FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  FPid = -1;
  // The client goes with the process; Client(), Call and Get must not be used again before the
  // next good Start.
  FClient.reset();
}

httplib::Result TServeProcess::Call(const std::string& device, const std::string& method,
                                    const nlohmann::json& in, const std::string& key,
                                    const std::string& prefer) {
  httplib::Headers headers;
  if (!key.empty()) headers.emplace("Idempotency-Key", key);
  if (!prefer.empty()) headers.emplace("Prefer", prefer);
  // The body always has both method and in; the headers go out only when their strings are
  // nonempty.
  const nlohmann::json body = {{"method", method}, {"in", in}};
  return FClient->Post(("/v1/devices/" + device + "/calls").c_str(), headers, body.dump(),
                       "application/json");
}

httplib::Result TServeProcess::Get(const std::string& path) {
  return FClient->Get(path.c_str());
}

void ServeFixture::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korund-serve-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so pattern becomes the created folder's path.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  FFolder = pattern;
  FRegister = std::make_unique<TTestRegister>();
  FServe = std::make_unique<TServeProcess>(FFolder);
}

void ServeFixture::TearDown() {
  // The service stops first, its destructor sending SIGTERM and waiting, before the register it
  // talks to goes and the folder with its journal is removed.
  FServe.reset();
  FRegister.reset();
  std::filesystem::remove_all(FFolder);
}

std::vector<std::string> ServeFixture::RegisterArgs() const {
  return {"--port", std::to_string(FRegister->PortNumber())};
}

std::filesystem::path ServeFixture::TokenFile(const std::string& token) const {
  const std::filesystem::path file = FFolder / "token";
  // Each call rewrites the same file with the token and a newline, then sets mode 0600.
  std::ofstream(file) << token << "\n";
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return file;
}

nlohmann::json Body(const httplib::Result& result) {
  if (!result || result->body.empty()) return nullptr;
  // With exceptions off, text that is not JSON yields a discarded value instead of throwing.
  return nlohmann::json::parse(result->body, nullptr, false);
}

nlohmann::json SaleReceipt(const std::string& item, int kind) {
  // Only the item name and kind vary; the name is placed between quotes without escaping.
  return nlohmann::json::parse(
      R"([
    {"rows": [[")" +
      item + R"(", null, "", 1, {"currency": "45.50"}, 2, "", {"currency": "0"},
               {"currency": "91"}, {"currency": "91"}, 1]]},
    {"rows": [[0, {"currency": "91"}, "", "Наличные"]]},
    [)" +
      std::to_string(kind) +
      R"(, true, 0, {"currency": "0"}, {"currency": "0"}, "", "", "", 0, 0, 0, null, "Кассир"]])");
}

}  // namespace korund::test
