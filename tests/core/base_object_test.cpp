/*
 * Tests the dispatch base object through the entry points a host uses: a name is looked up with
 * GetIDsOfNames and called through Invoke with its arguments in reverse order. TTestObject
 * registers one plain-style method and one task-style method whose handlers each test replaces, so
 * result codes, exceptions and copy-back into by-reference arguments can be checked. DebugLogTest
 * adds a fixed clock, a log folder of its own for each test named through KORUND_COMMON_APPDATA,
 * and fixed format settings, then reads the day's log file back as CR LF lines. A failing argument
 * binding checks that errors in handing arguments over fail the call and are traced like handler
 * errors.
 */
#include "core/base_object.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/clock.h"
#include "core/exception.h"
#include "core/format_settings.h"

namespace korund {
namespace {

// A dispatch object with one method of each style whose behaviour a test sets.
class TTestObject : public TBaseObject {
 public:
  TTestObject() {
    Initialize();
    // The registered lambdas call the FPlain and FTask members at call time, so a test can swap a
    // handler after construction and the next call uses it.
    AddPrivateMethod("Plain", [this](TSafeArray& p) { return FPlain(p); });
    // Counting before delegating lets a test tell a call refused before the handler ran (count 0)
    // from one that reached it (count 1).
    AddPublicMethod("Task", false, [this](Variant& in, Variant& out, int32_t t, std::string& d) {
      ++FTaskCalls;
      return FTask(in, out, t, d);
    });
    AddSetting("DebugLogEnabled", dtBoolean, Variant(false), false, "Отладочный лог", "");
  }
  // The defaults are a plain handler that returns true and a task handler that returns 0.
  std::function<Variant(TSafeArray&)> FPlain = [](TSafeArray&) { return Variant(true); };
  std::function<int32_t(Variant&, Variant&, int32_t, std::string&)> FTask =
      [](Variant&, Variant&, int32_t, std::string&) { return 0; };
  int FTaskCalls = 0;
};

// Calls a method by name as a host does: arguments in reverse order. `args` then holds what
// the call left in the argument list, so a test can check what `Invoke` wrote there.
HRESULT CallInPlace(TBaseObject& object, const std::string& name, std::vector<Variant>& args,
                    Variant* result = nullptr, TExcepInfo* excep = nullptr) {
  // The identifier stays -1 on an unknown name, and the lookup's code is returned without
  // invoking.
  DISPID id = -1;
  const HRESULT found = object.GetIDsOfNames(&name, 1, &id);
  if (found != kS_OK) return found;
  // For args {InData, OutData, TimeOut} the dispatch array is {TimeOut, OutData, InData}.
  std::vector<Variant> reversed(args.rbegin(), args.rend());
  TDispParams params{reversed.data(), static_cast<uint32_t>(reversed.size())};
  const HRESULT hr = object.Invoke(id, kDISPATCH_METHOD, params, result, excep);
  // Reversing back gives the caller the list in its own order, holding whatever Invoke wrote into
  // the array.
  args.assign(reversed.rbegin(), reversed.rend());
  return hr;
}

// args is taken by value, so anything written into the list itself is dropped and only
// by-reference targets show copy-back.
HRESULT Call(TBaseObject& object, const std::string& name, std::vector<Variant> args,
             Variant* result = nullptr, TExcepInfo* excep = nullptr) {
  return CallInPlace(object, name, args, result, excep);
}

class BaseObjectTest : public ::testing::Test {
 protected:
  // FObject is made with new and never deleted here: this AddRef is balanced by the Release in
  // TearDown.
  void SetUp() override { FObject->AddRef(); }
  void TearDown() override { FObject->Release(); }
  TTestObject* FObject = new TTestObject;
};

TEST_F(BaseObjectTest, NamesAreFoundInAnyLetterCase) {
  // All three spellings of Task resolve, so lookup ignores letter case.
  for (std::string name : {"task", "TASK", "tAsK", "Plain"}) {
    DISPID id = -1;
    EXPECT_EQ(FObject->GetIDsOfNames(&name, 1, &id), kS_OK) << name;
  }
  std::string unknown = "Nope";
  DISPID id = 5;
  // The unknown name gives kE_NOTIMPL and overwrites the earlier 5 with -1.
  EXPECT_EQ(FObject->GetIDsOfNames(&unknown, 1, &id), kE_NOTIMPL);
  EXPECT_EQ(id, -1);
  // Re-registering keeps the identifier.
  FObject->AddPrivateMethod("PLAIN", [](TSafeArray&) { return Variant(2); });
  // The count stays at two and the call through "plain" returns 2, so "PLAIN" replaced the
  // existing entry instead of adding one.
  EXPECT_EQ(FObject->Methods().size(), 2u);
  Variant r;
  EXPECT_EQ(Call(*FObject, "plain", {}, &r), kS_OK);
  EXPECT_EQ(r.AsInteger(), 2);
}

TEST_F(BaseObjectTest, InvokeRejectsBadIdentifiersAndFlags) {
  TDispParams none;
  Variant r;
  // With two methods registered, 100000 fails with kE_FAIL while 2 and -1 report member not found;
  // identifier 0 runs under a flag set that includes kDISPATCH_METHOD but fails for a property get
  // alone.
  EXPECT_EQ(FObject->Invoke(100000, kDISPATCH_METHOD, none, &r, nullptr), kE_FAIL);
  EXPECT_EQ(FObject->Invoke(0, kDISPATCH_PROPERTYGET, none, &r, nullptr), kE_FAIL);
  EXPECT_EQ(FObject->Invoke(0, kDISPATCH_METHOD | kDISPATCH_PROPERTYGET, none, &r, nullptr), kS_OK);
  EXPECT_EQ(FObject->Invoke(2, kDISPATCH_METHOD, none, &r, nullptr), kDISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(FObject->Invoke(-1, kDISPATCH_METHOD, none, &r, nullptr), kDISP_E_MEMBERNOTFOUND);
}

TEST_F(BaseObjectTest, TaskStyleFailureTable) {
  struct Case {
    const char* what;
    std::function<int32_t(Variant&, Variant&, int32_t, std::string&)> handler;
    Variant timeOut;
    HRESULT hr;
    Variant result;
    std::string outText;
  } cases[] = {
      {"code without text takes the table text",
       [](Variant&, Variant& out, int32_t, std::string&) {
         out = Variant(5);
         return 3005;
       },
       Variant(0), kS_OK, Variant(false), "[(3005; 'Смена закрыта')]"},
      {"code with text keeps the text",
       [](Variant&, Variant&, int32_t, std::string& d) {
         d = "своя";
         return 1007;
       },
       Variant(0), kS_OK, Variant(false), "[(1007; 'своя')]"},
      {"error becomes 1001 with its message",
       [](Variant&, Variant&, int32_t, std::string&) -> int32_t { throw Exception("Сбой"); },
       Variant(0), kS_OK, Variant(false), "[(1001; 'Сбой')]"},
      {"success keeps OutData, drops the description",
       [](Variant&, Variant& out, int32_t t, std::string& d) {
         out = Variant(t);
         d = "ignored";
         return 0;
       },
       Variant(int16_t{7}), kS_OK, Variant(true), "7"},
      {"boolean timeout runs", [](Variant&, Variant&, int32_t, std::string&) { return 0; },
       Variant(true), kS_OK, Variant(true), "EMPTY"},
      {"string timeout is refused", nullptr, Variant("1"), kE_INVALIDARG, Variant(), "in"},
      {"double timeout is refused", nullptr, Variant(0.0), kE_INVALIDARG, Variant(), "in"},
      {"missing timeout is refused", nullptr, Variant(), kE_INVALIDARG, Variant(), "in"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    FObject->FTaskCalls = 0;
    // A null handler leaves the previous case's handler installed.
    if (c.handler) FObject->FTask = c.handler;
    Variant inData("in");
    Variant outData("in");
    // InData and OutData go by reference so the test sees what the call wrote; the timeout is
    // appended only when the case has one, so the missing case passes two arguments.
    std::vector<Variant> args = {Variant::RefVariant(&inData), Variant::RefVariant(&outData)};
    if (!c.timeOut.IsEmpty()) args.push_back(c.timeOut);
    Variant result;
    EXPECT_EQ(Call(*FObject, "Task", args, &result), c.hr);
    EXPECT_EQ(ValueToText(result), ValueToText(c.result));
    // "in" marks an OutData the call left untouched, which prints quoted as 'in'.
    EXPECT_EQ(ValueToText(outData), c.outText == "in" ? "'in'" : c.outText);
    EXPECT_EQ(ValueToText(inData), "'in'");
    // Refused calls stop before the handler, so the counter is 0 for them and 1 for every other
    // case.
    EXPECT_EQ(FObject->FTaskCalls, c.hr == kS_OK ? 1 : 0);
  }
}

TEST_F(BaseObjectTest, PlainStyleErrorsBecomeExceptionsAndNothingIsCopiedBack) {
  FObject->FPlain = [](TSafeArray& p) -> Variant {
    // The 99 is written to the handler's copy before the throw; the call fails with
    // kDISP_E_EXCEPTION, scode 1001, the message as Description and the type name as Source, and
    // value keeps 1.
    p.At(0) = Variant(99);
    throw EVariantError("Плохо");
  };
  int32_t value = 1;
  TExcepInfo info;
  EXPECT_EQ(Call(*FObject, "Plain", {Variant::RefInteger(&value)}, nullptr, &info),
            kDISP_E_EXCEPTION);
  EXPECT_EQ(info.scode, 1001);
  EXPECT_EQ(info.Description, "Плохо");
  EXPECT_EQ(info.Source, "EVariantError");
  EXPECT_EQ(value, 1);
}

// Each by-reference slot takes the handler's value converted to its own type: "42" becomes int 42,
// 1 becomes boolean -1, 3.5 becomes the string "3.5", 12 becomes 12.0, and the variant holder
// takes 7.
TEST_F(BaseObjectTest, ByReferenceArgumentsReceiveConvertedValuesAndByValueOnesNever) {
  FObject->FPlain = [](TSafeArray& p) {
    p.At(0) = Variant("42");
    p.At(1) = Variant(1);
    p.At(2) = Variant(3.5);
    p.At(3) = Variant(12);
    p.At(4) = Variant("changed");
    p.At(5) = Variant(7);
    return Variant(true);
  };
  int32_t i = 0;
  int16_t b = 0;
  std::string s = "old";
  double d = 0;
  Variant holder(1);
  Variant r;
  std::vector<Variant> args{Variant::RefInteger(&i), Variant::RefBoolean(&b),
                            Variant::RefString(&s),  Variant::RefDouble(&d),
                            Variant("keep"),         Variant::RefVariant(&holder)};
  ASSERT_EQ(CallInPlace(*FObject, "Plain", args, &r), kS_OK);
  EXPECT_EQ(i, 42);
  // The 16-bit boolean storage holds -1 for true, so a written 1 arrives as -1.
  EXPECT_EQ(b, -1);
  EXPECT_EQ(s, "3.5");
  EXPECT_DOUBLE_EQ(d, 12);
  // The by-value argument in the host's own list is left as the host passed it.
  EXPECT_EQ(args[4].VarType(), varString);
  EXPECT_EQ(args[4].AsString(), "keep");
  EXPECT_EQ(holder.AsInteger(), 7);
  EXPECT_TRUE(r.AsBoolean());
}

TEST_F(BaseObjectTest, ArgumentsArriveResolvedAndWidened) {
  int16_t small = 5;
  // A by-reference variant pointing at a by-reference 16-bit integer: the handler sees the chain
  // resolved and widened to varInteger 5.
  Variant inner = Variant::RefSmallint(&small);
  Variant outer = Variant::RefVariant(&inner);
  FObject->FPlain = [](TSafeArray& p) {
    EXPECT_EQ(p.At(0).VarType(), varInteger);
    EXPECT_EQ(p.At(0).AsInteger(), 5);
    p.At(0) = Variant(6);
    return Variant();
  };
  ASSERT_EQ(Call(*FObject, "Plain", {Variant::RefVariant(&outer)}), kS_OK);
  EXPECT_EQ(small, 6);  // written through the chain into the 16-bit storage
}

TEST_F(BaseObjectTest, CopyBackOfAnUnwritableKindFailsTheCall) {
  FObject->FPlain = [](TSafeArray& p) {
    // "abc" cannot be converted into the integer slot, so the whole call fails as an exception and
    // i stays 0.
    p.At(0) = Variant("abc");
    return Variant();
  };
  int32_t i = 0;
  TExcepInfo info;
  EXPECT_EQ(Call(*FObject, "Plain", {Variant::RefInteger(&i)}, nullptr, &info), kDISP_E_EXCEPTION);
  EXPECT_EQ(i, 0);
}

// ---------------------------------------------------------------------------------------------
// Debug log

struct FixedClock : TClock {
  // A fixed instant of 2018-05-04 13:07:09.005 makes the log prefix and file name predictable;
  // Sleep returns at once and only Monotonic follows real time.
  TDateTime FNow = EncodeDate(2018, 5, 4) + EncodeTime(13, 7, 9, 5);
  TDateTime Now() override { return FNow; }
  std::chrono::steady_clock::time_point Monotonic() override {
    return std::chrono::steady_clock::now();
  }
  void Sleep(std::chrono::milliseconds) override {}
};

class DebugLogTest : public BaseObjectTest {
 protected:
  void SetUp() override {
    BaseObjectTest::SetUp();
    // The process id and test name keep runs and tests apart, and the folder is removed first so
    // leftovers from an earlier run count for nothing.
    FFolder = std::filesystem::temp_directory_path() /
              ("korund-log-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(FFolder);
    // The log code finds its shared folder through this variable; the files land in its libkorund
    // subfolder, which is where Lines reads.
    setenv("KORUND_COMMON_APPDATA", FFolder.c_str(), 1);
    // The expected prefix "13:07:09" needs ':' whatever separator the locale would give.
    FormatSettings().TimeSeparator = ':';
  }
  void TearDown() override {
    BaseObjectTest::TearDown();
    unsetenv("KORUND_COMMON_APPDATA");
    std::filesystem::remove_all(FFolder);
  }
  std::vector<std::string> Lines(const std::string& file) {
    std::ifstream in(FFolder / "libkorund" / file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::string> lines;
    std::string all = ss.str();
    size_t start = 0, end;
    // Lines are split on CR LF only; text after the last CR LF leaves start short of the size and
    // fails the check below.
    while ((end = all.find("\r\n", start)) != std::string::npos) {
      lines.push_back(all.substr(start, end - start));
      start = end + 2;
    }
    EXPECT_EQ(start, all.size()) << "every line ends in CR LF";
    return lines;
  }
  std::filesystem::path FFolder;
  TFormatSettingsGuard FGuard;
  FixedClock FClock;
  // Members are built in declaration order, so FClock exists before FScoped is bound to it.
  TScopedClock FScoped{FClock};
};

TEST_F(DebugLogTest, TracesTaskCallsByteForByte) {
  // Each task call writes an opening "> Task" line with InData and a closing "< Task" line with
  // Result and OutData; WriteDebugLogLine with true writes the caption alone, and WriteDebugLog
  // with empty text still writes "caption: " and a tab.
  FObject->SetDebugLogEnabled(true);
  Variant out;
  Call(*FObject, "Task", {Variant("x"), Variant::RefVariant(&out), Variant(0)});
  FObject->WriteDebugLogLine("caption only", "ignored", true);
  FObject->WriteDebugLog("empty", "");
  // The prefix is the date with dots, the time to the millisecond, the instance identifier and a
  // tab.
  const std::string prefix = "2018.05.04 13:07:09.005 Inst.: " + FObject->InstanceID() + "\t";
  const auto lines = Lines("Debug_2018.05.04.log");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], prefix + "> Task: \tInData: 'x'");
  EXPECT_EQ(lines[1], prefix + "< Task: \tResult=True; OutData: EMPTY");
  EXPECT_EQ(lines[2], prefix + "caption only");
  EXPECT_EQ(lines[3], prefix + "empty: \t");
  // The folder is open to everyone while each file stays its owner's.
  const auto perms = std::filesystem::status(FFolder / "libkorund").permissions();
  EXPECT_TRUE((perms & std::filesystem::perms::sticky_bit) != std::filesystem::perms::none);
}

TEST_F(DebugLogTest, TheCallTraceMasksTheConnectionPasswordInSettingsTables) {
  // GetSettings and SetSettings carry the settings in their exchange form: a table of rows
  // (identifier, value, ...) wrapped in an array of one.
  auto settings = [](const char* password) {
    // Column 0 holds identifiers and column 1 values; the password appears under two letter cases,
    // once with SECRET-IN or SECRET-OUT and once empty.
    TSafeArray table = TSafeArray::Table(2, 3);
    table.At(0, 0) = Variant("PortNumber");
    table.At(1, 0) = Variant(3);
    table.At(0, 1) = Variant("connectionpwd");
    table.At(1, 1) = Variant(password);
    table.At(0, 2) = Variant("ConnectionPwd");
    table.At(1, 2) = Variant("");
    return MakeArray({Variant(std::move(table))});
  };
  FObject->FTask = [&](Variant&, Variant& out, int32_t, std::string&) {
    out = settings("SECRET-OUT");
    return 0;
  };
  FObject->SetDebugLogEnabled(true);
  Variant out;
  Call(*FObject, "Task", {settings("SECRET-IN"), Variant::RefVariant(&out), Variant(0)});
  const auto lines = Lines("Debug_2018.05.04.log");
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    EXPECT_NE(line.find("'****'"), std::string::npos) << line;
    EXPECT_NE(line.find("'PortNumber'"), std::string::npos) << line;
  }
  // The host still gets the value itself.
  EXPECT_EQ(out.Array().At(0).Array().At(1, 1).AsString(), "SECRET-OUT");
}

TEST_F(DebugLogTest, MidnightStartsANewFileAndAMissingPreferredFolderFallsBack) {
  FObject->SetDebugLogEnabled(true);
  // The write at 23:59:59.999 goes into the file for the 4th, and the write at midnight starts a
  // file for the 5th, one line each.
  FClock.FNow = EncodeDate(2018, 5, 4) + EncodeTime(23, 59, 59, 999);
  FObject->WriteDebugLog("a", "1");
  FClock.FNow = EncodeDate(2018, 5, 5);
  FObject->WriteDebugLog("b", "2");
  EXPECT_EQ(Lines("Debug_2018.05.04.log").size(), 1u);
  EXPECT_EQ(Lines("Debug_2018.05.05.log").size(), 1u);
}

TEST_F(DebugLogTest, PlantedSymlinkIsRefused) {
  FObject->SetDebugLogEnabled(true);
  FObject->WriteDebugLog("first", "");  // creates the folder
  const auto target = FFolder / "victim";
  std::ofstream(target) << "untouched";
  // The link is made under a temporary name and renamed over the real file, so the log file is
  // replaced by a link to victim in one step.
  std::filesystem::create_symlink(target, FFolder / "libkorund" / "Debug_2018.05.04.log.tmp");
  std::filesystem::remove(FFolder / "libkorund" / "Debug_2018.05.04.log");
  std::filesystem::rename(FFolder / "libkorund" / "Debug_2018.05.04.log.tmp",
                          FFolder / "libkorund" / "Debug_2018.05.04.log");
  // The write through the link throws Exception, and the victim keeps its content.
  EXPECT_THROW(FObject->WriteDebugLog("second", ""), Exception);
  std::ifstream in(target);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "untouched");
}

TEST_F(DebugLogTest, ACallWhoseHandlerSwitchesTheLogOffHasNoClosingLine) {
  FObject->SetDebugLogEnabled(true);
  // Switching the log off inside the handler leaves only the opening line.
  FObject->FTask = [this](Variant&, Variant&, int32_t, std::string&) {
    FObject->SetDebugLogEnabled(false);
    return 0;
  };
  Call(*FObject, "Task", {Variant(), Variant(), Variant(0)});
  const auto lines = Lines("Debug_2018.05.04.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("> Task"), std::string::npos);
}

// A binding that fails its hand-over where a test says: on the way in or on the way back.
class TFailingBinding final : public TArgumentBinding {
 public:
  bool FailIn = false;
  bool FailBack = false;
  int Staged = 0;
  // Stage counts every request so a test can prove a call that never runs asked for no arguments.
  TDispParams& Stage() override {
    ++Staged;
    if (FailIn) throw EVariantError("Тип значения 36 не поддерживается");
    return FParams;
  }
  void Deliver(const Variant&) override {
    if (FailBack) throw EVariantError("Значение не передано");
  }

 private:
  std::vector<Variant> FArgs{Variant(0), Variant(), Variant("x")};  // TimeOut, OutData, InData
  // FParams points into FArgs, which is declared first and so already built.
  TDispParams FParams{FArgs.data(), 3};
};

TEST_F(DebugLogTest, AFailedArgumentHandOverFailsTheCallLikeAnyOtherError) {
  const std::string name = "Task";
  DISPID task = -1;
  ASSERT_EQ(FObject->GetIDsOfNames(&name, 1, &task), kS_OK);
  const struct {
    const char* what;
    bool failIn;
    int handlerRuns;
    std::string message;
  } cases[] = {
      {"an argument the driver has no value for", true, 0, "Тип значения 36 не поддерживается"},
      {"a value that cannot be handed back", false, 1, "Значение не передано"},
  };
  FObject->SetDebugLogEnabled(true);
  const std::string prefix = "2018.05.04 13:07:09.005 Inst.: " + FObject->InstanceID() + "\t";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FObject->FTaskCalls = 0;
    TFailingBinding arguments;
    arguments.FailIn = c.failIn;
    // Each case fails exactly one step: staging fails before the handler (0 runs), delivery fails
    // after it (1 run).
    arguments.FailBack = !c.failIn;
    TExcepInfo info;
    EXPECT_EQ(InvokeBound(*FObject, task, kDISPATCH_METHOD, arguments, &info), kDISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, 1001);
    EXPECT_EQ(info.Description, c.message);
    EXPECT_EQ(info.Source, "EVariantError");
    EXPECT_EQ(FObject->FTaskCalls, c.handlerRuns);
    // Both failures are traced as an EXCEPTION line with the error's type name and message.
    EXPECT_EQ(Lines("Debug_2018.05.04.log").back(),
              prefix + "EXCEPTION: \tEVariantError: " + c.message);
  }
  // A call that does not run asks for no arguments.
  TFailingBinding arguments;
  arguments.FailIn = true;
  // A property get is refused with kE_FAIL before any argument is staged.
  EXPECT_EQ(InvokeBound(*FObject, task, kDISPATCH_PROPERTYGET, arguments, nullptr), kE_FAIL);
  EXPECT_EQ(arguments.Staged, 0);
}

TEST_F(DebugLogTest, TwoProcessesWritingAtOnceLeaveWholeLines) {
  FObject->SetDebugLogEnabled(true);
  FObject->WriteDebugLog("start", "");
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    // Each child inherits the object, its instance identifier and the fixed clock, writes 1000
    // lines of 200 a's or b's, and leaves through _exit so the parent's test machinery does not
    // run in it.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string text(200, child == 0 ? 'a' : 'b');
      for (int i = 0; i < 1000; ++i) FObject->WriteDebugLog("line", text);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
  }
  const auto lines = Lines("Debug_2018.05.04.log");
  // The "start" line plus 2 × 1000 child lines gives 2001, and every child line must be whole,
  // never interleaved.
  ASSERT_EQ(lines.size(), 2001u);
  const std::string prefix = "2018.05.04 13:07:09.005 Inst.: " + FObject->InstanceID() + "\t";
  for (size_t i = 1; i < lines.size(); ++i) {
    const bool a = lines[i] == prefix + "line: \t" + std::string(200, 'a');
    const bool b = lines[i] == prefix + "line: \t" + std::string(200, 'b');
    ASSERT_TRUE(a || b) << "line " << i << " is mixed: " << lines[i];
  }
}

TEST(BaseObject, InstanceIdentifiersAreRegistryFormGuids) {
  const std::string a = NewGuidText(), b = NewGuidText();
  EXPECT_NE(a, b);
  // 38 characters: two braces, 32 uppercase hexadecimal digits and dashes at 9, 14, 19 and 24.
  ASSERT_EQ(a.size(), 38u);
  EXPECT_EQ(a.front(), '{');
  EXPECT_EQ(a.back(), '}');
  for (size_t i : {9u, 14u, 19u, 24u}) EXPECT_EQ(a[i], '-');
  for (char c : a) EXPECT_TRUE(std::string("{}-0123456789ABCDEF").find(c) != std::string::npos);
}

}  // namespace
}  // namespace korund
