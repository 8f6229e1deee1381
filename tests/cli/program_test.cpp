// The `korund` program as an integrator runs it: the virtual register in one process, calls in
// another, results as JSON lines.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs a program to its end with the environment given on top of ours; returns exit code and
// standard output. The standard error goes to `errFd`, or nowhere when it is -1.
struct TRun {
  int ExitCode = -1;
  std::string Out;
};

TRun RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                int errFd = -1) {
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(errFd >= 0 ? errFd : open("/dev/null", O_WRONLY), STDERR_FILENO);
    close(pipeFds[0]);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  TRun run;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) run.Out.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korund-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FFolder = pattern;
    FEnv = {"KORUND_DEVICES=" + (FFolder / "devices").string(),
            "XDG_CONFIG_HOME=" + (FFolder / "config").string(),
            "XDG_DATA_HOME=" + (FFolder / "data").string()};
  }
  void TearDown() override {
    if (FEmulator > 0) {
      kill(FEmulator, SIGTERM);
      waitpid(FEmulator, nullptr, 0);
    }
    fs::remove_all(FFolder);
  }
  // Starts `korund emulator` and reads its first line, which it prints once it serves;
  // returns the COM number it names.
  int StartEmulator(const char* replyDelayMs = "0") {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    FEmulator = fork();
    if (FEmulator == 0) {
      dup2(pipeFds[1], STDOUT_FILENO);
      close(pipeFds[0]);
      for (const auto& e : FEnv) putenv(const_cast<char*>(e.c_str()));
      execl(KORUND_PROGRAM, KORUND_PROGRAM, "emulator", "--data", (FFolder / "register").c_str(),
            "--reply-delay", replyDelayMs, nullptr);
      _exit(127);
    }
    close(pipeFds[1]);
    std::string line;
    char c;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') line += c;
    close(pipeFds[0]);  // the emulator's later lines go nowhere; it does not need them read
    const size_t com = line.find("COM");
    return com == std::string::npos ? 0 : std::atoi(line.c_str() + com + 3);
  }
  TRun Korund(std::vector<std::string> args, int errFd = -1) {
    args.insert(args.begin(), KORUND_PROGRAM);
    return RunProgram(args, FEnv, errFd);
  }
  fs::path FFolder;
  std::vector<std::string> FEnv;
  pid_t FEmulator = -1;
};

TEST_F(ProgramTest, ACallPrintsAReceiptOnTheEmulatorAndAnswersItsNumbers) {
  const std::string port = std::to_string(StartEmulator());
  ASSERT_NE(port, "0");
  const TRun day = Korund({"call", "OpenDay", R"(["1", "Кассир"])", "--port", port});
  ASSERT_EQ(day.ExitCode, 0) << day.Out;
  const std::string receipt = R"([
    {"rows": [["Хлеб", null, "", 1, {"currency": "45.50"}, 2, "", {"currency": "0"},
               {"currency": "91"}, {"currency": "91"}, 1]]},
    {"rows": [[0, {"currency": "100"}, "", "Наличные"]]},
    [0, true, 0, {"currency": "0"}, {"currency": "0"}, "", "", "", 0, 0, 0, null, "Кассир"]])";
  const TRun sale = Korund({"call", "PrintReceipt", receipt, "--port", port});
  ASSERT_EQ(sale.ExitCode, 0) << sale.Out;
  const json line = json::parse(sale.Out);
  EXPECT_EQ(line["result"], true);
  ASSERT_EQ(line["out"].size(), 4u);
  EXPECT_EQ(line["out"][0], 1);               // shift
  EXPECT_EQ(line["out"][1], line["out"][2]);  // receipt and document number
  EXPECT_TRUE(line["out"][3].contains("date"));
  std::ifstream tape(FFolder / "register" / "tape.txt");
  std::stringstream text;
  text << tape.rdbuf();
  EXPECT_NE(text.str().find("Хлеб"), std::string::npos);
}

TEST_F(ProgramTest, WrongInDataIsRefusedWithoutTouchingTheRegister) {
  const std::string port = std::to_string(StartEmulator());
  const TRun wrong = Korund({"call", "Encash", R"(["много", 5])", "--port", port});
  EXPECT_NE(wrong.ExitCode, 0);
  const json line = json::parse(wrong.Out);
  EXPECT_EQ(line["out"], json::parse(R"([1004, "Ошибка входных параметров команды"])"));
  // Nothing reached the register: its state file still shows no session of any kind.
  std::ifstream tape(FFolder / "register" / "tape.txt");
  EXPECT_TRUE(!tape || tape.peek() == std::ifstream::traits_type::eof());

  const TRun malformed = Korund({"call", "PrintText", "[1, 2", "--port", port});
  EXPECT_EQ(malformed.ExitCode, 2);
}

TEST_F(ProgramTest, ARunScriptStopsAtTheFirstFailure) {
  const std::string port = std::to_string(StartEmulator());
  const fs::path script = FFolder / "script.json";
  std::ofstream(script) << R"([
    {"method": "OpenDay", "in": ["1", "Кассир"]},
    {"method": "OpenDay", "in": ["1", "Кассир"]},
    {"method": "PrintXReport", "in": [null, "Кассир"]}])";
  const TRun run = Korund({"run", script.string(), "--port", port});
  EXPECT_EQ(run.ExitCode, 1);
  std::stringstream lines(run.Out);
  std::vector<json> results;
  std::string l;
  while (std::getline(lines, l)) results.push_back(json::parse(l));
  ASSERT_EQ(results.size(), 3u);  // Enable, OpenDay, the refused second OpenDay
  EXPECT_EQ(results[2]["description"], "Смена открыта");
}

// A register slow to answer: on a terminal the wait shows as one line that counts the seconds and
// is erased before the result; with the standard error in a pipe or a file, not a byte of it.
TEST_F(ProgramTest, ALongWaitShowsOnATerminalOnly) {
  const std::string port = std::to_string(StartEmulator("700"));  // a call takes over 2 s
  ASSERT_NE(port, "0");
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  grantpt(master);
  unlockpt(master);
  const int terminal = open(ptsname(master), O_WRONLY | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const TRun shown = Korund({"call", "GetDateTime", "--port", port}, terminal);
  close(terminal);
  std::string screen;
  char buffer[1024];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, n);
  close(master);
  EXPECT_EQ(shown.ExitCode, 0);
  EXPECT_EQ(json::parse(shown.Out)["result"], true);  // the result itself is untouched
  EXPECT_NE(screen.find("\r\033[KGetDateTime: ждём ответа кассы… 2 с"), std::string::npos)
      << screen;
  EXPECT_EQ(screen.substr(screen.size() - 4), "\r\033[K") << "erased when the answer came";

  const fs::path log = FFolder / "stderr.txt";
  const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const TRun quiet = Korund({"call", "GetDateTime", "--port", port}, file);
  close(file);
  EXPECT_EQ(quiet.ExitCode, 0);
  std::ifstream written(log);
  std::stringstream text;
  text << written.rdbuf();
  EXPECT_EQ(text.str(), "");
}

}  // namespace
