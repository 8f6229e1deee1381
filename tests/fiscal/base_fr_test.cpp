/*
 * Tests the fiscal-register base class TBaseFR through its dispatch layer. CallTask invokes a
 * named fiscal method with a Variant InData, and the tests check the returned code, description
 * and OutData. TPlainFR keeps the base hooks, so every call ends in the base's not-supported
 * answer. TRecordingFR overrides each hook to record the typed arguments it receives, optionally
 * fill its out-parameters, and return a configured code and text. The tables show how the base
 * unpacks InData into hook arguments, rejects bad input before any hook runs, range-checks
 * receipts and packs document results back into OutData.
 */
#include "fiscal/base_fr.h"

#include <gtest/gtest.h>

#include "core/format_settings.h"
#include "core/module_info.h"
#include "core/result_codes.h"
#include "fiscal_test_support.h"
#include "support/host_call.h"

namespace korund {
namespace {

using test::CallTask;
using test::Describe;
using test::MakeTable;
using test::TFixedClock;
using test::TObjectRef;

// PrintExtReport uses this as the default for both report dates when InData omits them. An
// untouched document date also comes back as this value.
constexpr TDateTime kNow = 43224.5;       // 2018-05-04 12:00, the fixed clock
// Kept apart from kNow so a test can tell a date written by a hook from the framework's default.
constexpr TDateTime kDocDate = 43225.25;  // what the hooks report

// A fiscal register without a printer: the TBaseFR hooks as they are.
class TPlainFR : public TBaseFR {};

// A fiscal register whose hooks record their typed arguments and answer as configured.
class TRecordingFR : public TBaseFR {
 public:
  // One hook invocation. The typed arguments are boxed into Variants in the hook's own parameter
  // order, so Describe can render them for comparison.
  struct THookCall {
    std::string Name;
    std::vector<Variant> Args;
  };
  // An empty list after a call means the base rejected the input before reaching any hook.
  std::vector<THookCall> Hooks;
  // Returned by every hook; any nonzero value makes the method fail with it. When Text is empty,
  // the description comes from the framework, as the 3005 case shows.
  int32_t Code = 0;
  std::string Text;
  // When false, the hooks leave their out-parameters alone, which exposes the values the framework
  // puts there before calling a hook.
  bool WriteOutputs = true;
  // Copied into the document result by every document-producing hook; kDocOut is how the base
  // packs it.
  TDocumentResult Doc{5, 6, 7, kDocDate};
  // doc.RecNum as it arrives at the hook, captured before Doc overwrites it.
  int32_t IncomingRecNum = 0;
  int32_t RecType = 2;
  // TCurrency counts ten-thousandths, so 105000 packs as Currency:10.5.
  TCurrency RecSum{105000};
  TFPStateInfo State;
  int32_t Unsent = 0;
  std::string TemplateDescription = "Шаблон";
  Variant TemplateData = MakeArray({Variant(1)});

  // Returns "" when no hook ran, so failing cases never match a method name.
  std::string LastHook() const { return Hooks.empty() ? "" : Hooks.back().Name; }
  std::string LastArgs() const {
    return Hooks.empty() ? "" : Describe(MakeArray(Hooks.back().Args));
  }

 protected:
  // Records the call first, then hands back Text and Code. Text is passed even on success, so a
  // test can see what the base does with it.
  int32_t Answer(const char* name, std::vector<Variant> args, std::string& d) {
    Hooks.push_back({name, std::move(args)});
    d = Text;
    return Code;
  }
  // The incoming RecNum is saved before the configured Doc replaces the whole result.
  int32_t AnswerDoc(const char* name, std::vector<Variant> args, TDocumentResult& doc,
                    std::string& d) {
    IncomingRecNum = doc.RecNum;
    if (WriteOutputs) doc = Doc;
    return Answer(name, std::move(args), d);
  }
  static Variant S(const std::string& s) { return Variant(s); }
  // Wraps the value as a date Variant so Describe shows "Date:" rather than a plain number.
  static Variant D(TDateTime t) { return Variant::Date(t); }

