// The virtual register's rules, driven through `Execute` as the serving loop drives them.
#include "emulator/virtual_register.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/exception.h"
#include "core/text.h"
#include "emulator/state_store.h"

namespace korund {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Wall time is a plain field the tests move. The monotonic time only advances when a test moves
// Tick, so storage delays pass under the test's control, and Sleep returns at once.
class TFixedClock : public TClock {
 public:
  TDateTime Value = EncodeDate(2026, 12, 8) + EncodeTime(9, 30, 0);
  std::chrono::steady_clock::time_point Tick{};
  TDateTime Now() override { return Value; }
  std::chrono::steady_clock::time_point Monotonic() override { return Tick; }
  void Sleep(std::chrono::milliseconds) override {}
};

class VirtualRegisterTest : public ::testing::Test {
 protected:
  TFixedClock FClock;
  // Declared after FClock, so the clock exists before the register is built from it.
  TVirtualRegister FRegister{FClock};

  // Run returns the raw reply with its error code; Ok requires error 0 and names the command in
  // the failure message.
  TRegisterReply Run(const std::string& command, const std::vector<std::string>& fields = {}) {
    return FRegister.Execute(command, fields);
  }
  // Runs a command that must succeed and returns its fields.
  std::vector<std::string> Ok(const std::string& command,
                              const std::vector<std::string>& fields = {}) {
    const TRegisterReply r = Run(command, fields);
    EXPECT_EQ(r.Error, 0) << "command " << command;
    return r.Fields;
  }
  // The extended error number of the last refusal, as "06" reports it.
  int Extended() { return std::stoi(Ok("06", {"1"}).at(1)); }

