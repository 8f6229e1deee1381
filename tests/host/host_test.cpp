/*
 * Tests the host-facing entry points: class registration and removal for the machine and the user,
 * writes that must not follow links, the refusal of a user root when the user has no home, the
 * class factory, and objects created by ProgID and called by name. SetUp points both class roots
 * at a per-process temporary folder through environment variables, so every test writes only there
 * and TearDown deletes it. Calls go through GetIDsOfNames and Invoke, which take arguments
 * last-first; the helpers reverse the list on the way in and back on the way out.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/base_object.h"
#include "core/exception.h"
#include "core/server_identity.h"
#include "core/value_text.h"
#include "host/host_api.h"
#include "host/key_tree.h"
#include "host/server_exports.h"
#include "support/scripted_manager.h"

namespace korund {
namespace {
namespace fs = std::filesystem;

// Calls a method by name as a host does; `args` then holds what the call left in the list.
HRESULT CallInPlace(const TDispatchPtr& object, const std::string& name, std::vector<Variant>& args,
                    Variant* result = nullptr) {
  DISPID id = -1;
  const HRESULT found = object->GetIDsOfNames(&name, 1, &id);
  // An unknown name returns the lookup's error without invoking anything.
  if (found != kS_OK) return found;
  std::vector<Variant> reversed(args.rbegin(), args.rend());
  TDispParams params{reversed.data(), static_cast<uint32_t>(reversed.size())};
  const HRESULT hr = object->Invoke(id, kDISPATCH_METHOD, params, result, nullptr);
  // Copying back in caller order lets a test see what Invoke left in each argument, as the
  // by-value check at the end relies on.
  args.assign(reversed.rbegin(), reversed.rend());
  return hr;
}

// Takes the list by value so a brace list can be passed; whatever the call left in it is dropped.
HRESULT Call(const TDispatchPtr& object, const std::string& name, std::vector<Variant> args,
             Variant* result = nullptr) {
  return CallInPlace(object, name, args, result);
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test processes apart; remove_all clears what an interrupted
    // earlier run left behind.
    FRoot = fs::temp_directory_path() / ("korund-host-" + std::to_string(::getpid()));
    fs::remove_all(FRoot);
    setenv("KORUND_CLASSES_ROOT", (FRoot / "machine").c_str(), 1);
    // The user install puts its keys under this folder, in tarnEq/classes.
    setenv("XDG_CONFIG_HOME", (FRoot / "config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KORUND_CLASSES_ROOT");
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(FRoot);
  }
  // Every file and folder left below a root.
  static size_t EntriesBelow(const fs::path& root) {
    // A root that was never made counts as empty, the same as one whose keys were all removed.
    if (!fs::exists(root)) return 0;
    return static_cast<size_t>(
        std::distance(fs::recursive_directory_iterator(root), fs::recursive_directory_iterator()));
  }
  fs::path FRoot;
};

TEST_F(HostTest, RegistersWithTheClassIdentity) {
  ASSERT_EQ(DllRegisterServer(), kS_OK);
  TKeyTree tree(TClassesRoot::crMachine);
  const std::string classKey = std::string("CLSID/") + kClassID;
  EXPECT_EQ(tree.GetValue(classKey), "8.2 Equipment Driver 2.0");
  EXPECT_EQ(tree.GetValue(classKey + "/InprocServer32", "ThreadingModel"), "Apartment");
  // The server key's default value is the path of the module, which must exist.
  EXPECT_TRUE(fs::exists(*tree.GetValue(classKey + "/InprocServer32")));
  EXPECT_EQ(tree.GetValue(classKey + "/ProgID"), "tarnEq.KorundONLINE");
  EXPECT_EQ(tree.GetValue("tarnEq.KorundONLINE"), "8.2 Equipment Driver 2.0");
  EXPECT_EQ(tree.GetValue("tarnEq.KorundONLINE/Clsid"), kClassID);
  ASSERT_EQ(DllUnregisterServer(), kS_OK);
  // Unregistering leaves no file or folder below the machine root.
  EXPECT_EQ(EntriesBelow(FRoot / "machine"), 0u);
}

TEST_F(HostTest, UserInstallGoesToTheUserRootAndLeavesNothingBehind) {
  // The first argument selects install (1) or removal (0); the test passes "USER" and "user" to
  // both.
  ASSERT_EQ(DllInstall(1, "USER"), kS_OK);
  EXPECT_TRUE(TKeyTree(TClassesRoot::crUser).KeyExists("tarnEq.KorundONLINE"));
  EXPECT_FALSE(TKeyTree(TClassesRoot::crMachine).KeyExists("tarnEq.KorundONLINE"));
  EXPECT_TRUE(IsProgIDRegistered(kProgID));
  ASSERT_EQ(DllInstall(0, "user"), kS_OK);
  EXPECT_EQ(EntriesBelow(FRoot / "config" / "tarnEq" / "classes"), 0u);
  EXPECT_FALSE(IsProgIDRegistered(kProgID));
}

TEST_F(HostTest, ARegistrationThatCannotBeWrittenFailsAndLeavesNoPartialEntries) {
  fs::create_directories(FRoot);
  // The machine root is a file, so no key can be made below it.
  { std::ofstream(FRoot / "machine") << "x"; }
  EXPECT_EQ(DllInstall(1, ""), kE_FAIL);
  // The file is still in place: the failed install did not replace it with a folder.
  EXPECT_TRUE(fs::is_regular_file(FRoot / "machine"));
}

TEST_F(HostTest, AValueIsNeverWrittenThroughALinkPlantedInItsPlace) {
  TKeyTree tree((FRoot / "keys").string());
  ASSERT_TRUE(tree.SetValue("Key", "", "first"));
  const fs::path victim = FRoot / "victim";
  struct Case {
    const char* what;
    fs::path link;
  } cases[] = {
      {"the temporary file", FRoot / "keys" / "Key" / "@.new"},
      {"the value file", FRoot / "keys" / "Key" / "@"},
  };
  for (const Case& c : cases) {
    { std::ofstream(victim) << "untouched"; }
    // Clears the previous entry; for the temporary file there may be none, and remove then returns
    // false without throwing.
    fs::remove(c.link);
    fs::create_symlink(victim, c.link);
    EXPECT_TRUE(tree.SetValue("Key", "", "second")) << c.what;
    EXPECT_EQ(tree.GetValue("Key"), "second") << c.what;
    std::ifstream in(victim);
    std::string content;
    std::getline(in, content);
    // The write replaced the link with a value file instead of writing through it, so the linked
    // file keeps its text.
    EXPECT_EQ(content, "untouched") << c.what;
    EXPECT_FALSE(fs::exists(FRoot / "keys" / "Key" / "@.new")) << c.what;
  }
}

TEST_F(HostTest, AUserWithoutAHomeHasNoUserRootInASharedFolder) {
  // Changing to another user id needs root privileges.
  if (geteuid() != 0) GTEST_SKIP() << "acting as a user without a home needs root";
  // A user the password database does not know, with neither HOME nor XDG_CONFIG_HOME: the
  // user root must not fall back to a folder every user can write, such as /tmp.
  uid_t stranger = 54321;
  while (getpwuid(stranger) != nullptr) ++stranger;
  // The identity change happens in a child, so the test process keeps its own; the child reports
  // through its exit code, 3 meaning it could not drop privileges.
  const pid_t pid = fork();
  if (pid == 0) {
    // Groups are set before the user id, since once the user id is no longer root they can no
    // longer be changed.
    if (setgroups(0, nullptr) != 0 || setresgid(stranger, stranger, stranger) != 0 ||
        setresuid(stranger, stranger, stranger) != 0)
      _exit(3);
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    if (!ClassesRootFolder(TClassesRoot::crUser).empty()) _exit(1);
    if (DllInstall(1, "user") != kE_FAIL) _exit(2);
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a user root was given; 2: the install did not fail";
}

TEST_F(HostTest, FactoryRefusesOtherClasses) {
  // Preset to a non-null value, so the check below proves the refusal cleared it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject("{00000000-0000-0000-0000-000000000000}",
                              TInterfaceID::iidClassFactory, &object),
            kCLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(HostTest, ObjectsCreatedByProgIDAreIndependentAndCallableByName) {
  // Before installation the ProgID is unknown, so creation throws.
  EXPECT_THROW(CreateObjectByProgID(kProgID), Exception);
  ASSERT_EQ(DllInstall(1, "user"), kS_OK);
  test::TScriptedManager manager;
  {
    TDispatchPtr first = CreateObjectByProgID("tarnEq.KorundONLINE");
    TDispatchPtr second = CreateObjectByProgID("tarnEq.KorundONLINE");
    // While the two objects are held the module cannot be unloaded; once they go out of scope it
    // can.
    EXPECT_EQ(DllCanUnloadNow(), kS_FALSE);
    auto* a = dynamic_cast<TBaseObject*>(first.get());
    auto* b = dynamic_cast<TBaseObject*>(second.get());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->InstanceID(), b->InstanceID());

    // A plain method with a by-reference string receives the description.
    std::string description;
    Variant result;
    // The mixed case of "iNiT" here, and of the other names below, shows that method names are
    // matched regardless of case.
    ASSERT_EQ(
        Call(first, "iNiT",
             {Variant(static_cast<IDispatchObj*>(&manager)), Variant::RefString(&description)},
             &result),
        kS_OK);
    EXPECT_TRUE(result.AsBoolean());
    EXPECT_EQ(description, "Нет ошибок");

    // Settings of one object do not touch the other.
    TSafeArray table = TSafeArray::Table(2, 1);
    table.At(0, 0) = Variant("defaulttimeout");
    table.At(1, 0) = Variant(5);
    Variant out;
    ASSERT_EQ(Call(first, "SETSETTINGS",
                   {MakeArray({Variant(table)}), Variant::RefVariant(&out), Variant(0)}, &result),
              kS_OK);
    EXPECT_TRUE(result.AsBoolean());
    EXPECT_EQ(a->GetSettingValueInt("DefaultTimeOut"), 5);
    // The second object still has the default of 120.
    EXPECT_EQ(b->GetSettingValueInt("DefaultTimeOut"), 120);

    // Task style with by-reference arguments of several kinds: OutData receives the table,
    // InData and TimeOut come back as they went, converted to the caller's kinds.
    int32_t inData = 7;
    // In automation booleans, -1 is true.
    int16_t timeOut = -1;  // a boolean true
    double ignored = 2.5;
    Variant settings;
    ASSERT_EQ(Call(second, "getSettings",
                   {Variant::RefInteger(&inData), Variant::RefVariant(&settings),
                    Variant::RefBoolean(&timeOut), Variant::RefDouble(&ignored)},
                   &result),
              kS_OK);
    EXPECT_TRUE(result.AsBoolean());
    // OutData holds an array whose first item is the settings table; its value column at row 0
    // carries the default timeout.
    EXPECT_EQ(settings.Array().At(0).Array().At(1, 0).AsInteger(), 120);
    EXPECT_EQ(inData, 7);
    EXPECT_EQ(timeOut, -1);
    EXPECT_DOUBLE_EQ(ignored, 2.5);

    // By-value arguments are never written: the host's list keeps what it passed.
    std::vector<Variant> byValue{Variant(), Variant(3), Variant(0)};
    ASSERT_EQ(CallInPlace(second, "GetSettings", byValue), kS_OK);
    // The by-value integer keeps both its kind and its value after the call.
    EXPECT_EQ(byValue[1].VarType(), varInteger);
    EXPECT_EQ(byValue[1].AsInteger(), 3);
  }
  EXPECT_EQ(DllCanUnloadNow(), kS_OK);
}

}  // namespace
}  // namespace korund
