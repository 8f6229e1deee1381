// A driver object created as a host creates it, talking to a virtual register over a
// pseudo-terminal, with every request it sends recorded as decoded on the wire.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/dispatch.h"
#include "emulator/test_register.h"
#include "support/scripted_manager.h"

namespace korund::test {

// One request as the register received it: command code and fields in UTF-8.
struct TWireRequest {
  std::string Command;
  std::vector<std::string> Fields;
  std::string Field(size_t i) const { return i < Fields.size() ? Fields[i] : std::string(); }
};

// The outcome of one task-style call.
struct TCallResult {
  bool Ok = false;
  Variant OutData;
  int32_t Code() const;
  std::string Description() const;
  // OutData element i.
  const Variant& Out(int32_t i) const { return OutData.Array().At(i); }
};

// The process clock with sleeps that return at once, so the register's mandated pauses do not
// slow the tests; the time itself stays real.
class TNoSleepClock : public TSystemClock {
 public:
  void Sleep(std::chrono::milliseconds duration) override { Slept += duration; }
  std::chrono::milliseconds Slept{0};
};

// Fails the test with the driver's own description when the call did not succeed.
#define ExpectOk(call)                                          \
  do {                                                          \
    const ::korund::test::TCallResult r_ = (call);              \
    ASSERT_TRUE(r_.Ok) << r_.Code() << " " << r_.Description(); \
  } while (0)

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Calls a task-style method through the late-bound interface.
  TCallResult Call(const std::string& method, const Variant& inData = Variant());
  // Changes settings through SetSettings.
  void Set(const std::string& id, const Variant& value);
  // Enable with the register's port; fails the test when it does not succeed.
  void EnableDriver();

  // Requests sent since the last `TakeWire`, and their command codes alone.
  std::vector<TWireRequest> TakeWire();
  static std::vector<std::string> Codes(const std::vector<TWireRequest>& wire);

  // Tape lines printed since the last call.
  std::string TapeText() { return FRegister->TapeText(); }

  // Called on the driver's thread with each request just before its bytes go out, so a test
  // can break the line or the register at an exact point of a document.
  std::function<void(const TWireRequest&)> FOnSend;

  // The register's options; a fixture may change them before SetUp.
  TTestRegisterOptions FRegisterOptions;
  TNoSleepClock FClock;
  std::unique_ptr<TScopedClock> FScopedClock;
  std::unique_ptr<TTestRegister> FRegister;
  TScriptedManager FManager;
  TDispatchPtr FDriver;
  std::vector<TWireRequest> FWire;
};

// A receipt's three tables built in code.
struct TReceiptBuilder {
  struct TItem {
    TItem(std::string name, double price, double quantity, double discount = 0,
          std::string discountName = "", int32_t tax = 1)
        : Name(std::move(name)),
          Price(price),
          Quantity(quantity),
          Discount(discount),
          DiscountName(std::move(discountName)),
          Tax(tax) {}
    std::string Name;
    double Price, Quantity, Discount;
    std::string DiscountName;
    int32_t Tax;
    // The position amount; by default price x quantity - discount, rounded to kopecks.
    std::optional<TCurrency> Amount;
  };
  struct TPay {
    TPay(int32_t type, double amount, std::string name = "Наличные")
        : Type(type), Amount(amount), Name(std::move(name)) {}
    int32_t Type;
    double Amount;
    std::string Name;
  };
  int32_t Kind = 0;
  bool Fiscal = true;
  std::string Cashier = "Кассир";
  std::string Header, Footer, CustomerAddress;
  std::vector<TItem> Items;
  std::vector<TPay> Payments;
  Variant InData() const;
};

}  // namespace korund::test