  // The date and time passed match the fixed clock, so the register's clock check passes.
  void StartSession() { Ok("10", {"081226", "093000"}); }
  void OpenShift() {
    StartSession();
    Ok("23", {"Кассир"});
  }
  // One item at `price`, a subtotal, then a single payment of exactly the price, so the receipt
  // closes with no change.
  void Sell(const std::string& price, int payKind = 0, int type = rdtSale) {
    Ok("30", {std::to_string(type), "1", "Кассир", "1"});
    Ok("42", {"Товар", "", "1", price, "0", "", "", "0", "", "0"});
    Ok("44");
    Ok("47", {std::to_string(payKind), price, ""});
    Ok("31", {"0", ""});
  }
  void Encash(int type, const std::string& amount) {
    Ok("30", {std::to_string(type), "1", " ", "1"});
    Ok("48", {"", amount});
    Ok("31", {"0", ""});
  }
  // Field 0 of a counter reply repeats the request number, so the values start at index 1.
  std::vector<std::string> Counter(int request) { return Ok("01", {std::to_string(request)}); }
};

TEST_F(VirtualRegisterTest, ShiftOpensOnceAfterSessionAndClosesWithZReport) {
  // Before any session a shift cannot open, and the extended error says why.
  EXPECT_EQ(Run("23", {"Кассир"}).Error, recBadState);
  EXPECT_EQ(Extended(), eeNoSession);

  OpenShift();
  // "00" reads "5" once the session has started and the shift is open, and "1" after "21" has
  // closed the shift. Counter 1 goes from "1" to "2" with the next shift.
  EXPECT_THAT(Ok("00"), ElementsAre("0", "5", "0"));  // session started, shift open
  EXPECT_EQ(Counter(1).at(1), "1");
  EXPECT_EQ(Run("23", {"Кассир"}).Error, recCloseShiftFirst);

  Ok("21", {"Кассир"});
  EXPECT_THAT(Ok("00"), ElementsAre("0", "1", "0"));
  EXPECT_EQ(Run("21", {"Кассир"}).Error, recBadState);
  EXPECT_EQ(Extended(), eeShiftClosed);
  Ok("23", {"Кассир"});
  EXPECT_EQ(Counter(1).at(1), "2");
}

TEST_F(VirtualRegisterTest, ShiftOlderThan24HoursRefusesReceiptsButAllowsZReport) {
  OpenShift();
  // 1 - 1/1440 of a day is 23 hours 59 minutes, so the sale still passes. Adding 2/1440 puts the
  // shift at 24 hours 1 minute, and status field 1 then has both bits of 12 set.
  FClock.Value += 1.0 - 1.0 / 1440;  // 23:59 later: still within the day
  Sell("10");
  FClock.Value += 2.0 / 1440;
  EXPECT_EQ(std::stoi(Ok("00").at(1)) & 12, 12);
  // Both opening a receipt and "58" are refused, while closing the shift and opening a new one
  // clears the state.
  EXPECT_EQ(Run("30", {"2", "1", "Кассир", "1"}).Error, recShiftOver24h);
  EXPECT_EQ(Run("58", {"", "10", "0", "0", "0", "0", "0"}).Error, recShiftOver24h);
  Ok("21", {""});
  Ok("23", {""});
  Sell("10");
}

TEST_F(VirtualRegisterTest, ReceiptClosesOnlyWhenPaymentsCoverTheTotal) {
  OpenShift();
  Ok("30", {"2", "1", "Кассир", "1"});
  // Two at 10.00 with a discount of 1.00: 19.00.
  Ok("42", {"Хлеб", "A1", "2", "10", "1", "", "", "2", "", "1"});
  Ok("44");
  // Closing before any payment is refused.
  EXPECT_EQ(Run("31", {"0", ""}).Error, recBadState);
  EXPECT_EQ(Extended(), eeStateNot4);
  Ok("47", {"1", "10", ""});
  // After the first payment, field 2 of the status reads the document type times 16 plus 3.
  EXPECT_EQ(Ok("00").at(2), std::to_string(rdtSale * 16 + 3));
  EXPECT_EQ(Run("42", {"Ещё", "", "1", "1", "0"}).Error, recBadState);
  EXPECT_EQ(Extended(), eeStateNot1);
  // 10.00 by card against the 9.00 still owed would overpay, so it is refused as a bad field.
  EXPECT_EQ(Run("47", {"1", "10", ""}).Error, recBadField);  // a card cannot overpay
  Ok("47", {"0", "20", ""});                                 // cash can: 11.00 change
  Ok("31", {"0", "customer@example.invalid"});

  EXPECT_EQ(Ok("00").at(2), "0");
  EXPECT_EQ(Counter(3).at(1), "9.00");   // cash kept: 20.00 - 11.00 change
  EXPECT_EQ(Counter(3).at(2), "10.00");  // card
  EXPECT_EQ(Counter(4).at(1), "1");
  EXPECT_EQ(Counter(9).at(1), "9.00");  // cash in the drawer
  // "03" with argument 2 describes the last receipt: type 2 and total 19.00.
  const auto last = Ok("03", {"2"});
  EXPECT_EQ(last.at(1), "2");
  EXPECT_EQ(last.at(5), "19.00");
}

TEST_F(VirtualRegisterTest, MarkupPositionAndReceiptDiscountChangeTheTotal) {
  OpenShift();
  Ok("30", {"2", "1", "Кассир", "1"});
  // A receipt discount of 1.5 brings 21.00 down to 19.50. Paying 19.49 leaves 0.01 owed, so
  // closing is refused until that cent is paid.
  Ok("42", {"Товар", "", "2", "10", "0", "", "", "4", "", "1"});  // 21.00
  Ok("45", {"1", "Скидка", "1.5"});
  Ok("47", {"0", "19.49", ""});
  EXPECT_EQ(Run("31", {"0", ""}).Error, recBadState);
  Ok("47", {"0", "0.01", ""});
  Ok("31", {"0", ""});
  EXPECT_EQ(Counter(3).at(1), "19.50");
}

TEST_F(VirtualRegisterTest, CancelDropsTheDocumentAndLeavesCountersAndStorageAlone) {
  OpenShift();
  // Cancelling returns the status to no document, leaves the cash counter at 0.00, adds no stored
  // document, and a second cancel has nothing to cancel.
  const auto lastDoc = Ok("78", {"3", "0", "0"}).at(1);
  Ok("30", {"2", "1", "Кассир", "1"});
  Ok("42", {"Товар", "", "1", "50", "0", "", "", "0", "", "0"});
  Ok("47", {"0", "50", ""});
  Ok("32");
  EXPECT_EQ(Ok("00").at(2), "0");
  EXPECT_EQ(Counter(3).at(1), "0.00");
  EXPECT_EQ(Ok("78", {"3", "0", "0"}).at(1), lastDoc);
  EXPECT_EQ(Run("32").Error, recBadState);
  EXPECT_EQ(Extended(), eeNoDocument);
}

// Cash in the drawer is 500 + 100 - 30 - 7 = 563; the 40.00 card sale does not count. A withdrawal
// of 564 is refused and 563 empties the drawer, which is why counter 9 then reads 0.00.
TEST_F(VirtualRegisterTest, CountersFollowSalesReturnsDepositsAndWithdrawals) {
  OpenShift();
  Encash(rdtCashIn, "500");
  Sell("100");
  Sell("40", 1);
  Sell("30", 0, rdtSaleReturn);
  Sell("7", 0, rdtExpense);

  // A withdrawal above the cash in the drawer is a negative result.
  Ok("30", {"5", "1", " ", "1"});
  EXPECT_EQ(Run("48", {"", "564"}).Error, recNegativeResult);
  Ok("48", {"", "563"});
  Ok("31", {"0", ""});

  EXPECT_EQ(Counter(3).at(1), "100.00");
  EXPECT_EQ(Counter(3).at(2), "40.00");
  EXPECT_EQ(Counter(4).at(1), "1");
  EXPECT_EQ(Counter(5).at(1), "30.00");
  EXPECT_EQ(Counter(6).at(1), "1");
  EXPECT_THAT(Counter(7), ElementsAre("7", "2", "1", "1", "0", "1", "1"));
  EXPECT_THAT(Counter(8), ElementsAre("8", "7.00", "0.00", "500.00", "563.00"));
  EXPECT_THAT(Counter(9), ElementsAre("9", "0.00", "140.00", "30.00", "0.00"));
  EXPECT_EQ(Ok("02", {"7"}).at(1), "140.00");

  // A cash return needs the cash to be there.
  Ok("30", {"3", "1", "Кассир", "1"});
  Ok("42", {"Товар", "", "1", "5", "0", "", "", "0", "", "0"});
  Ok("47", {"0", "5", ""});
  // With the drawer empty, the refusal of a 5.00 cash return comes when the receipt closes, not at
  // the payment.
  EXPECT_EQ(Run("31", {"0", ""}).Error, recNegativeResult);
}

TEST_F(VirtualRegisterTest, FiscalStorageNumbersDocumentsAndCountsUnsentOnes) {
  // A new register already holds document 1. Opening the shift stores document 2 and the sale
  // document 3, leaving two unsent documents starting at number 2.
  EXPECT_EQ(Ok("78", {"3", "0", "0"}).at(1), "1");  // the registration report
  EXPECT_EQ(Ok("78", {"7", "0", "0"}).at(2), "0");
  OpenShift();
  FClock.Value += 1.0 / 24;
  Sell("10");
  EXPECT_EQ(Ok("78", {"3", "0", "0"}).at(1), "3");
  const auto unsent = Ok("78", {"7", "0", "0"});
  EXPECT_EQ(unsent.at(2), "2");
  EXPECT_EQ(unsent.at(3), "2");
  EXPECT_EQ(unsent.at(4), "081226");

  // Document 3: 8 December 2026 10:30, number 3 little-endian.
  const std::string hex = Ok("78", {"11", "3", "0"}).at(1);
  ASSERT_GE(hex.size(), 26u);
  EXPECT_EQ(hex.substr(0, 18), "1A0C080A1E03000000");
  // Asking for a document that was never stored gives recNoData.
  EXPECT_EQ(Run("78", {"11", "99", "0"}).Error, recNoData);

  // MarkDocumentsSent(2) leaves only document 3 unsent; with no argument it marks them all.
  FRegister.MarkDocumentsSent(2);
  EXPECT_EQ(Ok("78", {"7", "0", "0"}).at(2), "1");
  FRegister.MarkDocumentsSent();
  EXPECT_EQ(Ok("78", {"7", "0", "0"}).at(2), "0");
}

// Status views are tried on a register whose operator has confirmed nothing for days.
TEST_F(VirtualRegisterTest, StorageCountsADocumentOnlyAfterItsDelay) {
  using std::chrono::milliseconds;
  FRegister.SetStorageDelay(milliseconds(400));
  OpenShift();  // fiscal document 2, counted at 400 ms
  Sell("10");   // fiscal document 3, a receipt
  // Before the delay the storage and the last receipt answer as before the documents.
  EXPECT_EQ(Ok("78", {"3", "0", "0"}).at(1), "1");
  EXPECT_EQ(Run("78", {"11", "3", "0"}).Error, recNoData);
  EXPECT_EQ(Ok("03", {"2"}).at(4), "0");
  // At 399 ms neither document counts, and at exactly 400 ms both are counted together.
  FClock.Tick += milliseconds(399);
  EXPECT_EQ(Ok("78", {"3", "0", "0"}).at(1), "1");
  FClock.Tick += milliseconds(1);
  EXPECT_EQ(Ok("78", {"3", "0", "0"}).at(1), "3");
  EXPECT_EQ(Run("78", {"11", "3", "0"}).Error, recOk);
  EXPECT_THAT(Ok("03", {"2"}), ::testing::ElementsAre("2", "2", "1", "1", "3", "10.00", "0.00",
                                                      "0.00", ::testing::_));
}

TEST_F(VirtualRegisterTest, AnEmptyStorageHoldsNoDocumentUntilTheFirst) {
  // After EmptyStorage the count and the last receipt number both read 0, and the shift report
  // becomes document 1.
  FRegister.EmptyStorage();
  EXPECT_EQ(Ok("78", {"3", "0", "0"}).at(1), "0");
  EXPECT_EQ(Ok("03", {"2"}).at(4), "0");
  OpenShift();
  EXPECT_EQ(Ok("78", {"3", "0", "0"}).at(1), "1");
}

TEST_F(VirtualRegisterTest, HeldUnsentDocumentsAreDatedBackInOrder) {
  OpenShift();
  Sell("10");
  FRegister.MarkDocumentsSent();
  FRegister.HoldUnsentDocuments(5);  // all were sent: the last document is held back
  const auto unsent = Ok("78", {"7", "0", "0"});
  EXPECT_EQ(unsent.at(2), "1");
  EXPECT_EQ(unsent.at(3), "3");
  // The first unsent date moves five days before the clock's day, and the loop checks that dates
  // still rise with document order.
  EXPECT_EQ(unsent.at(4), "031226");
  const auto& documents = FRegister.State().Documents;
  for (size_t i = 1; i < documents.size(); ++i)
    EXPECT_LE(documents[i - 1].Date, documents[i].Date) << "document " << documents[i].Number;
  FRegister.HoldUnsentDocuments(1);  // a shorter hold moves nothing forward
  EXPECT_EQ(Ok("78", {"7", "0", "0"}).at(4), "031226");
}

TEST_F(VirtualRegisterTest, DocumentTypesTheRegisterAccepts) {
  OpenShift();
  // Types 1 to 7 open and are cancelled, while 0 and 8 are refused.
  for (int type = 1; type <= 7; ++type) {
    EXPECT_EQ(Run("30", {std::to_string(type), "1", "", "1"}).Error, 0) << type;
    Ok("32");
  }
  for (const char* type : {"0", "8"}) EXPECT_EQ(Run("30", {type, "1", "", "1"}).Error, recBadField);
  // "53" accepts types 2, 3, 6 and 7 and refuses 1, 4 and 5. The copies leave the storage at 2
  // documents: the registration report and the shift report.
  for (int type : {2, 3, 6, 7}) {
    EXPECT_EQ(Run("53", {std::to_string(type), "1", "", "5", "1", "071226", "120000"}).Error, 0);
    Ok("31", {"0", ""});  // a copy closes without payment and stays out of the storage
  }
  for (const char* type : {"1", "4", "5"})
    EXPECT_EQ(Run("53", {type, "1", "", "5", "1", "071226", "120000"}).Error, recBadField);
  EXPECT_EQ(Ok("78", {"3", "0", "0"}).at(1), "2");
}

TEST_F(VirtualRegisterTest, CommandsTheStateDoesNotAllowGiveTheirExtendedError) {
  struct TCase {
    std::vector<std::pair<std::string, std::vector<std::string>>> Setup;
    std::string Command;
    std::vector<std::string> Fields;
    int Extended;
  };
  const std::vector<TCase> cases = {
      {{}, "30", {"2", "1", "", "1"}, eeNoSession},
      {{{"10", {"081226", "093000"}}}, "30", {"2", "1", "", "1"}, eeShiftClosed},
      {{}, "42", {"Товар", "", "1", "1", "0"}, eeNoDocument},
      {{{"30", {"1", "1", "", "1"}}}, "42", {"Товар", "", "1", "1", "0"}, eeNotReceipt},
      {{{"30", {"1", "1", "", "1"}}}, "30", {"1", "1", "", "1"}, eeDocumentOpen},
      {{{"30", {"1", "1", "", "1"}}}, "48", {"", "1"}, eeNotCashDocument},
      {{}, "31", {"0", ""}, eeNoDocument},
  };
  for (const TCase& c : cases) {
    // Each case starts from a new register on the shared clock, and its setup commands must all
    // succeed before the refused command is tried.
    TVirtualRegister fresh(FClock);
    for (const auto& [command, fields] : c.Setup)
      ASSERT_EQ(fresh.Execute(command, fields).Error, 0);
    EXPECT_EQ(fresh.Execute(c.Command, c.Fields).Error, recBadState) << c.Command;
    EXPECT_EQ(fresh.Execute("06", {"1"}).Fields.at(1), std::to_string(c.Extended)) << c.Command;
  }
  // A later success clears the extended error.
  EXPECT_EQ(Run("32").Error, recBadState);
  EXPECT_EQ(Extended(), eeNoDocument);
  Ok("00");
  EXPECT_EQ(Extended(), eeNone);
}

TEST_F(VirtualRegisterTest, BadFieldsAreRefusedWithCode03) {
  OpenShift();
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"01", {"12"}},
      {"01", {"x"}},
      {"02", {"5"}},
      {"82", {"9"}},
      {"82", {"2001"}},
      {"11", {"5", "0"}},
      {"11", {"32", "16"}},
      {"12", {"1", "0", "256"}},
      {"14", {"320226", "0"}},
      {"30", {"2", "100", "", "1"}},
      {"47", {"16", "1", ""}},
      {"93", {"6"}},
      {"53", {"2", "0", "", "1", "1", "081226", "120000"}},
      {"42", {"Товар", "", "-1", "1", "0"}},
      {"42", {"Товар", "", "1", "1e3", "0"}},
      {"42", {"Товар", "", "1", "1", "6"}},
  };
  // Every listed case is refused as a bad field. For "82", 9 and 2001 are refused while 10 and
  // 2000 pass.
  for (const auto& [command, fields] : cases)
    EXPECT_EQ(Run(command, fields).Error, recBadField) << command << " " << fields.at(0);
  EXPECT_EQ(Run("99").Error, recUnknownCommand);
  EXPECT_EQ(Run("82", {"10"}).Error, 0);
  EXPECT_EQ(Run("82", {"2000"}).Error, 0);
}