  int32_t OpenDay(const std::string& id, const std::string& name, TDocumentResult& doc,
                  std::string& d) override {
    return AnswerDoc("OpenDay", {S(id), S(name)}, doc, d);
  }
  int32_t PrintReceipt(Variant& items, Variant& payments, Variant& common, TDocumentResult& doc,
                       std::string& d) override {
    return AnswerDoc("PrintReceipt", {items, payments, common}, doc, d);
  }
  int32_t Encash(int32_t type, TCurrency sum, TDocumentResult& doc, std::string& d) override {
    return AnswerDoc("Encash", {Variant(type), Variant(sum)}, doc, d);
  }
  int32_t PrintXReport(TDocumentResult& doc, const std::string& cashier, std::string& d) override {
    return AnswerDoc("PrintXReport", {S(cashier)}, doc, d);
  }
  // The arguments are recorded in the hook's order, which differs from InData. InData [2, d1, d2,
  // 3, 4, 5] arrives here as kind 2, p3 3, then the two dates.
  int32_t PrintExtReport(int32_t kind, int32_t p3, TDateTime d1, TDateTime d2, int32_t p4,
                         int32_t p5, TDocumentResult& doc, std::string& d) override {
    return AnswerDoc("PrintExtReport",
                     {Variant(kind), Variant(p3), D(d1), D(d2), Variant(p4), Variant(p5)}, doc, d);
  }
  int32_t PrintZReport(TDocumentResult& doc, const std::string& cashier, std::string& d) override {
    return AnswerDoc("PrintZReport", {S(cashier)}, doc, d);
  }
  // noCut defaults to false when InData has only three elements.
  int32_t PrintTemplateDocument(const Variant& data, int32_t num, int32_t dest, bool noCut,
                                std::string& d) override {
    return Answer("PrintTemplateDocument", {data, Variant(num), Variant(dest), Variant(noCut)}, d);
  }
  // The tables are 3 columns by 2 rows and 2 by 1, which Describe renders as "table 3x2" and
  // "table 2x1".
  int32_t GetCountersInfo(Variant& counters, Variant& payments, std::string& d) override {
    if (WriteOutputs) {
      counters = MakeTable(3, {{}, {}});
      payments = MakeTable(2, {{}});
    }
    return Answer("GetCountersInfo", {}, d);
  }
  // recType and recSum are filled before AnswerDoc, so WriteOutputs gates them the same way it
  // gates the document.
  int32_t GetLastDocInfo(TDocumentResult& doc, int32_t& recType, TCurrency& recSum,
                         std::string& d) override {
    if (WriteOutputs) {
      recType = RecType;
      recSum = RecSum;
    }
    return AnswerDoc("GetLastDocInfo", {}, doc, d);
  }
  int32_t OpenDrawer(std::string& d) override { return Answer("OpenDrawer", {}, d); }
  int32_t GetFPStateInfo(TFPStateInfo& state, std::string& d) override {
    if (WriteOutputs) state = State;
    return Answer("GetFPStateInfo", {}, d);
  }
  int32_t GetDateTime(TDateTime& fpDate, std::string& d) override {
    if (WriteOutputs) fpDate = kDocDate;
    return Answer("GetDateTime", {}, d);
  }
  int32_t SetDateTime(TDateTime fpDate, std::string& d) override {
    return Answer("SetDateTime", {D(fpDate)}, d);
  }
  int32_t PrintText(const std::string& text, bool noCut, int32_t dest, std::string& d) override {
    return Answer("PrintText", {S(text), Variant(noCut), Variant(dest)}, d);
  }
  int32_t UploadTemplate(int32_t num, const std::string& description, const Variant& data,
                         std::string& d) override {
    return Answer("UploadTemplate", {Variant(num), S(description), data}, d);
  }
  int32_t DownloadTemplate(int32_t num, std::string& description, Variant& data,
                           std::string& d) override {
    if (WriteOutputs) {
      description = TemplateDescription;
      data = TemplateData;
    }
    return Answer("DownloadTemplate", {Variant(num)}, d);
  }
  int32_t PrintEGAISSubReport(const std::string& inn, const std::string& kpp, const std::string& qr,
                              const std::string& footprint, TDocumentResult& doc,
                              std::string& d) override {
    return AnswerDoc("PrintEGAISSubReport", {S(inn), S(kpp), S(qr), S(footprint)}, doc, d);
  }
  int32_t PrintSettlementsCurrentStatus(TDocumentResult& doc, std::string& d) override {
    return AnswerDoc("PrintSettlementsCurrentStatus", {}, doc, d);
  }
  int32_t PrintDocumentCopy(int32_t num, std::string& d) override {
    return Answer("PrintDocumentCopy", {Variant(num)}, d);
  }
  // Unsent drives the quantity; the date is packed only for a positive count.
  int32_t CheckUnsentDocuments(int32_t& quantity, TDateTime& date, std::string& d) override {
    if (WriteOutputs) {
      quantity = Unsent;
      date = kDocDate;
    }
    return Answer("CheckUnsentDocuments", {}, d);
  }
  int32_t PrintCorrectionReceipt(int32_t recType, TCurrency summ, int32_t paymentType,
                                 TDocumentResult& doc, std::string& d) override {
    return AnswerDoc("PrintCorrectionReceipt",
                     {Variant(recType), Variant(summ), Variant(paymentType)}, doc, d);
  }
};

// Short builder for a one-dimensional InData array.
Variant A(std::vector<Variant> items) {
  return MakeArray(std::move(items));
}

class FiscalTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so FFormat exists before the separator changes. With
  // '.', money and dates read as "12.3457" and "43001.5".
  FiscalTest() { FormatSettings().DecimalSeparator = '.'; }
  TFormatSettingsGuard FFormat;
  TFixedClock FClockSource{kNow};
  // Installs the fixed clock for the test's lifetime so date defaults equal kNow.
  TScopedClock FClock{FClockSource};
};

// Dispatch order: the name at index i has DISPID 10 + i.
const std::vector<std::string>& kFiscalNames = TBaseFR::MethodNames();

// InData each method accepts.
Variant GoodInData(const std::string& method) {
  // Column 3 holds the department, which a fiscal receipt requires.
  const Variant table = MakeTable(22, {{Variant("Хлеб"), Variant(), Variant(), Variant(1)}});
  if (method == "PrintReceipt")
    return A({table, MakeTable(5, {{Variant(0), Variant(10)}}), A({Variant(0), Variant(false)})});
  if (method == "Encash") return A({Variant(0), Variant(100)});
  if (method == "PrintExtReport") return A({Variant(1)});
  if (method == "PrintTemplateDocument") return A({A({}), Variant(1), Variant(0)});
  if (method == "SetDateTime") return A({Variant::Date(kNow)});
  if (method == "PrintText") return A({Variant("текст")});
  if (method == "UploadTemplate") return A({Variant(1), Variant("d"), A({})});
  if (method == "DownloadTemplate") return A({Variant(1)});
  if (method == "PrintEGAISSubReport")
    return A({Variant("1"), Variant("2"), Variant(3), Variant("q"), Variant("f")});
  if (method == "PrintDocumentCopy") return A({Variant(1)});
  if (method == "PrintCorrectionReceipt") return A({Variant(0), Variant(1), Variant(0)});
  return A({});
}

// 31 methods minus the 21 fiscal ones leaves the standard methods at identifiers 0 to 9.
TEST_F(FiscalTest, FiscalMethodsFollowTheStandardOnesWithIdentifiersTenToThirty) {
  TObjectRef<TPlainFR> fr;
  ASSERT_EQ(fr->Methods().size(), 31u);
  ASSERT_EQ(kFiscalNames.size(), 21u);
  for (int i = 0; i < 21; ++i) {
    std::string name = kFiscalNames[static_cast<size_t>(i)];
    DISPID id = -1;
    EXPECT_EQ(fr->GetIDsOfNames(&name, 1, &id), kS_OK);
    EXPECT_EQ(id, 10 + i) << name;
    EXPECT_TRUE(fr->Methods()[static_cast<size_t>(id)].IsSpecific);
    EXPECT_TRUE(fr->Methods()[static_cast<size_t>(id)].IsPublic);
  }
  EXPECT_EQ(fr->DeviceInfo().TypeName, "FiscalPrinter");
  // Equals the MaxReceiptRowLength default of 48.
  EXPECT_EQ(fr->LineLen(), 48);
  // -1 means unset. The receipt tests show that a range is checked only when both of its bounds
  // are set.
  for (int32_t limit : {fr->MinDept(), fr->MaxDept(), fr->MinTax(), fr->MaxTax(),
                        fr->MinPaymentType(), fr->MaxPaymentType()})
    EXPECT_EQ(limit, -1);
}

TEST_F(FiscalTest, FiscalSettingsFollowTheFrameworkOnesWithTheirDefaults) {
  TObjectRef<TPlainFR> fr;
  // The settings are listed in index order. The first three come before the fiscal-specific ones.
  const char* expected[] = {"DefaultTimeOut=120",
                            "EventLogEnabled=False",
                            "DebugLogEnabled=False",
                            "MaxReceiptRowLength=48",
                            "MaxSlipRowLength=100",
                            "SlipRows=0",
                            "HeaderText=",
                            "FooterText=",
                            "FullCutCode=21",
                            "PartialCutCode=22",
                            "INN=",
                            "KPP=",
                            "CutString="};
  ASSERT_EQ(fr->SettingsCount(), 13);
  for (int32_t i = 0; i < 13; ++i) {
    const TSettingStruct* s = fr->GetSetting(i);
    EXPECT_EQ(s->ID + "=" + s->Value.AsString(), expected[i]);
    EXPECT_FALSE(s->ReadOnly);
  }
  EXPECT_EQ(fr->FindSetting("CutString")->Name, "Маркер отреза");
  EXPECT_EQ(fr->FindSetting("MaxSlipRowLength")->ValueType, dtNumber);
}

TEST_F(FiscalTest, TheFrameworkHooksAnswerNotSupported) {
  TObjectRef<TPlainFR> fr;
  for (const std::string& name : kFiscalNames) {
    SCOPED_TRACE(name);
    // The template methods work without a register: they have their own tests.
    const std::string method = name;
    // These three are skipped because, unlike the others, they succeed without register hooks.
    if (method == "UploadTemplate" || method == "DownloadTemplate" ||
        method == "PrintTemplateDocument")
      continue;
    // Hr stays S_OK while the method fails: the failure is carried in OutData as a code and a
    // text.
    const auto r = CallTask(*fr, name, GoodInData(name));
    ASSERT_EQ(r.Hr, kS_OK);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(Describe(r.OutData), "[Integer:1003, String:Команда не поддерживается устройством]");
  }
  // PrintExtReport reads its arguments first.
  EXPECT_EQ(CallTask(*fr, "PrintExtReport", A({})).Code(), 1004);
  std::string description;
  // DeviceTest prints through the PrintText hook, so without a register it fails with that hook's
  // not-supported text.
  EXPECT_FALSE(fr->DeviceTest(description));
  EXPECT_EQ(description, "Команда не поддерживается устройством");
}

// One call of a fiscal method: the InData, the expected code, and on success the hook's typed
// arguments and OutData as Describe shows them (empty hook text = hook not called).
struct TMethodCase {
  const char* method;
  // May be an array or a bare non-array Variant. The cases show a bare value behaving like an
  // empty array for methods with optional arguments.
  Variant inData;
  int32_t code;
  std::string hookArgs;
  std::string outData;
};

// The four fields of TRecordingFR::Doc in their packed order.
const std::string kDocOut = "[Integer:5, Integer:6, Integer:7, Date:43225.25]";

// Unpacking rules the cases pin down. Missing trailing elements take defaults, and an Integer is
// accepted where a String is expected. Wrong kinds, nested arrays, too few required elements and
// an amount that cannot fit a currency give 1004. An empty array as a string, text given for a
// bool, or a missing copy number give 1001. Methods without arguments ignore InData.
std::vector<TMethodCase> MethodCases() {
  const Variant d1 = Variant::Date(43000.0), d2 = Variant::Date(43001.5);
  const Variant items = MakeTable(22, {{Variant("Хлеб"), Variant(), Variant(), Variant(1)}});
  const Variant payments = MakeTable(5, {{Variant(0), Variant(10)}});
  const Variant common = A({Variant(0), Variant(false)});
  const Variant tmpl = A({Variant(7)});
  // Encash turns a bool true into type -1 and rounds 12.345678 to 12.3457. PrintXReport and
  // PrintZReport take the cashier from element 1. An empty INN or KPP for the EGAIS report is
  // replaced by the settings.
  return {
      {"OpenDay", A({Variant("12"), Variant("Иванов")}), 0, "[String:12, String:Иванов]", kDocOut},
      {"OpenDay", A({}), 0, "[String:, String:]", kDocOut},
      {"OpenDay", Variant(), 0, "[String:, String:]", kDocOut},
      {"OpenDay", A({Variant(12)}), 0, "[String:12, String:]", kDocOut},
      {"OpenDay", A({A({})}), 1004, "", ""},

      {"PrintReceipt", A({items, payments, common}), 0,
       "[table 22x1, table 5x1, [Integer:0, Boolean:False]]", kDocOut},
      {"PrintReceipt", A({items, payments}), 1004, "", ""},
      {"PrintReceipt", A({A({Variant(1)}), payments, common}), 1004, "", ""},
      {"PrintReceipt", A({items, A({Variant(1)}), common}), 1004, "", ""},
      {"PrintReceipt", A({items, payments, MakeTable(2, {{Variant(0), Variant(false)}})}), 1004, "",
       ""},
      {"PrintReceipt", A({items, payments, A({Variant(0)})}), 1004, "", ""},
      {"PrintReceipt", A({items, payments, A({Variant(0), Variant("нет")})}), 1004, "", ""},
      {"PrintReceipt", A({items, Variant("x"), common}), 1004, "", ""},

      {"Encash", A({Variant(1), Variant(12.345678)}), 0, "[Integer:1, Currency:12.3457]", kDocOut},
      {"Encash", A({Variant(true), Variant(TCurrency{50000})}), 0, "[Integer:-1, Currency:5]",
       kDocOut},
      {"Encash", A({Variant(1), Variant("100")}), 1004, "", ""},
      {"Encash", A({Variant(1.0), Variant(100)}), 1004, "", ""},
      {"Encash", A({Variant(1)}), 1004, "", ""},
      {"Encash", A({Variant(1), Variant(1e300)}), 1004, "", ""},

      {"PrintXReport", A({Variant(), Variant("Петров")}), 0, "[String:Петров]", kDocOut},
      {"PrintXReport", Variant(), 0, "[String:]", kDocOut},
      {"PrintZReport", A({Variant(9), Variant("Петров")}), 0, "[String:Петров]", kDocOut},
      {"PrintZReport", A({Variant(), A({})}), 1001, "", ""},

      {"PrintExtReport", A({Variant(2), d1, d2, Variant(3), Variant(4), Variant(5)}), 0,
       "[Integer:2, Integer:3, Date:43000, Date:43001.5, Integer:4, Integer:5]", kDocOut},
      {"PrintExtReport", A({Variant(2)}), 0,
       "[Integer:2, Integer:0, Date:43224.5, Date:43224.5, Integer:0, Integer:0]", kDocOut},
      {"PrintExtReport", A({}), 1004, "", ""},
      {"PrintExtReport", A({Variant(2), Variant("вчера")}), 1004, "", ""},

      {"PrintTemplateDocument", A({tmpl, Variant(3), Variant(1)}), 0,
       "[[Integer:7], Integer:3, Integer:1, Boolean:False]", "Empty"},
      {"PrintTemplateDocument", A({tmpl, Variant(3), Variant(0), Variant(true)}), 0,
       "[[Integer:7], Integer:3, Integer:0, Boolean:True]", "Empty"},
      {"PrintTemplateDocument", A({Variant("x"), Variant(3), Variant(1)}), 1004, "", ""},
      {"PrintTemplateDocument", A({tmpl, Variant("3"), Variant(1)}), 1004, "", ""},
      {"PrintTemplateDocument", A({tmpl, Variant(3)}), 1004, "", ""},
      {"PrintTemplateDocument", A({tmpl, Variant(3), Variant(1), Variant("abc")}), 1001, "", ""},

      {"GetCountersInfo", Variant(), 0, "[]", "[table 3x2, table 2x1]"},
      {"GetLastDocInfo", Variant(), 0, "[]",
       "[Integer:5, Integer:6, Integer:7, Date:43225.25, Integer:2, Currency:10.5]"},
      {"OpenDrawer", Variant("ignored"), 0, "[]", "Empty"},
      {"GetFPStateInfo", Variant(), 0, "[]",
       "[Integer:1, Integer:2, Integer:3, Integer:4, Integer:5, Integer:6, Integer:7, Integer:8, "
       "Integer:9, Integer:10, String:0123456789, Integer:11]"},
      {"GetDateTime", Variant(), 0, "[]", "[Date:43225.25]"},

      {"SetDateTime", A({Variant::Date(43100.75)}), 0, "[Date:43100.75]", "Empty"},
      {"SetDateTime", A({Variant("04.05.2018")}), 1004, "", ""},
      {"SetDateTime", A({Variant(43100.75)}), 1004, "", ""},
      {"SetDateTime", A({}), 1004, "", ""},

      {"PrintText", A({Variant("Строка")}), 0, "[String:Строка, Boolean:False, Integer:0]",
       "Empty"},
      {"PrintText", A({Variant("Строка"), Variant(true), Variant(1)}), 0,
       "[String:Строка, Boolean:True, Integer:1]", "Empty"},
      {"PrintText", A({Variant(5)}), 1004, "", ""},
      {"PrintText", Variant("Строка"), 1004, "", ""},
      {"PrintText", A({Variant("Строка"), Variant("abc")}), 1001, "", ""},

      {"UploadTemplate", A({Variant(3), Variant("Описание"), tmpl}), 0,
       "[Integer:3, String:Описание, [Integer:7]]", "Empty"},
      {"UploadTemplate", A({Variant(3), Variant("Описание")}), 1004, "", ""},
      {"UploadTemplate", A({Variant(3), Variant(4), tmpl}), 1004, "", ""},
      {"DownloadTemplate", A({Variant(3)}), 0, "[Integer:3]", "[String:Шаблон, [Integer:1]]"},
      {"DownloadTemplate", A({Variant("3")}), 1004, "", ""},

      {"PrintEGAISSubReport",
       A({Variant("7700000000"), Variant("770001001"), Variant(12), Variant("qr"), Variant("fp")}),
       0, "[String:7700000000, String:770001001, String:qr, String:fp]", kDocOut},
      {"PrintEGAISSubReport",
       A({Variant(""), Variant(""), Variant(12), Variant("qr"), Variant("fp")}), 0,
       "[String:111, String:222, String:qr, String:fp]", kDocOut},
      {"PrintEGAISSubReport", A({Variant(""), Variant(""), Variant(12), Variant("qr")}), 1004, "",
       ""},
      {"PrintEGAISSubReport",
       A({Variant(""), Variant(""), Variant("двенадцать"), Variant("qr"), Variant("fp")}), 1004, "",
       ""},

      {"PrintSettlementsCurrentStatus", Variant(), 0, "[]", kDocOut},
      {"CheckUnsentDocuments", Variant(), 0, "[]", "[Byte:0]"},

      {"PrintDocumentCopy", A({Variant(17)}), 0, "[Integer:17]", "Empty"},
      {"PrintDocumentCopy", A({}), 1001, "", ""},
      {"PrintDocumentCopy", A({Variant("x")}), 1001, "", ""},

      {"PrintCorrectionReceipt", A({Variant(1), Variant(100.5), Variant(2)}), 0,
       "[Integer:1, Currency:100.5, Integer:2]", kDocOut},
      {"PrintCorrectionReceipt", A({Variant(1), Variant(100.5)}), 1001, "", ""},
  };
}

TEST_F(FiscalTest, EveryMethodUnpacksItsInDataAndPacksItsOutData) {
  TObjectRef<TRecordingFR> fr;
  // These settings stand in for the empty INN and KPP in the PrintEGAISSubReport case.
  fr->SetSettingValue("INN", Variant("111"));
  fr->SetSettingValue("KPP", Variant("222"));
  // The packed OutData puts the string before the last integer, so its order differs from this
  // initializer.
  fr->State = TFPStateInfo{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, "0123456789"};
  for (const auto& c : MethodCases()) {
    SCOPED_TRACE(std::string(c.method) + " " + ValueToText(c.inData));
    // Cleared per case so LastHook and LastArgs describe only this call.
    fr->Hooks.clear();
    const auto r = CallTask(*fr, c.method, c.inData);
    ASSERT_EQ(r.Hr, kS_OK);
    EXPECT_EQ(r.Code(), c.code);
    if (c.code == 0) {
      EXPECT_TRUE(r.Ok);
      EXPECT_EQ(fr->LastHook(), c.method);
      EXPECT_EQ(fr->LastArgs(), c.hookArgs);
      EXPECT_EQ(Describe(r.OutData), c.outData);
    } else {
      // Every validation failure must stop before the hook runs.
      EXPECT_TRUE(fr->Hooks.empty()) << fr->LastHook();
      if (c.code == 1004) {
        EXPECT_EQ(r.Description(), "Ошибка входных параметров команды");
      } else {
        EXPECT_FALSE(r.Description().empty());
      }
    }
  }
}

// Defaults seen here: -1 for document numbers, kNow for dates, Empty for an unknown receipt type
// or sum, and an empty string for a template description.
TEST_F(FiscalTest, OutputsTheHookLeavesAloneKeepTheirInitialValues) {
  TObjectRef<TRecordingFR> fr;
  fr->WriteOutputs = false;
  struct Case {
    const char* method;
    std::string outData;
  } cases[] = {
      {"OpenDay", "[Integer:-1, Integer:-1, Integer:-1, Date:43224.5]"},
      {"GetLastDocInfo", "[Integer:-1, Integer:-1, Integer:-1, Date:43224.5, Empty, Empty]"},
      {"GetFPStateInfo",
       "[Integer:-1, Integer:-1, Integer:-1, Integer:-1, Integer:-1, Integer:-1, Integer:-1, "
       "Integer:-1, Integer:-1, Integer:-1, String:, Integer:-1]"},
      {"GetDateTime", "[Date:43224.5]"},
      {"CheckUnsentDocuments", "[Byte:0]"},
      {"GetCountersInfo", "[Empty, Empty]"},
      {"DownloadTemplate", "[String:, Empty]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const auto r = CallTask(*fr, c.method, GoodInData(c.method));
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(Describe(r.OutData), c.outData);
  }
  // The receipt number of the EGAIS report reaches the hook.
  ASSERT_TRUE(CallTask(*fr, "PrintEGAISSubReport", GoodInData("PrintEGAISSubReport")).Ok);
  // The third InData element of the EGAIS report (3 in GoodInData) is not a hook argument. It goes
  // into doc.RecNum.
  EXPECT_EQ(fr->IncomingRecNum, 3);
}

// A receipt type of -1 and the negative sums tried here, raw -10000 and -1, are packed as Empty.
// Zeros are sent as values. A non-positive unsent count packs only [Byte:0].
TEST_F(FiscalTest, DocumentValuesThatMayBeUnknownAreSentAccordingly) {
  TObjectRef<TRecordingFR> fr;
  struct Case {
    int32_t recType;
    int64_t recSum;
    std::string tail;
  } lastDoc[] = {
      {-1, -10000, "Empty, Empty]"},
      {0, 0, "Integer:0, Currency:0]"},
      {3, -1, "Integer:3, Empty]"},
  };
  for (const auto& c : lastDoc) {
    fr->RecType = c.recType;
    fr->RecSum = TCurrency{c.recSum};
    const std::string out = Describe(CallTask(*fr, "GetLastDocInfo", Variant()).OutData);
    EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail);
  }
  struct Unsent {
    int32_t quantity;
    std::string out;
  } unsent[] = {{0, "[Byte:0]"}, {-5, "[Byte:0]"}, {3, "[Integer:3, Date:43225.25]"}};
  for (const auto& c : unsent) {
    fr->Unsent = c.quantity;
    EXPECT_EQ(Describe(CallTask(*fr, "CheckUnsentDocuments", Variant()).OutData), c.out);
  }
}

TEST_F(FiscalTest, AFailingHookPassesItsCodeAndTextAndNothingIsPacked) {
  TObjectRef<TRecordingFR> fr;
  fr->Code = 3005;
  auto r = CallTask(*fr, "PrintXReport", Variant());
  // With Text empty, the framework supplies the description for code 3005, and OutData holds only
  // the code and the text.
  EXPECT_EQ(Describe(r.OutData), "[Integer:3005, String:Смена закрыта]");
  fr->Code = 1001;
  fr->Text = "Нет бумаги в принтере";
  r = CallTask(*fr, "GetDateTime", Variant());
  EXPECT_EQ(Describe(r.OutData), "[Integer:1001, String:Нет бумаги в принтере]");
}

// A receipt with two positions and one payment; cells after the name are set per case.
struct TReceiptCase {
  const char* what;
  // -1 leaves a bound unset. A range is enforced only when both its minimum and its maximum are
  // set.
  int32_t minDept, maxDept, minTax, maxTax, minPay, maxPay;
  bool fiscal;
  std::vector<Variant> secondRow;  // columns 0.. of the second position
  // Column count of the items table. Fewer than 4 columns drops the department column.
  int32_t columns;
  // Written into column 0 of the single payment row.
  int32_t paymentType;
  int32_t code;
  std::string description;
};

TEST_F(FiscalTest, FiscalReceiptsPassTheRangeChecksBeforeTheHook) {
  const Variant V;
  // Errors about a position append a new line with its 1-based number and name. The payment-type
  // error has no such suffix.
  const std::string nl = "\r\nПозиция в чеке: 2) Молоко";
  // The tax group is checked in both column 10 and column 13, while a tax of -1 is not checked
  // against a minimum of 0. None of the limits apply when element 1 of the common array is false.
  const TReceiptCase cases[] = {
      {"within limits",
       1,
       3,
       0,
       5,
       0,
       2,
       true,
       {Variant("Молоко"), V, V, Variant(3), V, V, V, V, V, V, Variant(5), V, V, Variant(0)},
       22,
       2,
       0,
       ""},
      {"department above",
       1,
       3,
       -1,
       -1,
       -1,
       -1,
       true,
       {Variant("Молоко"), V, V, Variant(4)},
       22,
       0,
       3013,
       "Номер отдела вне допустимого диапазона" + nl},
      {"department below",
       1,
       3,
       -1,
       -1,
       -1,
       -1,
       true,
       {Variant("Молоко"), V, V, Variant(0)},
       22,
       0,
       3013,
       "Номер отдела вне допустимого диапазона" + nl},
      {"tax group of column 10",
       -1,
       -1,
       0,
       5,
       -1,
       -1,
       true,
       {Variant("Молоко"), V, V, Variant(1), V, V, V, V, V, V, Variant(6)},
       22,
       0,
       3010,
       "Налоговая группа вне допустимого диапазона" + nl},
      {"second value of column 13",
       -1,
       -1,
       0,
       5,
       -1,
       -1,
       true,
       {Variant("Молоко"), V, V, Variant(1), V, V, V, V, V, V, Variant(1), V, V, Variant(9)},
       22,
       0,
       3010,
       "Налоговая группа вне допустимого диапазона" + nl},
      {"negative tax passes",
       -1,
       -1,
       0,
       5,
       -1,
       -1,
       true,
       {Variant("Молоко"), V, V, Variant(1), V, V, V, V, V, V, Variant(-1)},
       22,
       0,
       0,
       ""},
      {"payment type",
       -1,
       -1,
       -1,
       -1,
       0,
       2,
       true,
       {Variant("Молоко"), V, V, Variant(1)},
       22,
       3,
       3012,
       "Номер оплаты вне допустимого диапазона"},
      {"limits ignored for a non-fiscal receipt",
       1,
       3,
       0,
       5,
       0,
       2,
       false,
       {Variant("Молоко"), V, V, Variant(9), V, V, V, V, V, V, Variant(9)},
       22,
       9,
       0,
       ""},
      {"one limit alone checks nothing",
       1,
       -1,
       -1,
       -1,
       -1,
       -1,
       true,
       {Variant("Молоко"), V, V, Variant(99)},
       22,
       0,
       0,
       ""},
      {"department that is no number",
       -1,
       -1,
       -1,
       -1,
       -1,
       -1,
       true,
       {Variant("Молоко"), V, V, Variant("три")},
       22,
       0,
       1004,
       "Ошибка входных параметров команды" + nl},
  };
  // A fresh register per case, because the limit setters keep their values on the object.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TObjectRef<TRecordingFR> fr;
    fr->SetMinDept(c.minDept);
    fr->SetMaxDept(c.maxDept);
    fr->SetMinTax(c.minTax);
    fr->SetMaxTax(c.maxTax);
    fr->SetMinPaymentType(c.minPay);
    fr->SetMaxPaymentType(c.maxPay);
    // The first row's department 1 lies inside every range tried, so only the second row can fail.
    const Variant items = MakeTable(c.columns, {{Variant("Хлеб"), V, V, Variant(1)}, c.secondRow});
    const Variant payments = MakeTable(5, {{Variant(c.paymentType), Variant(10)}});
    const auto r =
        CallTask(*fr, "PrintReceipt", A({items, payments, A({Variant(0), Variant(c.fiscal)})}));
    EXPECT_EQ(r.Code(), c.code);
    EXPECT_EQ(r.Description(), c.description);
    // The hook runs exactly once on success and never after a rejected receipt.
    EXPECT_EQ(fr->Hooks.size(), c.code == 0 ? 1u : 0u);
  }
}

