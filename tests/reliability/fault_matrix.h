// The fault matrix's fixture: a driver enabled on a virtual register with an open shift, the
// register's timeouts scaled down, faults injected at an exact request, and the checks every row
// shares (the register's books, the numbers answered, the same object going on working).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/result_codes.h"
#include "fiscal/driver.h"
#include "support/driver_fixture.h"

namespace korund::test {

using namespace std::chrono_literals;

// Ordinary commands wait 300 ms for their reply, long ones 1.76 s.
constexpr double kTimeoutScale = 0.02;
constexpr auto kUnderOrdinary = 150ms, kOverOrdinary = 450ms;
constexpr auto kUnderLong = 1400ms, kOverLong = 2200ms;
// Every further byte of a reply may take up to 500 ms.
constexpr auto kUnderByte = 300ms, kOverByte = 700ms;

inline const std::string kResultUnknown = "Не удалось определить результат пробития чека";

// What the register's storage holds.
struct TStorage {
  size_t Receipts = 0;
  size_t Documents = 0;
  uint32_t Last = 0;
  bool Open = false;
  uint32_t CashDocuments = 0;  // closed deposits and withdrawals of the shift
  int64_t Cash = 0;            // in the drawer
  bool ShiftOpen = false;
};

class FaultMatrix : public DriverTest {
 public:
  TTestRegister& Register() { return *FRegister; }
  TRegisterServer& Server() { return FRegister->Server(); }
  // Runs `action` once, when the driver is about to send the `nth` request `command`.
  void At(const std::string& command, int nth, std::function<void()> action) {
    auto seen = std::make_shared<int>(0);
    FOnSend = [=](const TWireRequest& r) {
      if (r.Command == command && ++*seen == nth) action();
    };
  }

 protected:
  void SetUp() override {
    // A number whose machine port does not exist, so a vanished device file is not replaced by
    // a real serial port.
    FRegisterOptions.PortNumber = 77;
    DriverTest::SetUp();
    Driver().Device().SetTimeoutScale(kTimeoutScale);
    EnableDriver();
    ExpectOk(Call("OpenDay", MakeArray({Variant("1"), Variant("Кассир")})));
    TakeWire();
  }

  TDriver& Driver() { return *dynamic_cast<TDriver*>(FDriver.get()); }

  TStorage Storage() {
    return FRegister->WithRegister([](TVirtualRegister& reg) {
      TStorage s;
      for (const auto& d : reg.State().Documents) s.Receipts += d.Kind == fdkReceipt;
      s.Documents = reg.State().Documents.size();
      s.Last = reg.State().Documents.empty() ? 0 : reg.State().Documents.back().Number;
      s.Open = reg.State().Document.Type != rdtNone;
      s.CashDocuments =
          reg.State().Shift.DocCount[rdtCashIn] + reg.State().Shift.DocCount[rdtCashOut];
      s.Cash = reg.State().Cash;
      s.ShiftOpen = reg.State().ShiftOpen;
      return s;
    });
  }

  TCallResult Sale() {
    TReceiptBuilder receipt;
    receipt.Items.push_back({"Хлеб", 45.50, 2});
    receipt.Items.push_back({"Молоко", 80, 1, 5});
    receipt.Payments.push_back({0, 166});
    return Call("PrintReceipt", receipt.InData());
  }

  // A printed document answers its numbers from the storage; a failed one printed nothing.
  void ExpectTruthful(const TCallResult& r, const TStorage& before, int32_t code,
                      const std::string& message) {
    FOnSend = nullptr;
    if (!FRegister->Powered()) FRegister->PowerOn();
    Server().ClearFaults();
    const TStorage after = Storage();
    EXPECT_EQ(r.Code(), code) << r.Description();
    if (code == rcOk) {
      EXPECT_EQ(after.Receipts, before.Receipts + 1) << "printed once";
      EXPECT_EQ(r.Out(2).AsInteger(), static_cast<int32_t>(after.Last));
      EXPECT_EQ(r.Out(1).AsInteger(), static_cast<int32_t>(after.Last));
      EXPECT_EQ(r.Out(0).AsInteger(), 1);
    } else {
      EXPECT_EQ(r.Description().substr(0, message.size()), message);
      if (code == rcUnknownError) {
        EXPECT_EQ(after.Receipts, before.Receipts) << "not printed";
      }
    }
  }

  // The same object prints the next receipt, with the register's numbers, and leaves nothing
  // open.
  void ExpectKeepsWorking() {
    const TStorage before = Storage();
    const TCallResult next = Sale();
    ASSERT_TRUE(next.Ok) << next.Code() << " " << next.Description();
    const TStorage after = Storage();
    EXPECT_EQ(after.Receipts, before.Receipts + 1);
    EXPECT_EQ(next.Out(2).AsInteger(), static_cast<int32_t>(after.Last));
    EXPECT_FALSE(after.Open);
  }
};

}  // namespace korund::test