TEST_F(VirtualRegisterTest, SettingTablesReadAndWrite) {
  // Table 32 row 0 holds a text before anything is written, while row 15 is empty until written.
  EXPECT_EQ(Ok("11", {"32", "0"}).at(0), "НАЛИЧНЫМИ");
  EXPECT_EQ(Ok("11", {"32", "15"}).at(0), "");
  Ok("12", {"32", "15", "БАРТЕР"});
  EXPECT_EQ(Ok("11", {"32", "15"}).at(0), "БАРТЕР");
  Ok("12", {"1", "0", "35"});
  EXPECT_EQ(Ok("11", {"1", "0"}).at(0), "35");
  // Every listed table answers a read of row 0.
  for (int table : {1, 4, 10, 30, 31, 32, 40, 41, 71, 72, 73, 74, 75, 76, 77, 78})
    EXPECT_EQ(Run("11", {std::to_string(table), "0"}).Error, 0) << table;
  // A 65-character value for table 30 is refused.
  EXPECT_EQ(Run("12", {"30", "0", std::string(65, 'x')}).Error, recBadField);
}

TEST_F(VirtualRegisterTest, ClockIsSetAndCheckedAgainstTheHost) {
  // Once set, the register's clock advances by the one hour the host clock moves.
  Ok("14", {"101226", "120000"});
  EXPECT_THAT(Ok("13"), ElementsAre("101226", "120000"));
  FClock.Value += 1.0 / 24;  // the register clock runs with the host's
  EXPECT_THAT(Ok("13"), ElementsAre("101226", "130000"));
  // The computer's clock 10:30 is now far from the register's 13:00.
  EXPECT_EQ(Run("10", {"081226", "103000"}).Error, recClockDiffers);
  // Nothing earlier than the last fiscal document.
  EXPECT_EQ(Run("14", {"011226", "120000"}).Error, recDateEarlier);
}

