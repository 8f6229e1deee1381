// korund-emulator as its own process: it says which COM number and device it serves, stops on
// SIGTERM, and keeps its state across a restart.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/clock.h"
#include "emulator/raw_line.h"

namespace korund {
namespace {

// The program, started with its output on a pipe; the first line it prints is the readiness
// signal.
class TProgram {
 public:
  // The child points its stdout at the pipe and runs the emulator with data, devices and
  // ready-file paths under `folder` plus `extra`, exiting with 127 if the program cannot be
  // started. The parent then blocks on the first line, so construction waits until the program is
  // ready or has exited.
  TProgram(const std::filesystem::path& folder, const std::vector<std::string>& extra = {}) {
    int out[2];
    if (::pipe(out) != 0) throw Exception("pipe");
    std::vector<std::string> args = {
        KORUND_EMULATOR_PROGRAM,       "--data",       (folder / "data").string(), "--devices",
        (folder / "devices").string(), "--ready-file", (folder / "ready").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    FPid = ::fork();
    if (FPid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv;
      // `a.data()` on a non-const string gives the writable `char*` that execv takes; `args`
      // outlives `argv` until execv.
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent's copy of the write end is closed before reading, otherwise fgets would never see
    // end of file when the child exits without printing, as it does on a damaged state file.
    FOut = ::fdopen(out[0], "r");
    char line[512] = {};
    // At most 511 bytes of the first line are kept; a longer line would be cut.
    if (std::fgets(line, sizeof line, FOut) != nullptr) FFirstLine = line;
  }
  // A program still running when the object goes away, for example after a failed assertion, is
  // terminated and reaped.
  ~TProgram() {
    if (FPid > 0) Terminate();
    if (FOut != nullptr) std::fclose(FOut);
  }
  // SIGTERM, then a blocking wait. The result is the exit code when the program exited normally
  // and -1 when a signal ended it. FPid is reset so the destructor does not signal again.
  int Terminate() {
    ::kill(FPid, SIGTERM);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& FirstLine() const { return FFirstLine; }
  // The device from "... COMn -> /dev/pts/X".
  std::string Device() const {
    // For "COM7 -> /dev/pts/3\n" this yields "/dev/pts/3". A line without a newline is taken to
    // its end, because the huge unsigned length from `npos` makes substr stop at the end. A line
    // without "-> " yields an empty string.
    const size_t arrow = FFirstLine.find("-> ");
    return arrow == std::string::npos
               ? std::string()
               : FFirstLine.substr(arrow + 3, FFirstLine.find('\n') - arrow - 3);
  }

 private:
  pid_t FPid = -1;
  FILE* FOut = nullptr;
  std::string FFirstLine;
};

class ProgramTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed; if it
  // fails the test stops there.
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "korund-program-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    FFolder = pattern;
  }
  // Removing the folder also removes the state, the tape and any device links a test left behind.
  void TearDown() override { std::filesystem::remove_all(FFolder); }
  std::filesystem::path FFolder;
};

TEST_F(ProgramTest, ServesAPublishedPortAndKeepsItsStateAcrossARestart) {
  {
    // The inner scope ends this program before the second one starts on the same folder.
    TProgram program(FFolder, {"--port", "7"});
    EXPECT_THAT(program.FirstLine(), ::testing::HasSubstr("COM7 -> /dev/pts/"));
    // The published link devices/COM7 and the ready file both name the same pseudo-terminal that
    // the first printed line announces.
    EXPECT_EQ(std::filesystem::read_symlink(FFolder / "devices" / "COM7"), program.Device());
    std::ifstream ready(FFolder / "ready");
    std::string readyLine;
    std::getline(ready, readyLine);
    EXPECT_EQ(readyLine, "COM7 " + program.Device());

    TRawLine line(program.Device());
    // Starting a session with the host's current date and time lets "23" succeed with the
    // cashier's name sent in CP866.
    line.Exchange("10", {DateToField(Clock().Now()), TimeToField(Clock().Now())});
    EXPECT_EQ(line.Exchange("23", {Utf8ToCp866("Кассир")}).ErrorText, "00");
    // A clean SIGTERM exits with 0 and takes the COM7 link away.
    EXPECT_EQ(program.Terminate(), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(FFolder / "devices" / "COM7"));
  }
  // Without --port the restarted program takes COM1, but it reads the same state: counter 1 is "1"
  // and the status reads "4", as in the server's restart test, and the tape file still holds the
  // shift report printed by the first run.
  TProgram program(FFolder);
  EXPECT_THAT(program.FirstLine(), ::testing::HasSubstr("COM1 -> /dev/pts/"));
  TRawLine line(program.Device());
  EXPECT_EQ(line.Exchange("01", {"1"}).Fields.at(1), "1");
  EXPECT_EQ(line.Exchange("00").Fields.at(1), "4");
  std::ifstream tape(FFolder / "data" / "tape.txt");
  std::stringstream text;
  text << tape.rdbuf();
  EXPECT_THAT(text.str(), ::testing::HasSubstr("ОТЧЁТ ОБ ОТКРЫТИИ СМЕНЫ"));
}

// With an empty storage the count starts at 0, and the document made by opening the shift counts
// only once the 300 ms storage delay has passed.
TEST_F(ProgramTest, ANewRegisterWithAnEmptyStorageCountsADocumentAfterTheStoragesDelay) {
  TProgram program(FFolder, {"--empty-storage", "--storage-delay-ms", "300"});
  TRawLine line(program.Device());
  EXPECT_EQ(line.Exchange("78", {"3", "0", "0"}).Fields.at(1), "0");
  line.Exchange("10", {DateToField(Clock().Now()), TimeToField(Clock().Now())});
  const auto opened = std::chrono::steady_clock::now();
  ASSERT_EQ(line.Exchange("23", {Utf8ToCp866("Кассир")}).ErrorText, "00");
  const std::string soon = line.Exchange("78", {"3", "0", "0"}).Fields.at(1);
  // "Still 0" is checked only when the answer came within 250 ms, because on a slow machine the
  // 300 ms delay may already be over. The 350 ms sleep that follows puts the last read well past
  // 300 ms after the shift opened.
  if (std::chrono::steady_clock::now() - opened < 250ms) {
    EXPECT_EQ(soon, "0");
  }
  std::this_thread::sleep_for(350ms);
  EXPECT_EQ(line.Exchange("78", {"3", "0", "0"}).Fields.at(1), "1");
}

TEST_F(ProgramTest, RefusesADamagedStateFileInsteadOfStartingAfresh) {
  std::filesystem::create_directories(FFolder / "data");
  std::ofstream(FFolder / "data" / "state.json") << "not json";
  TProgram program(FFolder);
  // A state file that is not JSON makes the program exit with 1 before printing any ready line,
  // and it leaves the file as it was.
  EXPECT_EQ(program.FirstLine(), "");
  EXPECT_EQ(program.Terminate(), 1);
  std::ifstream state(FFolder / "data" / "state.json");
  std::string kept;
  std::getline(state, kept);
  EXPECT_EQ(kept, "not json");
}

}  // namespace
}  // namespace korund
