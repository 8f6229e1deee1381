// Setting up the device-name folder: `COMn` links made, replaced and removed without ever
// touching what is not a link the user asked for, and the stable names of USB adapters listed
// from a folder of links.
#include "link/port_links.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/exception.h"
#include "link/device_names.h"
#include "support/scoped_env.h"

namespace korund::test {
namespace {

namespace fs = std::filesystem;

std::string Content(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PortLinks : public testing::Test {
 protected:
  PortLinks()
      : FRoot(MakeRoot()),
        FEnv({{"KORUND_DEVICES", (FRoot / "devices").string()},
              {"KORUND_SERIAL_BY_ID", (FRoot / "by-id").string()}}) {
    fs::create_directories(Devices());
    std::ofstream(Victim()) << "keep";
  }
  ~PortLinks() override { fs::remove_all(FRoot); }

  static fs::path MakeRoot() {
    std::string pattern = (fs::temp_directory_path() / "korund-links-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    return pattern;
  }
  fs::path Devices() const { return FRoot / "devices"; }
  fs::path Link(int n) const { return Devices() / ("COM" + std::to_string(n)); }
  // A file of someone else's that a planted link may point at.
  fs::path Victim() const { return FRoot / "victim.txt"; }
  // Only the links themselves in the folder: no half-made leftovers.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Devices())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path FRoot;
  TScopedEnv FEnv;
};

TEST_F(PortLinks, ALinkIsMadeAndTheDriverFindsTheDeviceThroughIt) {
  fs::remove_all(Devices());  // the folder is made when missing
  LinkPort(3, "/dev/null");
  EXPECT_EQ(fs::read_symlink(Link(3)), "/dev/null");
  EXPECT_EQ(PortDevicePath(3), "/dev/null");

  // A stable name is kept as given, so the link survives the adapter moving to another ttyUSB.
  fs::create_directories(FRoot / "by-id");
  const fs::path stable = FRoot / "by-id" / "usb-Maker_Adapter_42-if00-port0";
  fs::create_symlink("/dev/zero", stable);
  LinkPort(4, stable.string());
  EXPECT_EQ(fs::read_symlink(Link(4)), stable);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"COM3", "COM4"}));
}

struct TRefusal {
  const char* Name;
  int Number;
  std::string Device;  // relative to the test's folder when it does not start with '/'
  const char* Message;
  friend void PrintTo(const TRefusal& c, std::ostream* out) { *out << c.Name; }
};

class PortLinkRefusals : public PortLinks, public testing::WithParamInterface<TRefusal> {};

TEST_P(PortLinkRefusals, NothingIsMadeAndTheReasonIsGiven) {
  const TRefusal& c = GetParam();
  fs::create_directories(FRoot / "a-folder");
  const std::string device = c.Device[0] == '/' ? c.Device : (FRoot / c.Device).string();
  try {
    LinkPort(c.Number, device);
    FAIL() << "linked " << device;
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
  }
  EXPECT_TRUE(FolderEntries().empty());
  EXPECT_EQ(Content(Victim()), "keep");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortLinkRefusals,
    testing::Values(
        TRefusal{"RegularFile", 3, "victim.txt", "не является символьным устройством"},
        TRefusal{"Folder", 3, "a-folder", "не является символьным устройством"},
        TRefusal{"Missing", 3, "/dev/korund-no-such-device", "не найдено"},
        TRefusal{"NumberZero", 0, "/dev/null", "Номер порта должен быть от 1 до 255: 0"},
        TRefusal{"NumberTooHigh", 256, "/dev/null", "Номер порта должен быть от 1 до 255: 256"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PortLinks, AnExistingLinkIsReplacedWithoutFollowingIt) {
  // An earlier link, one to someone's file and one to a folder: each is replaced as a link,
  // and what it pointed at stays as it was.
  fs::create_directories(FRoot / "a-folder");
  fs::create_symlink("/dev/zero", Link(1));
  fs::create_symlink(Victim(), Link(2));
  fs::create_symlink(FRoot / "a-folder", Link(3));
  for (int n : {1, 2, 3}) {
    LinkPort(n, "/dev/null");
    EXPECT_EQ(fs::read_symlink(Link(n)), "/dev/null") << n;
  }
  EXPECT_EQ(Content(Victim()), "keep");
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(FRoot / "a-folder")));
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"COM1", "COM2", "COM3"}));
}

TEST_F(PortLinks, WhatIsNotALinkIsNeverReplacedOrRemoved) {
  std::ofstream(Link(5)) << "mine";
  fs::create_directories(Link(6));
  for (int n : {5, 6}) {
    EXPECT_THROW(LinkPort(n, "/dev/null"), Exception) << n;
    EXPECT_THROW(UnlinkPort(n), Exception) << n;
  }
  EXPECT_EQ(Content(Link(5)), "mine");
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(Link(6))));
}

TEST_F(PortLinks, UnlinkRemovesTheLinkAndNotWhatItNames) {
  fs::create_symlink(Victim(), Link(7));
  UnlinkPort(7);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Link(7))));
  EXPECT_EQ(Content(Victim()), "keep");
  try {
    UnlinkPort(7);
    FAIL() << "a missing link was removed";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Ссылки " + Link(7).string() + " нет");
  }
}

TEST_F(PortLinks, StableNamesAreListedWithTheirDevicesInNameOrder) {
  EXPECT_TRUE(ListStablePortNames().empty());  // no adapter: no folder
  const fs::path byId = FRoot / "by-id";
  fs::create_directories(byId);
  fs::create_symlink("/dev/zero", byId / "usb-B_Adapter-if00");
  fs::create_symlink("../victim.txt", byId / "usb-A_Adapter-if00");
  std::ofstream(byId / "not-a-link");
  const std::vector<TStablePortName> names = ListStablePortNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].Name, (byId / "usb-A_Adapter-if00").string());
  EXPECT_EQ(names[0].Device, Victim().string());
  EXPECT_EQ(names[1].Name, (byId / "usb-B_Adapter-if00").string());
  EXPECT_EQ(names[1].Device, "/dev/zero");
}

}  // namespace
}  // namespace korund::test
