/*
 * Builds a driver the way a host does and records what it sends to a test register. SetUp installs
 * the no-sleep clock, starts the register, points the scripted manager's folder properties at it,
 * then creates the driver, runs Init with the manager and Open, and hooks the device trace. The
 * hook decodes every outgoing request into FWire, and TakeWire drains it. Call and Set wrap the
 * task-style methods and SetSettings. TReceiptBuilder::InData turns items, payments and the common
 * fields into the three tables a receipt call takes.
 */
#include "support/driver_fixture.h"

#include <cmath>

#include "core/late_call.h"
#include "core/result_codes.h"
#include "fiscal/driver.h"
#include "host/driver_class.h"
#include "protocol/frame.h"

namespace korund::test {

int32_t TCallResult::Code() const {
  // OutData is read only on failure; on success the result is 0 whatever OutData holds.
  return Ok ? 0 : OutData.Array().At(0).AsInteger();
}

std::string TCallResult::Description() const {
  return Ok ? std::string() : OutData.Array().At(1).AsString();
}

void DriverTest::SetUp() {
  // The clock is installed before the register and driver exist; TearDown releases all three in
  // the reverse order.
  FScopedClock = std::make_unique<TScopedClock>(FClock);
  FRegister = std::make_unique<TTestRegister>(FRegisterOptions);
  FManager.Properties["DevicesFolder"] = (FRegister->Folder() / "host").string();
  FManager.Properties["ModelsFolder"] = (FRegister->Folder() / "models").string();
  FManager.Properties["Language"] = "ru";
  FDriver = TDispatchPtr(NewDriverObject());
  std::string description;
  ASSERT_TRUE(
      CallByName(FDriver.get(), "Init",
                 {Variant(static_cast<IDispatchObj*>(&FManager)), Variant::RefString(&description)})
          .AsBoolean())
      << description;
  ASSERT_TRUE(CallByName(FDriver.get(), "Open", {Variant("1"), Variant::RefString(&description)})
                  .AsBoolean())
      << description;
  // The trace hook needs the concrete driver; ASSERT_NE returns from SetUp when the cast fails.
  auto* driver = dynamic_cast<TDriver*>(FDriver.get());
  ASSERT_NE(driver, nullptr);
  driver->Device().SetTraceHook([this](bool sent, std::string_view bytes) {
    TRequestFrame request;
    // Only sent bytes that decode as a request frame are recorded; received bytes and undecodable
    // ones are dropped.
    if (!sent || DecodeRequest(bytes, request) != fsOk) return;
    TWireRequest r{request.Command, {}};
    // Fields are converted from the device's text to UTF-8 so tests compare plain strings.
    for (const auto& f : request.Fields) r.Fields.push_back(FromDeviceText(f));
    FWire.push_back(r);
    if (FOnSend) FOnSend(r);
  });
  Set("PortNumber", Variant(FRegister->PortNumber()));
}

void DriverTest::TearDown() {
  // TearDown also runs when SetUp stopped early, so Disable is called only if a driver was
  // created.
  if (FDriver) Call("Disable");
  FDriver.reset();
  FRegister.reset();
  FScopedClock.reset();
}

TCallResult DriverTest::Call(const std::string& method, const Variant& inData) {
  TCallResult r;
  // The three arguments are InData, OutData by reference and a timeout of 0.
  r.Ok = CallByName(FDriver.get(), method, {inData, Variant::RefVariant(&r.OutData), Variant(0)})
             .AsBoolean();
  return r;
}

void DriverTest::Set(const std::string& id, const Variant& value) {
  // One row: the setting id in column 0 and its value in column 1.
  TSafeArray table = TSafeArray::Table(2, 1);
  table.At(0, 0) = Variant(id);
  table.At(1, 0) = value;
  ASSERT_TRUE(Call("SetSettings", MakeArray({Variant(table)})).Ok);
}

void DriverTest::EnableDriver() {
  const TCallResult r = Call("Enable");
  ASSERT_TRUE(r.Ok) << r.Description();
  // Requests sent by Enable are drained so a test's first TakeWire sees only its own.
  TakeWire();
}

std::vector<TWireRequest> DriverTest::TakeWire() {
  // Returns everything recorded so far and leaves FWire empty.
  return std::exchange(FWire, {});
}

std::vector<std::string> DriverTest::Codes(const std::vector<TWireRequest>& wire) {
  std::vector<std::string> codes;
  for (const auto& r : wire) codes.push_back(r.Command);
  return codes;
}

Variant TReceiptBuilder::InData() const {
  auto money = [](double v) { return Variant(TCurrency::FromDouble(v)); };
  TSafeArray items = TSafeArray::Table(14, static_cast<int32_t>(Items.size()));
  for (int32_t r = 0; r < static_cast<int32_t>(Items.size()); ++r) {
    const TItem& it = Items[static_cast<size_t>(r)];
    // The default is rounded to two decimals, e.g. price 0.333 x 3 = 0.999 → round(99.9) = 100 →
    // 1.00.
    const TCurrency amount = it.Amount.value_or(
        TCurrency::FromDouble(std::round((it.Price * it.Quantity - it.Discount) * 100) / 100));
    items.At(0, r) = Variant(it.Name);
    // Each row gets an article built from its index: "A-0", "A-1" and so on.
    items.At(2, r) = Variant("A-" + std::to_string(r));
    items.At(3, r) = Variant(1);
    items.At(4, r) = money(it.Price);
    items.At(5, r) = Variant(it.Quantity);
    items.At(6, r) = Variant(it.DiscountName);
    items.At(7, r) = money(it.Discount);
    items.At(8, r) = Variant(amount);
    items.At(9, r) = Variant(amount);
    items.At(10, r) = Variant(it.Tax);
  }
  TSafeArray payments = TSafeArray::Table(4, static_cast<int32_t>(Payments.size()));
  for (int32_t r = 0; r < static_cast<int32_t>(Payments.size()); ++r) {
    const TPay& p = Payments[static_cast<size_t>(r)];
    payments.At(0, r) = Variant(p.Type);
    payments.At(1, r) = money(p.Amount);
    // Column 2 is left as an empty string.
    payments.At(2, r) = Variant("");
    payments.At(3, r) = Variant(p.Name);
  }
  // Columns not set below keep a default Variant.
  TSafeArray common = TSafeArray::Vector(21);
  common.At(0) = Variant(Kind);
  common.At(1) = Variant(Fiscal);
  common.At(3) = money(0);
  common.At(4) = money(0);
  common.At(6) = Variant(Header);
  common.At(7) = Variant(Footer);
  common.At(9) = Variant(1);
  common.At(11) = Variant::Date(Clock().Now());
  common.At(12) = Variant(Cashier);
  common.At(19) = Variant(CustomerAddress);
  return MakeArray({Variant(items), Variant(payments), Variant(common)});
}

}  // namespace korund::test
