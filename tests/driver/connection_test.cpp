// Enable, Disable and the connection test against the virtual register.
#include <gtest/gtest.h>

#include "core/late_call.h"
#include "fiscal/driver.h"
#include "support/driver_fixture.h"

namespace korund::test {
namespace {

using Codes_t = std::vector<std::string>;

TEST_F(DriverTest, EnableWithDefaultsOpensTheFirstPortAndBeepsTwice) {
  ASSERT_EQ(FRegister->PortNumber(), 1);  // a fresh device-name folder starts at COM1
  TSafeArray table = TSafeArray::Table(2, 1);
  table.At(0, 0) = Variant("PortNumber");
  table.At(1, 0) = Variant(1);
  // Enable here is called with no InData, so the checks below see the driver's defaults.
  const TCallResult r = Call("Enable");
  ASSERT_TRUE(r.Ok) << r.Description();
  auto* driver = dynamic_cast<TDriver*>(FDriver.get());
  // With no settings given, Enable falls back to 57600 baud, the password the virtual register
  // accepts in TestConnection below, and 44 characters per line.
  EXPECT_EQ(driver->Device().BaudRateAsInt(), 57600);
  EXPECT_EQ(driver->Device().ConnectionPassword(), "ZQXW");
  EXPECT_EQ(driver->LineLen(), 44);
  EXPECT_EQ(FRegister->WithRegister([](TVirtualRegister& reg) { return reg.BeepCount(); }), 2);
  // TakeWire drains the requests sent so far and Codes reduces them to their command codes; the
  // sequence must match exactly, so an extra or reordered request fails the test.
  const auto codes = Codes(TakeWire());
  EXPECT_EQ(codes, (Codes_t{"10", "00", "82", "82"}));
  EXPECT_EQ(driver->CutMarker(), std::string(1, '\x15'));
}

TEST_F(DriverTest, EnableAgainstASilentRegisterFailsAndLeavesThePortClosed) {
  // A silent register never replies, so Enable must fail with 1001, give a description and not
  // leave the port open.
  FRegister->Server().SetSilent(true);
  const TCallResult r = Call("Enable");
  EXPECT_EQ(r.Code(), 1001);
  EXPECT_FALSE(r.Description().empty());
  auto* driver = dynamic_cast<TDriver*>(FDriver.get());
  EXPECT_FALSE(driver->Device().Opened());
  // A fiscal call afterwards fails on the closed port too.
  EXPECT_EQ(Call("OpenDrawer").Code(), 1001);
}

TEST_F(DriverTest, EnableCancelsADocumentLeftOpen) {
  ASSERT_TRUE(Call("Enable").Ok);
  ASSERT_TRUE(Call("OpenDay", MakeArray({Variant("1"), Variant("К")})).Ok);
  auto* driver = dynamic_cast<TDriver*>(FDriver.get());
  // The document is opened through Device() directly, not through a host call, so the driver meets
  // it only on the next Enable.
  driver->Device().OpenDocument(2, 1, "К");
  ASSERT_TRUE(Call("Disable").Ok);
  // Drains the wire so the check below sees only what the second Enable sends.
  TakeWire();
  ASSERT_TRUE(Call("Enable").Ok);
  const auto codes = Codes(TakeWire());
  // Compared with a plain Enable, the wire holds one extra "32" request between "00" and the "82"
  // pair.
  EXPECT_EQ(codes, (Codes_t{"10", "00", "32", "82", "82"}));
}

TEST_F(DriverTest, TestConnectionReportsTheIdentityAndClosesThePort) {
  auto* driver = dynamic_cast<TDriver*>(FDriver.get());
  std::string text;
  // TestConnection returns 0 on success and writes its report into text; the report opens with a
  // line break and carries the serial number the virtual register reports.
  ASSERT_EQ(driver->TestConnection(FRegister->PortNumber(), 57600, "ZQXW", text), 0) << text;
  EXPECT_EQ(text.substr(0, 2), "\r\n");
  EXPECT_NE(text.find("Заводской номер: 0000000000012345"), std::string::npos) << text;
  EXPECT_NE(text.find("Тип прошивки: "), std::string::npos);
  EXPECT_FALSE(driver->Device().Opened());
  // A wrong password gives 1001 with a non-empty message, and the port is closed after a failure
  // just as after a success.
  EXPECT_EQ(driver->TestConnection(FRegister->PortNumber(), 57600, "AAAA", text), 1001);
  EXPECT_FALSE(text.empty());
  EXPECT_FALSE(driver->Device().Opened());
}

TEST_F(DriverTest, SettingsAndDescription) {
  Variant settings;
  // GetSettings is reached through dispatch by name, with the result written through a reference
  // Variant in the second argument.
  ASSERT_TRUE(CallByName(FDriver.get(), "GetSettings",
                         {Variant(), Variant::RefVariant(&settings), Variant(0)})
                  .AsBoolean());
  const TSafeArray& t = settings.Array().At(0).Array();
  std::vector<std::string> ids;
  // The first table holds one row per setting with its id in column 0, so HighBound(2) is the last
  // row index.
  for (int32_t r = 0; r <= t.HighBound(2); ++r) ids.push_back(t.At(0, r).AsString());
  const std::vector<std::string> expected = {"DefaultTimeOut",
                                             "EventLogEnabled",
                                             "DebugLogEnabled",
                                             "MaxReceiptRowLength",
                                             "MaxSlipRowLength",
                                             "SlipRows",
                                             "HeaderText",
                                             "FooterText",
                                             "FullCutCode",
                                             "PartialCutCode",
                                             "INN",
                                             "KPP",
                                             "CutString",
                                             "PortNumber",
                                             "BaudRate",
                                             "ConnectionPwd",
                                             "Model",
                                             "DefTaxCode",
                                             "DefPrintHeader",
                                             "DefPrintFooter"};
  // The order of the ids is checked too, not only their presence.
  EXPECT_EQ(ids, expected);
  const TCallResult info = Call("GetDeviceInfo");
  ASSERT_TRUE(info.Ok);
  EXPECT_EQ(info.Out(0).AsString(), "FiscalPrinter");
  EXPECT_EQ(info.Out(1).AsString(), "3B8F2C71-6A0D-4E59-B7C4-92D15E8A4F63");
  EXPECT_EQ(info.Out(6).AsString(), "tarnEq.KorundONLINE");
  EXPECT_EQ(info.Out(9).AsString(), "Драйвер фискальных регистраторов Корунд ONLINE");
  EXPECT_EQ(FormatSettings().DecimalSeparator, '.');
}

}  // namespace
}  // namespace korund::test