TEST_F(VirtualRegisterTest, TapeShowsTheReceiptAndNothingOfARefusedCommand) {
  OpenShift();
  // Taking the printed lines drains them, so the shift report printed earlier is dropped here, and
  // the final call finds nothing left.
  FRegister.TakePrintedLines();
  Ok("30", {"2", "1", "Иванов", "1"});
  Ok("42", {"Молоко 3,2%", "", "2", "45.5", "0", "", "", "0", "", "0"});
  Ok("49", {"0", "0", "=====", "", "", ""});
  // The refused item, with quantity 0, prints nothing, as the missing "Молоко\n" line later
  // confirms.
  EXPECT_EQ(Run("42", {"Молоко", "", "0", "45.5", "0"}).Error, recBadField);
  Ok("47", {"0", "100", ""});
  Ok("31", {"0", ""});
  const auto lines = FRegister.TakePrintedLines();
  std::string tape;
  for (const auto& l : lines) tape += l + "\n";
  EXPECT_THAT(tape, HasSubstr("ПРИХОД"));
  EXPECT_THAT(tape, HasSubstr("Молоко 3,2%\n"));
  EXPECT_THAT(tape, HasSubstr("2 x 45.50"));
  EXPECT_THAT(tape, HasSubstr("=====\n"));
  EXPECT_THAT(tape, HasSubstr("СДАЧА"));
  EXPECT_EQ(tape.find("Молоко\n"), std::string::npos);
  // Line length is counted in UTF-8 characters, not bytes, because the Cyrillic text takes two
  // bytes a letter.
  for (const auto& l : lines) EXPECT_LE(Utf8Length(l), 44u) << l;
  EXPECT_TRUE(FRegister.TakePrintedLines().empty());
}

