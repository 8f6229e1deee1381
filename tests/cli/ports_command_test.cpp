// `korund ports` with its two subcommands, as the command line reaches them: the listing shows
// each COM link beside its device and the USB adapters' stable names with the COM names that
// use them; a refusal exits with 2 and says why.
#include "cli/ports_command.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scoped_env.h"

namespace korund::test {
namespace {

namespace fs = std::filesystem;

// What one in-process run of the command leaves behind: its exit code and the text written to each
// stream.
struct TOutcome {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

// Builds the command on a fresh CLI::App each time, so no parsed option carries over between runs.
// "korund" is put first as argv[0].
TOutcome RunKorund(std::vector<std::string> args) {
  CLI::App app;
  TPortsCommand ports(app);
  args.insert(args.begin(), "korund");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  app.parse(static_cast<int>(argv.size()), argv.data());
  TOutcome outcome;
  char* outText = nullptr;
  char* errText = nullptr;
  size_t outSize = 0, errSize = 0;
  // Both streams write to memory. The buffers and sizes can be read only after fclose, which
  // flushes them.
  std::FILE* out = open_memstream(&outText, &outSize);
  std::FILE* err = open_memstream(&errText, &errSize);
  outcome.ExitCode = ports.Run(out, err);
  std::fclose(out);
  std::fclose(err);
  outcome.Out.assign(outText, outSize);
  outcome.Err.assign(errText, errSize);
  // open_memstream allocates its buffers with malloc, so free releases them.
  std::free(outText);
  std::free(errText);
  return outcome;
}

TEST(PortsCommand, LinkListAndUnlinkThroughTheCommandLine) {
  std::string pattern = (fs::temp_directory_path() / "korund-ports-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  const fs::path byId = root / "by-id";
  fs::create_directories(byId);
  const fs::path stable = byId / "usb-Maker_Adapter_42-if00-port0";
  // The stable name is a symlink to /dev/null, a character device, so linking a port to it is
  // accepted.
  fs::create_symlink("/dev/null", stable);
  // Both variables point into the temporary folder, so the links and the by-id listing stay inside
  // it.
  TScopedEnv env(
      {{"KORUND_DEVICES", (root / "devices").string()}, {"KORUND_SERIAL_BY_ID", byId.string()}});

  TOutcome linked = RunKorund({"ports", "link", "4", stable.string()});
  EXPECT_EQ(linked.ExitCode, 0) << linked.Err;
  EXPECT_EQ(linked.Out, "COM4     " + stable.string() + "\n");

  const TOutcome listed = RunKorund({"ports"});
  EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
  EXPECT_NE(listed.Out.find("COM4     " + stable.string() + " (/dev/null)\n"), std::string::npos)
      << listed.Out;
  EXPECT_NE(
      listed.Out.find(byId.string() + ":\n  usb-Maker_Adapter_42-if00-port0 -> /dev/null COM4\n"),
      std::string::npos)
      << listed.Out;

  // A directory is not a character device, so this link is refused with exit code 2.
  const TOutcome refused = RunKorund({"ports", "link", "5", (root / "devices").string()});
  EXPECT_EQ(refused.ExitCode, 2);
  EXPECT_NE(refused.Err.find("не является символьным устройством"), std::string::npos)
      << refused.Err;

  EXPECT_EQ(RunKorund({"ports", "unlink", "4"}).ExitCode, 0);
  // symlink_status looks at the link itself; exists alone would follow the link to its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "devices" / "COM4")));
  // A second unlink of the same port finds no link and is refused.
  EXPECT_EQ(RunKorund({"ports", "unlink", "4"}).ExitCode, 2);
  fs::remove_all(root);
}

}  // namespace
}  // namespace korund::test