TEST_F(FiscalTest, AFiscalReceiptNeedsTheDepartmentColumnButANonFiscalOneDoesNot) {
  TObjectRef<TRecordingFR> fr;
  // Three columns leave out column 3, so the department is missing for the first position.
  const Variant items = MakeTable(3, {{Variant("Хлеб")}});
  const Variant payments = MakeTable(2, {{Variant(0), Variant(10)}});
  auto r = CallTask(*fr, "PrintReceipt", A({items, payments, A({Variant(0), Variant(true)})}));
  EXPECT_EQ(r.Code(), 1004);
  EXPECT_EQ(r.Description(), "Ошибка входных параметров команды\r\nПозиция в чеке: 1) Хлеб");
  r = CallTask(*fr, "PrintReceipt", A({items, payments, A({Variant(0), Variant(1)})}));
  // Element 1 of the common array is the fiscal flag, and an integer 1 counts as true.
  EXPECT_EQ(r.Code(), 1004);  // element 1 given as 1 still means a fiscal receipt
  // With the flag false, the department column is not required and the receipt reaches the hook.
  r = CallTask(*fr, "PrintReceipt", A({items, payments, A({Variant(0), Variant(false)})}));
  EXPECT_TRUE(r.Ok);
}

TEST_F(FiscalTest, DeviceTestPrintsTheMakerModelAndVersion) {
  TObjectRef<TRecordingFR> fr;
  std::string description;
  // On success the description is the framework's fixed text, not the hook's empty Text.
  EXPECT_TRUE(fr->DeviceTest(description));
  EXPECT_EQ(description, "Нет ошибок");
  const TModuleVersion v = ModuleVersion();
  // The expected version line is Major.Minor.Build from ModuleVersion, printed after a blank line
  // with noCut false and destination 0.
  const std::string version =
      std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Build);
  EXPECT_EQ(fr->LastArgs(),
            "[String:Тарн-Оборудование\r\n\r\n" + version + ", Boolean:False, Integer:0]");
  fr->Code = 1001;
  fr->Text = "Нет связи";
  // On failure the hook's text becomes DeviceTest's description.
  EXPECT_FALSE(fr->DeviceTest(description));
  EXPECT_EQ(description, "Нет связи");
}

}  // namespace
}  // namespace korund