TEST_F(VirtualRegisterTest, PaperOutStopsPrintingCommands) {
  OpenShift();
  // With no paper, opening a receipt is refused and no document opens; "04" field 0 reads "2".
  FRegister.SetPaperOut(true);
  EXPECT_EQ(Run("30", {"2", "1", "", "1"}).Error, recPaperOut);
  EXPECT_EQ(Ok("04").at(0), "2");
  EXPECT_EQ(Ok("00").at(2), "0");
  FRegister.SetPaperOut(false);
  Sell("1");
}

TEST_F(VirtualRegisterTest, StateSurvivesJsonAndTheStateFile) {
  OpenShift();
  Sell("12.34", 1);
  // The receipt left open makes the restored status non-zero, which the check after loading relies
  // on.
  Ok("30", {"2", "1", "Кассир", "1"});  // left open across the restart
  Ok("12", {"30", "0", "ООО «Ёлка»"});

  // The process id in the folder name keeps runs on one machine apart.
  const auto dir =
      std::filesystem::temp_directory_path() / ("korund-state-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TStateStore store(dir / "state.json", false);
  ASSERT_TRUE(store.Save(FRegister.State())) << store.Error();

  TVirtualRegister restarted(FClock);
  TRegisterState loaded;
  ASSERT_TRUE(store.Load(loaded));
  restarted.SetState(loaded);
  // Equal JSON before and after the round trip shows that saving and loading keep the whole state.
  EXPECT_EQ(StateToJson(restarted.State()), StateToJson(FRegister.State()));
  // Field 2 of counter 3, the card sale of 12.34, survives the reload.
  EXPECT_EQ(restarted.Execute("01", {"3"}).Fields.at(2), "12.34");
  EXPECT_EQ(restarted.Execute("11", {"30", "0"}).Fields.at(0), "ООО «Ёлка»");
  EXPECT_NE(restarted.Execute("00", {}).Fields.at(2), "0");

  // A damaged file is refused rather than replaced by a fresh register.
  std::ofstream(dir / "state.json") << "{\"format\": 1, \"serialNumber\": ";
  TRegisterState damaged;
  // A truncated JSON file makes Load throw, while a missing file only makes it return false.
  EXPECT_THROW(store.Load(damaged), Exception);
  EXPECT_FALSE(TStateStore(dir / "missing.json").Load(damaged));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korund
