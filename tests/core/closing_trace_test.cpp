// The closing trace line of a call is written after the handler ran: when the log cannot be
// written then, the call's result, its OutData and its by-reference arguments stand.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base_object.h"
#include "core/clock.h"
#include "core/debug_log.h"
#include "core/result_codes.h"

namespace korund {
namespace {

namespace fs = std::filesystem;

// A logging object whose two methods (one of each style) make the log unwritable while they
// run: its file becomes a folder.
class TBreakingLogObject : public TBaseObject {
 public:
  explicit TBreakingLogObject(const fs::path& folder) {
    Initialize();
    FDebugLogDir = folder.string();
    AddPrivateMethod("Plain", [this](TSafeArray& p) {
      BreakLog();
      p.At(0) = Variant("done");
      return Variant(true);
    });
    AddPublicMethod("Task", false, [this](Variant&, Variant& out, int32_t, std::string&) {
      BreakLog();
      out = MakeArray({Variant(7)});
      return rcOk;
    });
    SetDebugLogEnabled(true);
  }
  std::string LogFile() const { return DebugLogFileName(DebugLogFolder(), Clock().Now()); }

 private:
  void BreakLog() {
    fs::remove(LogFile());
    fs::create_directory(LogFile());
  }
};

HRESULT Call(TBaseObject& object, const std::string& name, std::vector<Variant> args,
             Variant& result) {
  DISPID id = -1;
  if (object.GetIDsOfNames(&name, 1, &id) != kS_OK) return kE_FAIL;
  std::vector<Variant> reversed(args.rbegin(), args.rend());
  TDispParams params{reversed.data(), static_cast<uint32_t>(reversed.size())};
  return object.Invoke(id, kDISPATCH_METHOD, params, &result, nullptr);
}

TEST(ClosingTraceTest, ALogThatFailsAfterTheHandlerChangesNothing) {
  const fs::path folder = fs::temp_directory_path() / ("korund-trace-" + std::to_string(getpid()));
  fs::create_directories(folder);
  auto* object = new TBreakingLogObject(folder);
  object->AddRef();
  {
    Variant out, result;
    EXPECT_EQ(Call(*object, "Task", {Variant(), Variant::RefVariant(&out), Variant(0)}, result),
              kS_OK);
    EXPECT_TRUE(result.AsBoolean());
    EXPECT_EQ(out.Resolved().Array().At(0).AsInteger(), 7);  // copied back
  }
  fs::remove_all(object->LogFile());
  {
    std::string text;
    Variant result;
    EXPECT_EQ(Call(*object, "Plain", {Variant::RefString(&text)}, result), kS_OK);
    EXPECT_TRUE(result.AsBoolean());
    EXPECT_EQ(text, "done");
  }
  object->Release();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace korund
