// Who can reach the debug log: the shared machine folder against a user's own folder, and
// files planted in the log's place. The two-user cases drop to the user nobody in a child.
#include "core/debug_log.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/exception.h"

namespace korund {
namespace {
namespace fs = std::filesystem;

struct TUser {
  // 65534 is kept when the password database has no entry for nobody.
  uid_t Uid = 65534;
  gid_t Gid = 65534;
};

TUser Nobody() {
  TUser user;
  if (const passwd* entry = getpwnam("nobody")) {
    user.Uid = entry->pw_uid;
    user.Gid = entry->pw_gid;
  }
  return user;
}

// Runs the check in a child process as another user: 0 when it held, 1 when it did not, 2
// when it threw, 3 when the child could not become that user.
int RunAs(const TUser& user, const std::function<bool()>& check) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Supplementary groups and the group are dropped before the user, since after setresuid to an
    // unprivileged user the group calls would be refused.
    if (setgroups(0, nullptr) != 0 || setresgid(user.Gid, user.Gid, user.Gid) != 0 ||
        setresuid(user.Uid, user.Uid, user.Uid) != 0)
      _exit(3);
    int code = 1;
    try {
      code = check() ? 0 : 1;
    } catch (const std::exception&) {
      code = 2;
    }
    // _exit keeps the child from running the parent's test cleanup and exit handlers.
    _exit(code);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  // -1 covers a failed fork or wait and a child ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  // lstat reports a link's own mode rather than its target's; 07777 keeps permission bits with
  // setuid, setgid and sticky, and a missing path gives 0.
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(DebugLogBannerTest, MasksTheConnectionPassword) {
  const struct {
    const char* Id;
    const char* Value;
    const char* Shown;
  } cases[] = {
      {"ConnectionPwd", "ZQXW", "****"},
      {"connectionpwd", "AB12", "****"},
      {"ConnectionPwd", "", ""},
      {"PortNumber", "1", "1"},
  };
  // Any letter case of ConnectionPwd shows four stars whatever its length, an empty password stays
  // empty, and other settings show as given.
  for (const auto& c : cases) EXPECT_EQ(DebugLogSettingText(c.Id, c.Value), c.Shown) << c.Id;
}

class DebugLogAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = fs::temp_directory_path() /
              ("korund-logaccess-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FFolder);
    fs::create_directories(FFolder);
    fs::permissions(FFolder, fs::perms(0755));  // the other user must reach what lies below
    // The shared folder lies below the test folder and is left for the log code to create.
    setenv("KORUND_COMMON_APPDATA", (FFolder / "common").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KORUND_COMMON_APPDATA");
    fs::remove_all(FFolder);
  }
  // Skips unless the test can act as the user nobody in the test's folder.
  void RequireSecondUser() {
    // Changing users needs root, so the test is skipped otherwise.
    if (geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
    // The probe runs as nobody because the temporary folder may sit below a folder that user
    // cannot enter.
    if (RunAs(Nobody(), [&] { return access(FFolder.c_str(), X_OK) == 0; }) != 0)
      GTEST_SKIP() << "the user nobody cannot reach " << FFolder;
  }
  // A folder of the user's own, owned by that user.
  fs::path HomeOf(const TUser& user, const std::string& name) {
    const fs::path home = FFolder / name;
    fs::create_directories(home);
    EXPECT_EQ(chown(home.c_str(), user.Uid, user.Gid), 0);
    fs::permissions(home, fs::perms(0700));
    return home;
  }
  fs::path FFolder;
};

TEST_F(DebugLogAccessTest, TheNextUserAppendsToAFileTheFirstMadeInTheSharedFolder) {
  RequireSecondUser();
  // With umask 022 the bits checked below cannot come from the umask, so the log code sets 01777
  // and the write bits for all on the file itself.
  const mode_t umaskBefore = umask(022);
  const std::string folder = GetDefaultLogFolder();
  const std::string file = DebugLogFileName(folder, EncodeDate(2026, 12, 12));
  AppendLogLine(file, "first user");
  umask(umaskBefore);
  EXPECT_EQ(ModeOf(folder), 01777u);
  EXPECT_EQ(ModeOf(file) & 0666, 0666u) << "the file must be appendable by every user";
  EXPECT_EQ(RunAs(Nobody(),
                  [&] {
                    AppendLogLine(file, "next user");
                    return true;
                  }),
            0);
  EXPECT_EQ(Content(file), "first user\r\nnext user\r\n");
}

TEST_F(DebugLogAccessTest, AUsersOwnLogFolderIsPrivateToThatUser) {
  RequireSecondUser();
  const TUser nobody = Nobody();
  // Without the common folder the log goes under XDG_DATA_HOME, which each case points at its own
  // home.
  unsetenv("KORUND_COMMON_APPDATA");  // /var/lib is not writable for nobody: the own folder
  struct Case {
    const char* what;
    std::function<void(const fs::path& home)> plant;
    bool refused;
  } cases[] = {
      {"made anew", [](const fs::path&) {}, false},
      {"left open by an earlier version",
       [&](const fs::path& home) {
         fs::create_directory(home / "libkorund");
         EXPECT_EQ(chown((home / "libkorund").c_str(), nobody.Uid, nobody.Gid), 0);
         fs::permissions(home / "libkorund", fs::perms(01777));
       },
       false},
      {"planted by another user",
       [](const fs::path& home) {
         fs::create_directory(home / "libkorund");
         fs::permissions(home / "libkorund", fs::perms(01777));
       },
       true},
      {"a link to another folder",
       [&](const fs::path& home) { fs::create_directory_symlink(FFolder, home / "libkorund"); },
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path home = HomeOf(nobody, "home" + std::to_string(n++));
    c.plant(home);
    const int result = RunAs(nobody, [&] {
      setenv("XDG_DATA_HOME", home.c_str(), 1);
      const std::string folder = GetDefaultLogFolder();
      AppendLogLine(DebugLogFileName(folder, EncodeDate(2026, 12, 12)), "line");
      struct stat st {};
      // The log folder must lie under the user's home, be mode 0700 and be owned by that user.
      return folder.rfind(home.string(), 0) == 0 && lstat(folder.c_str(), &st) == 0 &&
             (st.st_mode & 07777) == 0700 && st.st_uid == geteuid();
    });
    EXPECT_EQ(result, c.refused ? 2 : 0) << c.what;
  }
}

TEST_F(DebugLogAccessTest, WithNoFolderOfItsOwnTheLogGoesToAPrivateTemporaryFolder) {
  RequireSecondUser();
  const TUser nobody = Nobody();
  unsetenv("KORUND_COMMON_APPDATA");
  const fs::path temp = FFolder / "tmp";
  fs::create_directories(temp);
  fs::permissions(temp, fs::perms(01777));
  // The fallback folder is named korund- and the user's uid under TMPDIR.
  const fs::path root = temp / ("korund-" + std::to_string(nobody.Uid));
  const struct {
    const char* What;
    bool PlantFirst;  // another user made the user's folder first
  } cases[] = {{"made anew", false}, {"made first by another user", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(root);
    if (c.PlantFirst) {
      fs::create_directory(root);
      // A 0777 folder made by root in the user's place must be refused rather than used.
      fs::permissions(root, fs::perms(0777));
    }
    const int result = RunAs(nobody, [&] {
      // With no HOME, no XDG_DATA_HOME and no common folder, the log falls back under TMPDIR.
      unsetenv("HOME");
      unsetenv("XDG_DATA_HOME");
      setenv("TMPDIR", temp.c_str(), 1);
      const std::string folder = GetDefaultLogFolder();
      AppendLogLine(DebugLogFileName(folder, EncodeDate(2026, 12, 12)), "line");
      struct stat st {};
      return folder.rfind(root.string() + "/", 0) == 0 && lstat(root.c_str(), &st) == 0 &&
             (st.st_mode & 07777) == 0700 && st.st_uid == geteuid();
    });
    EXPECT_EQ(result, c.PlantFirst ? 2 : 0);
  }
}

TEST_F(DebugLogAccessTest, APlantedFileInTheLogsPlaceIsNeverWritten) {
  // This test needs no second user: it runs as the current user in the shared folder.
  const std::string folder = GetDefaultLogFolder();
  const std::string file = DebugLogFileName(folder, EncodeDate(2026, 12, 12));
  const fs::path victim = FFolder / "victim";
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"symbolic link", [&] { fs::create_symlink(victim, file); }},
      {"second name of another file", [&] { fs::create_hard_link(victim, file); }},
      {"named pipe", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0666), 0); }},
      {"folder", [&] { fs::create_directory(file); }},
  };
  for (const Case& c : cases) {
    { std::ofstream(victim) << "untouched"; }
    c.plant();
    // A link, a second hard link, a pipe and a folder must all make the append throw, leaving the
    // victim untouched.
    EXPECT_THROW(AppendLogLine(file, "line"), Exception) << c.what;
    EXPECT_EQ(Content(victim), "untouched") << c.what;
    // remove_all clears a folder as well as a file, so the next case starts with nothing in the
    // log's place.
    fs::remove_all(file);
  }
}

}  // namespace
}  // namespace korund
