// The driver's protocol object against the virtual register over a pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "emulator/test_register.h"
#include "protocol/device.h"

namespace korund {
namespace {

using ::testing::HasSubstr;

class DeviceEndToEndTest : public ::testing::Test {
 protected:
  // Each test starts with the driver pointed at the COM number the test register published and
  // already enabled, so no test has to connect on its own.
  void SetUp() override {
    FDevice.SetPortNumber(FRegister.PortNumber());
    FDevice.Enable();
  }

  // The message of the EDeviceError that `action` raises ("" when it raises none).
  template <class F>
  std::string ErrorOf(F&& action) {
    // Only EDeviceError is caught; any other exception passes through to the test framework and
    // fails the test instead of turning into a message.
    try {
      action();
    } catch (const EDeviceError& e) {
      return e.what();
    }
    return "";
  }

  TTestRegister FRegister;
  TDevice FDevice;
};

TEST_F(DeviceEndToEndTest, ShiftAndSaleReachTheFiscalStorageAndTheTape) {
  // The day state reads 1 once the session has started and 0 once OpenDay has opened the shift.
  FDevice.StartSeans();
  EXPECT_EQ(FDevice.GetDayState(), 1);
  FDevice.OpenDay("Кассир");
  EXPECT_EQ(FDevice.GetDayState(), 0);

  FDevice.OpenDocument(2, 1, "Кассир");
  // Amounts carry four decimal places: a quantity of 2 * 10000 at a price of 455000 (45.50) gives
  // 910000, which counter 3 later reports as "91.00".
  FDevice.RegisterItem("Молоко", "", 2 * 10000, 455000, 0, 910000, "");
  FDevice.SubTotal();
  // A cash payment of 100.00 against 91.00 closes the receipt; the cash counter still reads 91.00
  // because the change is not kept.
  FDevice.Payment(0, 1000000, "");
  FDevice.CloseDocument("");

  TDateTime date = 0;
  uint32_t number = 0, sign = 0;
  FDevice.FNGetLastDocInfo(date, number, sign);
  // The last document in the register's own state is what the driver's FNGetLastDocInfo must
  // report.
  const TFiscalDocument stored =
      FRegister.WithRegister([](TVirtualRegister& r) { return r.State().Documents.back(); });
  EXPECT_EQ(number, stored.Number);
  EXPECT_EQ(sign, stored.FiscalSign);
  // The tolerance 1.0 / 1440 of a day is one minute.
  EXPECT_NEAR(date, stored.Date, 1.0 / 1440);
  EXPECT_EQ(FDevice.GetCounterValue(3).at(1), "91.00");
  EXPECT_THAT(FRegister.TapeText(), HasSubstr("Молоко"));
}

TEST_F(DeviceEndToEndTest, RefusalsCarryTheRegistersMessage) {
  // Closing with no open document is refused, and the driver's exception carries the register's
  // own message text.
  EXPECT_EQ(ErrorOf([&] { FDevice.CloseDocument(""); }),
            "Функция невыполнима при данном статусе ККМ. Документ не был открыт");
  EXPECT_EQ(FDevice.ErrorCode(), 0);  // the extended error request succeeded

  // The forced paper-out error is used up by one OpenDocument, because the next OpenDocument
  // succeeds and is then cancelled.
  FRegister.Server().FailCommand("30", 0x08);
  EXPECT_EQ(ErrorOf([&] { FDevice.OpenDocument(1, 1, ""); }), "Конец бумаги");
  FDevice.OpenDocument(1, 1, "");
  FDevice.CancelDocument();

  // Once the driver sends a wrong password, even a beep is refused with the register's password
  // message.
  FDevice.SetConnectionPassword("AAAA");
  EXPECT_EQ(ErrorOf([&] { FDevice.Beep(100); }), "Неверный пароль на связь");
}

TEST_F(DeviceEndToEndTest, TextRoundTripsThroughTheRegistersCodePage) {
  FDevice.WriteSettingTableStr(30, 0, "ООО Ёлка");
  EXPECT_EQ(FDevice.ReadSettingTableStr(30, 0), "ООО Ёлка");
  EXPECT_EQ(FRegister.WithRegister([](TVirtualRegister& r) { return r.State().Tables.at(30)[0]; }),
            "ООО Ёлка");
}

TEST_F(DeviceEndToEndTest, LineFaultsGiveTheDriversMessagesAndTheLineRecovers) {
  // The driver retries the two transmissions that were answered with NAK, so OpenDrawer still
  // succeeds, and two more frames than executed commands reach the server.
  FRegister.Server().NakTransmissions(2);
  FDevice.OpenDrawer();
  const TLineStatistics s = FRegister.Server().Statistics();
  EXPECT_EQ(s.Frames - s.Executed, 2u);

  FRegister.Server().CorruptChecksums(1);
  // One corrupted reply checksum surfaces as the driver's checksum message, and the very next call
  // reads the state normally.
  EXPECT_EQ(ErrorOf([&] { FDevice.GetDrawerState(); }), "Ошибка контрольной суммы ответа");
  EXPECT_EQ(FDevice.GetDrawerState(), 1);

  FRegister.Server().SetSilent(true);
  // Only some message is required while the register is silent; its exact text is not pinned.
  EXPECT_NE(ErrorOf([&] { FDevice.GetDrawerState(); }), "");
  FRegister.Server().SetSilent(false);
  EXPECT_EQ(FDevice.GetDrawerState(), 1);
}

}  // namespace
}  // namespace korund
