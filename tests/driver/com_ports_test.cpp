/*
 * Checks two port helpers: NextToken, which reads a NUL-separated list from a 1-based position and
 * moves that position on, and GetCOMPorts, which lists the names found in the folder
 * KORUND_DEVICES points at.
 */
#include "fiscal/com_ports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/exception.h"

namespace korund {
namespace {

namespace fs = std::filesystem;

TEST(ComPorts, NextTokenWalksNulSeparatedNames) {
  const std::string text("a\0b\0\0", 5);
  // Each call returns the text up to the next NUL and leaves the position past it, so the third
  // call lands on the empty name between the trailing NULs.
  int position = 1;
  EXPECT_EQ(NextToken(text, position), "a");
  EXPECT_EQ(NextToken(text, position), "b");
  EXPECT_EQ(NextToken(text, position), "");
  position = 0;
  try {
    NextToken(text, position);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "StartPos должен быть больше 0");
  }
  // A position past the end of the text gives an empty token, not an exception.
  position = 99;
  EXPECT_EQ(NextToken(text, position), "");
}

TEST(ComPorts, ListsTheDeviceNameTableWithNumbers) {
  const fs::path folder = fs::temp_directory_path() / ("korund-ports-" + std::to_string(getpid()));
  fs::create_directories(folder);
  for (const char* name : {"COM3", "COM12", "COMBO", "LPT1"})
    fs::create_symlink("/dev/null", folder / name);
  setenv("KORUND_DEVICES", folder.c_str(), 1);
  std::vector<std::pair<std::string, int>> found;
  for (const TComPort& p : GetCOMPorts("COM")) found.emplace_back(p.Name, p.Number);
  unsetenv("KORUND_DEVICES");
  fs::remove_all(folder);
  // The table's links first, ordered by number, then names that are no COMn.
  ASSERT_GE(found.size(), 3u);
  EXPECT_EQ(found[0], (std::pair<std::string, int>{"COM3", 3}));
  EXPECT_EQ(found[1], (std::pair<std::string, int>{"COM12", 12}));
  // COMBO matches the prefix but carries no number, so its Number is 0 and it follows the numbered
  // links; LPT1 lacks the prefix and must not appear.
  EXPECT_EQ(found[2], (std::pair<std::string, int>{"COMBO", 0}));
  for (const auto& [name, number] : found) EXPECT_NE(name, "LPT1");
}

}  // namespace
}  // namespace korund
