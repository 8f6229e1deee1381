// A driver the host has not enabled (never enabled, disabled, or whose Enable failed) opens no
// port and sends nothing: every method that needs the register answers the closed port's
// error, and the methods that need none keep working. A connection test does not move the
// driver's own session to the test's port.
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/result_codes.h"
#include "fiscal/driver.h"
#include "support/driver_fixture.h"

namespace korund::test {
namespace {

// Notices every open of one file (the register's device file).
class TOpenWatch {
 public:
  explicit TOpenWatch(const std::string& path) {
    FHandle = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FHandle >= 0) inotify_add_watch(FHandle, path.c_str(), IN_OPEN);
  }
  ~TOpenWatch() {
    if (FHandle >= 0) close(FHandle);
  }
  TOpenWatch(const TOpenWatch&) = delete;
  TOpenWatch& operator=(const TOpenWatch&) = delete;
  bool Valid() const { return FHandle >= 0; }
  // Whether the file was opened since the last question.
  bool Opened() {
    char buffer[4096];
    bool any = false;
    while (read(FHandle, buffer, sizeof buffer) > 0) any = true;
    return any;
  }

 private:
  int FHandle = -1;
};

struct TMethodCall {
  const char* Method;
  Variant InData;
};

// Every fiscal method that works with the register, with InData it accepts.
std::vector<TMethodCall> RegisterMethods() {
  TReceiptBuilder receipt;
  receipt.Items.push_back({"Хлеб", 45.50, 1});
  receipt.Payments.push_back({0, 45.50});
  const Variant cashier = MakeArray({Variant(), Variant("Кассир")});
  return {
      {"OpenDay", MakeArray({Variant("1"), Variant("Кассир")})},
      {"PrintReceipt", receipt.InData()},
      {"Encash", MakeArray({Variant(1), Variant(100.0)})},
      {"PrintXReport", cashier},
      {"PrintZReport", cashier},
      {"GetCountersInfo", Variant()},
      {"GetLastDocInfo", Variant()},
      {"OpenDrawer", Variant()},
      {"GetFPStateInfo", Variant()},
      {"GetDateTime", Variant()},
      {"SetDateTime", MakeArray({Variant::Date(EncodeDate(2026, 12, 12))})},
      {"PrintText", MakeArray({Variant("текст")})},
      {"PrintEGAISSubReport", MakeArray({Variant("7701234567"), Variant("770101001"), Variant(7),
                                         Variant("QR"), Variant("")})},
      {"PrintSettlementsCurrentStatus", Variant()},
      {"PrintDocumentCopy", MakeArray({Variant(1)})},
      {"CheckUnsentDocuments", Variant()},
      {"PrintCorrectionReceipt", MakeArray({Variant(0), Variant(10.0), Variant(0)})},
  };
}

class NotEnabledTest : public DriverTest {
 protected:
  // Every register method answers the closed port's error; the register hears nothing and
  // its device file is not opened.
  void ExpectNothingReachesTheRegister() {
    TOpenWatch watch(FRegister->DevicePath());
    ASSERT_TRUE(watch.Valid());
    const uint64_t bytes = FRegister->Server().Statistics().Bytes;
    for (const TMethodCall& c : RegisterMethods()) {
      SCOPED_TRACE(c.Method);
      const TCallResult r = Call(c.Method, c.InData);
      EXPECT_EQ(r.Code(), rcUnknownError);
      EXPECT_EQ(r.Description(), "Порт не открыт");
      EXPECT_FALSE(watch.Opened()) << "the device file was opened";
    }
    EXPECT_EQ(FRegister->Server().Statistics().Bytes, bytes);
    EXPECT_TRUE(TakeWire().empty());
    // What needs no register keeps working.
    ExpectOk(Call("DownloadTemplate", MakeArray({Variant(0)})));
    ExpectOk(Call("GetSettings"));
    ExpectOk(Call("GetDeviceInfo"));
    const TCallResult income =
        Call("PrintCorrectionReceipt", MakeArray({Variant(1), Variant(10.0), Variant(0)}));
    EXPECT_EQ(income.Description(), "Данная модель ФР поддерживает только признак расчета Приход");
    EXPECT_FALSE(watch.Opened());
  }
};

TEST_F(NotEnabledTest, NeverEnabled) {
  ExpectNothingReachesTheRegister();
}

TEST_F(NotEnabledTest, Disabled) {
  EnableDriver();
  ExpectOk(Call("Disable"));
  ExpectNothingReachesTheRegister();
}

TEST_F(NotEnabledTest, DisabledAfterTheLineWasLost) {
  // A lost session is not resumed once the host has disabled the driver.
  EnableDriver();
  FRegister->Server().DropAcks(1);
  EXPECT_EQ(Call("GetFPStateInfo").Code(), rcUnknownError);
  ExpectOk(Call("Disable"));
  ExpectNothingReachesTheRegister();
}

TEST_F(NotEnabledTest, EnableFailed) {
  const struct {
    const char* Name;
    bool EnabledBefore;
  } cases[] = {{"first Enable", false}, {"Enable again", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.EnabledBefore) EnableDriver();
    Set("ConnectionPwd", Variant("AAAA"));  // the register refuses this password
    const TCallResult enable = Call("Enable");
    EXPECT_EQ(enable.Code(), rcUnknownError);
    TakeWire();
    Set("ConnectionPwd", Variant("ZQXW"));
    ExpectNothingReachesTheRegister();
  }
}

TEST_F(NotEnabledTest, ConnectionTestLeavesTheSessionOnItsOwnPort) {
  EnableDriver();
  TTestRegisterOptions other;
  other.SetEnvironment = false;
  other.DevicesDir = FRegister->DevicesDir();
  TTestRegister second(other);
  auto* driver = dynamic_cast<TDriver*>(FDriver.get());
  std::string description;
  ASSERT_EQ(driver->TestConnection(second.PortNumber(), 57600, "ZQXW", description), rcOk)
      << description;
  const uint64_t secondBytes = second.Server().Statistics().Bytes;
  TakeWire();
  ExpectOk(Call("GetFPStateInfo"));
  EXPECT_EQ(second.Server().Statistics().Bytes, secondBytes) << "the test's port was used";
  EXPECT_EQ(Codes(TakeWire()).front(), "10");  // the session started again on its own port
}

}  // namespace
}  // namespace korund::test
