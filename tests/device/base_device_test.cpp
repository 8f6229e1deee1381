/*
 * Tests TBaseDevice through TTestDevice, whose hooks record their names in a TDeviceScript and
 * return the codes scripted there. Calls go in through host-style dispatch: HostCall for Init,
 * Open and Close, which report through a boolean result and a by-reference description, and
 * CallTask for task methods, which report Ok and OutData. A TScriptedManager stands in for the
 * host manager; it answers properties and records each call with its argument kinds. The tests
 * follow the state table from dsCreated through Init to dsInited and through Enable to dsEnabled,
 * then Close and destruction. They also cover the settings table, the argument kinds of the
 * manager wrappers, event and debug logging, and how manager failures reach the caller.
 */
#include "device/base_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/late_call.h"
#include "core/module_info.h"
#include "core/result_codes.h"
#include "core/value_text.h"
#include "device/method_names.h"
#include "support/host_call.h"
#include "support/scripted_manager.h"

namespace korund {
namespace {

using test::CallTask;
using test::HostCall;
using test::TObjectRef;
using test::TScriptedManager;

// What the hooks of a test device saw and what they answer.
struct TDeviceScript {
  // A nonzero EnableCode makes Enable fail. EnableText is copied into the hook's description, and
  // EnableThrows raises an Exception instead of returning a code.
  int32_t EnableCode = 0;
  std::string EnableText;
  bool EnableThrows = false;
  int32_t DisableCode = 0;
  bool DisableThrows = false;
  int32_t InitCode = 0;
  int32_t OpenCode = 0;
  // SettingsDlg feeds IsSettingsDlgExist, and SettingsAccepted is the answer DoShowSettings gives.
  bool SettingsDlg = false;
  bool SettingsAccepted = false;
  std::vector<std::string> Events;  // hook names in call order
};

class TTestDevice : public TBaseDevice {
 public:
  // The script is held by reference, so it must outlive the device.
  explicit TTestDevice(TDeviceScript& script) : FScript(script) {}
  using TBaseDevice::FModelsFolder;

 protected:
  void OnCreate() override { FScript.Events.push_back("OnCreate"); }
  void OnDestroy() override { FScript.Events.push_back("OnDestroy"); }
  void OnSetDeviceInfo() override {
    // The model ID "M1" becomes part of the model folder, as in "/models/M1/".
    FDeviceInfo.ModelID = "M1";
    FDeviceInfo.IsSettingsDlgExist = FScript.SettingsDlg;
  }
  // The Init and Open hooks return the scripted code without recording an event.
  int32_t OnInit(std::string&) override { return FScript.InitCode; }
  int32_t OnOpen(std::string&) override { return FScript.OpenCode; }
  int32_t OnEnable(std::string& d) override {
    FScript.Events.push_back("OnEnable");
    if (FScript.EnableThrows) throw Exception("Порт не открыт");
    d = FScript.EnableText;
    return FScript.EnableCode;
  }
  int32_t OnDisable(std::string&) override {
    FScript.Events.push_back("OnDisable");
    if (FScript.DisableThrows) throw Exception("Порт занят");
    return FScript.DisableCode;
  }
  void OnBeforeClose() override { FScript.Events.push_back("OnBeforeClose"); }
  void OnAfterClose() override { FScript.Events.push_back("OnAfterClose"); }
  void OnSettingsChanged() override { FScript.Events.push_back("OnSettingsChanged"); }
  bool DoShowSettings() override { return FScript.SettingsAccepted; }

 private:
  TDeviceScript& FScript;
};

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FManager.Properties["ModelsFolder"] = "/models";
    FManager.Properties["Language"] = "ru";
  }

  // Init with the manager; the description lands in `description`.
  bool Init(std::string* description = nullptr) {
    std::string text;
    Variant result;
    // The manager goes in as a dispatch object, followed by a by-reference string for the
    // description. HostCall returns kS_OK even when Init fails; the boolean result carries the
    // outcome.
    EXPECT_EQ(HostCall(*FDevice, "Init",
                       {Variant(static_cast<IDispatchObj*>(&FManager)), Variant::RefString(&text)},
                       &result),
              kS_OK);
    if (description) *description = text;
    return result.AsBoolean();
  }
  bool Open(const std::string& id) {
    std::string text;
    Variant result;
    EXPECT_EQ(HostCall(*FDevice, "Open", {Variant(id), Variant::RefString(&text)}, &result), kS_OK);
    // These helpers expect only two outcomes: code 0 with its text, or code 1004 with its text.
    EXPECT_EQ(text, result.AsBoolean() ? "Нет ошибок" : "Ошибка входных параметров команды");
    return result.AsBoolean();
  }
  size_t Count(const std::string& event) const {
    return std::count(FScript.Events.begin(), FScript.Events.end(), event);
  }

  // FScript is declared before FDevice, so it is built first and destroyed last. The device's
  // destruction still records OnDisable and OnDestroy into it.
  TDeviceScript FScript;
  TScriptedManager FManager;
  TObjectRef<TTestDevice> FDevice{FScript};
};

TEST_F(DeviceTest, StandardMethodsHaveIdentifiersZeroToNineAndTheFrameworkSettingsComeFirst) {
  // Dispatch identifiers must equal the method's index in kStandardMethods, and the device exposes
  // no other methods.
  ASSERT_EQ(std::size(kStandardMethods), 10u);
  for (int i = 0; i < 10; ++i) {
    std::string name(kStandardMethods[i].Name);
    DISPID id = -1;
    EXPECT_EQ(FDevice->GetIDsOfNames(&name, 1, &id), kS_OK);
    EXPECT_EQ(id, i) << name;
  }
  EXPECT_EQ(FDevice->Methods().size(), 10u);
  EXPECT_EQ(FDevice->DeviceState(), dsCreated);
  // Construction runs OnCreate only; no other hook runs before Init.
  EXPECT_EQ(FScript.Events, std::vector<std::string>{"OnCreate"});

  const auto r = CallTask(*FDevice, "GetSettings", Variant());
  ASSERT_TRUE(r.Ok);
  const Variant& table = r.OutData.Array().At(0);
  // Row high bound 2: exactly the three framework settings, in the order listed below.
  ASSERT_EQ(table.Array().HighBound(2), 2);
  const char* ids[] = {"DefaultTimeOut", "EventLogEnabled", "DebugLogEnabled"};
  const char* values[] = {"120", "False", "False"};
  const char* types[] = {"Number", "Boolean", "Boolean"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(table.Array().At(0, i).AsString(), ids[i]);
    EXPECT_EQ(ValueToText(table.Array().At(1, i)), values[i]);
    EXPECT_EQ(table.Array().At(2, i).AsString(), types[i]);
  }
  EXPECT_EQ(FDevice->DefaultTimeOut(), 120);
}

TEST_F(DeviceTest, GetDeviceInfoSendsFifteenTypedValues) {
  const auto r = CallTask(*FDevice, "GetDeviceInfo", Variant());
  ASSERT_TRUE(r.Ok);
  const TSafeArray& a = r.OutData.Array();
  // Fifteen elements, each of a fixed kind. Element 0 is "Unknown" because the test hook sets no
  // device type, and element 1 is the ModelID that the hook set. Elements 3 to 5 carry the module
  // version.
  ASSERT_EQ(a.ElementCount(), 15u);
  const uint16_t kinds[] = {varString,  varString, varString,  varInteger, varInteger,
                            varInteger, varString, varInteger, varBoolean, varString,
                            varString,  varString, varString,  varString,  varString};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(a.At(i).VarType(), kinds[i]) << i;
  const TModuleVersion v = ModuleVersion();
  EXPECT_EQ(a.At(0).AsString(), "Unknown");
  EXPECT_EQ(a.At(1).AsString(), "M1");
  EXPECT_EQ(a.At(3).AsInteger(), v.Major);
  EXPECT_EQ(a.At(4).AsInteger(), v.Minor);
  EXPECT_EQ(a.At(5).AsInteger(), v.Build);
  EXPECT_EQ(a.At(7).AsInteger(), 1);
  EXPECT_EQ(a.At(10).AsString(), kMakerName);
  EXPECT_NE(a.At(11).AsString().find(".example"), std::string::npos);
  EXPECT_EQ(DeviceTypeCaption("FiscalPrinter"), "Фискальный регистратор");
  // DeviceTypeCaption compares case-sensitively; an unmatched type is returned unchanged.
  EXPECT_EQ(DeviceTypeCaption("fiscalprinter"), "fiscalprinter");  // exact comparison
}

TEST_F(DeviceTest, InitAcceptsOnlyADispatchObjectAndWritesItsDescription) {
  struct Case {
    const char* what;
    std::vector<Variant> args;
    bool ok;
    std::string text;
  } cases[] = {
      {"no argument", {}, false, ""},
      {"a string", {Variant("manager")}, false, "Ошибка входных параметров команды"},
      {"a null object",
       {Variant(static_cast<IDispatchObj*>(nullptr))},
       false,
       "Ошибка входных параметров команды"},
      {"the manager", {Variant(static_cast<IDispatchObj*>(&FManager))}, true, "Нет ошибок"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "untouched";
    auto args = c.args;
    // The by-reference string is appended only when a first argument exists. The "no argument"
    // case therefore passes nothing, and its text is not checked.
    if (!args.empty()) args.push_back(Variant::RefString(&text));
    Variant result;
    ASSERT_EQ(HostCall(*FDevice, "Init", args, &result), kS_OK);
    EXPECT_EQ(result.AsBoolean(), c.ok);
    if (!args.empty()) {
      EXPECT_EQ(text, c.text);
    }
    // Only a non-null dispatch object moves the state to dsInited and keeps the manager.
    EXPECT_EQ(FDevice->DeviceState(), c.ok ? dsInited : dsCreated);
    EXPECT_EQ(FDevice->EqManager().IsEmpty(), !c.ok);
  }
  EXPECT_EQ(FDevice->Language(), "ru");
  EXPECT_EQ(FDevice->ModelFolder(), "/models/M1/");
  // The manager was asked with three by-reference strings, the device identifier first.
  const auto calls = FManager.CallsOf("GetAppProperty");
  // Only the successful Init asked the manager, once for ModelsFolder and once for Language.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Args[1].AsString(), "ModelsFolder");
  EXPECT_EQ(calls[1].Args[1].AsString(), "Language");
  for (uint16_t kind : calls[0].Kinds) EXPECT_EQ(kind, varString | varByRef);
}

TEST_F(DeviceTest, InitWhoseHookFailsReportsTheCodeAndKeepsTheState) {
  // Code 1007 from the Init hook is reported through its table text, and the state does not
  // advance.
  FScript.InitCode = 1007;
  std::string text;
  EXPECT_FALSE(Init(&text));
  EXPECT_EQ(text, "Устройство не отвечает");
  EXPECT_EQ(FDevice->DeviceState(), dsCreated);
}

TEST_F(DeviceTest, ModelFolderIsEmptyWithoutTheHostsModelsFolder) {
  FManager.Properties.erase("ModelsFolder");
  ASSERT_TRUE(Init());
  // Without ModelsFolder from the host, the model folder is empty; it is not "/M1/".
  EXPECT_EQ(FDevice->ModelFolder(), "");
}

TEST_F(DeviceTest, OpenComputesTheDeviceFolderFromTheManager) {
  struct Case {
    // A missing trailing slash is added and an existing one is not doubled. An empty
    // DevicesFolder, or an identifier containing "..", gives an empty folder.
    std::string devices, id, folder;
  } cases[] = {
      {"/dev-root", "7", "/dev-root/7/"},
      {"/dev-root/", "7", "/dev-root/7/"},
      {"", "7", ""},
      {"/dev-root", "..", ""},
      {"/dev-root", "a/../../etc", ""},
  };
  ASSERT_TRUE(Init());
  for (auto& c : cases) {
    SCOPED_TRACE(c.devices + " " + c.id);
    FManager.Properties["DevicesFolder"] = c.devices;
    // Open still succeeds and records the identifier even when no folder is derived.
    EXPECT_TRUE(Open(c.id));
    EXPECT_EQ(FDevice->DeviceID(), c.id);
    EXPECT_EQ(FDevice->DeviceFolder(), c.folder);
  }
  // The device identifier goes to the manager as the first argument.
  EXPECT_EQ(FManager.CallsOf("GetAppProperty").back().Args[0].AsString(), "a/../../etc");
}

TEST_F(DeviceTest, OpenRejectsANonStringAndNeedsAManager) {
  std::string text;
  Variant result;
  // A non-string identifier gives false with the 1004 text and leaves DeviceID unset.
  ASSERT_EQ(HostCall(*FDevice, "Open", {Variant(7), Variant::RefString(&text)}, &result), kS_OK);
  EXPECT_FALSE(result.AsBoolean());
  EXPECT_EQ(text, "Ошибка входных параметров команды");
  EXPECT_EQ(FDevice->DeviceID(), "");

  TExcepInfo info;
  // Without Init there is no manager, so Open raises: HostCall returns kDISP_E_EXCEPTION, and the
  // message arrives in TExcepInfo.
  EXPECT_EQ(HostCall(*FDevice, "Open", {Variant("7"), Variant::RefString(&text)}, &result, &info),
            kDISP_E_EXCEPTION);
  EXPECT_EQ(info.Description, "Менеджер оборудования недоступен");
  EXPECT_EQ(FDevice->DeviceState(), dsCreated);
}

TEST_F(DeviceTest, EnableDisableAndTheirFailuresMoveThroughTheStateTable) {
  ASSERT_TRUE(Init());
  struct Case {
    const char* what;
    int32_t code;
    std::string hookText;
    bool throws;
    std::string out;
  } failures[] = {
      {"code without text", 1007, "", false, "[(1007; 'Устройство не отвечает')]"},
      {"code with text", 1001, "Нет связи", false, "[(1001; 'Нет связи')]"},
      {"raised error", 0, "", true, "[(1001; 'Порт не открыт')]"},
  };
  for (auto& c : failures) {
    SCOPED_TRACE(c.what);
    FScript.EnableCode = c.code;
    FScript.EnableText = c.hookText;
    FScript.EnableThrows = c.throws;
    const auto r = CallTask(*FDevice, "Enable", Variant());
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(ValueToText(r.OutData), c.out);
    EXPECT_EQ(FDevice->DeviceState(), dsInited);
  }
  FScript.EnableCode = 0;
  FScript.EnableThrows = false;
  EXPECT_TRUE(CallTask(*FDevice, "Enable", Variant()).Ok);
  EXPECT_EQ(FDevice->DeviceState(), dsEnabled);
  EXPECT_TRUE(CallTask(*FDevice, "Enable", Variant()).Ok);  // runs again while enabled
  // Five calls: the three failures and the two successful Enables.
  EXPECT_EQ(Count("OnEnable"), 5u);

  // A failed Disable keeps the device enabled.
  FScript.DisableCode = 1001;
  EXPECT_FALSE(CallTask(*FDevice, "Disable", Variant()).Ok);
  EXPECT_EQ(FDevice->DeviceState(), dsEnabled);
  FScript.DisableCode = 0;
  EXPECT_TRUE(CallTask(*FDevice, "Disable", Variant()).Ok);
  EXPECT_EQ(FDevice->DeviceState(), dsInited);

  // The Enabled property runs Enable or Disable only on a change.
  FScript.Events.clear();
  FDevice->SetEnabled(true);
  // The second SetEnabled(true) makes no call, because nothing changed.
  FDevice->SetEnabled(true);
  EXPECT_EQ(FScript.Events, std::vector<std::string>{"OnEnable"});
  EXPECT_TRUE(FDevice->Enabled());
  FDevice->SetEnabled(false);
  EXPECT_FALSE(FDevice->Enabled());

  // Disabling a device that was never enabled still reaches the hook.
  const size_t before = Count("OnDisable");
  EXPECT_TRUE(CallTask(*FDevice, "Disable", Variant()).Ok);
  EXPECT_EQ(Count("OnDisable"), before + 1);
}

// When the device is not enabled, CheckHealth enables it and then disables it again, and OnDisable
// runs even after a failed enable. A failure is reported with the table text for the code, not the
// hook's text, unlike Enable. An already enabled device is checked without touching any hook.
TEST_F(DeviceTest, CheckHealthReportsTheTableTextAndLeavesTheDeviceAsItFoundIt) {
  ASSERT_TRUE(Init());
  FScript.EnableCode = 1007;
  FScript.EnableText = "COM1: нет ответа";
  auto r = CallTask(*FDevice, "CheckHealth", Variant());
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(ValueToText(r.OutData), "[(1007; 'Устройство не отвечает')]");
  EXPECT_EQ(FScript.Events.back(), "OnDisable");
  EXPECT_NE(FDevice->DeviceState(), dsEnabled);

  FScript.EnableCode = 0;
  FScript.Events.clear();
  EXPECT_TRUE(CallTask(*FDevice, "CheckHealth", Variant()).Ok);
  EXPECT_EQ(FScript.Events, (std::vector<std::string>{"OnEnable", "OnDisable"}));
  EXPECT_EQ(FDevice->DeviceState(), dsInited);

  ASSERT_TRUE(CallTask(*FDevice, "Enable", Variant()).Ok);
  FScript.Events.clear();
  EXPECT_TRUE(CallTask(*FDevice, "CheckHealth", Variant()).Ok);
  EXPECT_TRUE(FScript.Events.empty());  // the open connection is not touched
  EXPECT_EQ(FDevice->DeviceState(), dsEnabled);
}

TEST_F(DeviceTest, CloseKeepsAnEnabledDeviceEnabledAndReleasesTheManager) {
  ASSERT_TRUE(Init());
  ASSERT_TRUE(Open("7"));
  ASSERT_TRUE(CallTask(*FDevice, "Enable", Variant()).Ok);
  EXPECT_GT(FManager.RefCount(), 0u);
  FScript.Events.clear();
  Variant result;
  // Close runs OnBeforeClose and then OnAfterClose, clears DeviceID and drops its reference to the
  // manager. It does not disable the device.
  ASSERT_EQ(HostCall(*FDevice, "Close", {}, &result), kS_OK);
  EXPECT_TRUE(result.AsBoolean());
  EXPECT_EQ(FScript.Events, (std::vector<std::string>{"OnBeforeClose", "OnAfterClose"}));
  EXPECT_EQ(FDevice->DeviceState(), dsEnabled);
  EXPECT_EQ(FDevice->DeviceID(), "");
  EXPECT_EQ(FManager.RefCount(), 0u);

  // Releasing the object disables the device and then runs OnDestroy.
  FScript.Events.clear();
  FDevice.reset();
  EXPECT_EQ(FScript.Events, (std::vector<std::string>{"OnDisable", "OnDestroy"}));
}

TEST_F(DeviceTest, DestructionRunsOnDestroyEvenWhenDisableFails) {
  // The Exception from OnDisable does not keep destruction from reaching OnDestroy.
  FScript.DisableThrows = true;
  FDevice.reset();
  EXPECT_EQ(FScript.Events.back(), "OnDestroy");
}

TEST_F(DeviceTest, ShowSettingsDlgAnswersByTheDescriptionAndTheWindow) {
  auto r = CallTask(*FDevice, "ShowSettingsDlg", Variant());
  // The fixture's device has no settings dialog, so the call answers 1003 (not supported).
  EXPECT_EQ(ValueToText(r.OutData), "[(1003; 'Команда не поддерживается устройством')]");

  for (bool accepted : {true, false}) {
    // A separate script and device are made for each answer, with SettingsDlg true. A refusal
    // answers 201 (cancelled by user).
    TDeviceScript script;
    script.SettingsDlg = true;
    script.SettingsAccepted = accepted;
    TObjectRef<TTestDevice> device(script);
    r = CallTask(*device, "ShowSettingsDlg", Variant());
    EXPECT_EQ(r.Ok, accepted);
    if (!accepted) {
      EXPECT_EQ(ValueToText(r.OutData), "[(201; 'Операция отменена пользователем')]");
    }
  }
}

TEST_F(DeviceTest, SetSettingsAppliesTheTableAndCallsTheHookOnlyOnSuccess) {
  auto table = CallTask(*FDevice, "GetSettings", Variant()).OutData;
  // Column 1 of row 0 holds the DefaultTimeOut value, edited here inside the table that
  // GetSettings returned.
  table.Array().At(0).Array().At(1, 0) = Variant(30);
  EXPECT_TRUE(CallTask(*FDevice, "SetSettings", table).Ok);
  EXPECT_EQ(FDevice->DefaultTimeOut(), 30);
  EXPECT_EQ(Count("OnSettingsChanged"), 1u);

  // A form that is not an array fails with 1004 and does not reach OnSettingsChanged.
  const auto r = CallTask(*FDevice, "SetSettings", Variant("x"));
  EXPECT_EQ(r.Code(), 1004);
  EXPECT_EQ(Count("OnSettingsChanged"), 1u);
}

TEST_F(DeviceTest, ManagerWrappersPassTheirArgumentsWithTheStatedKinds) {
  ASSERT_TRUE(Init());
  ASSERT_TRUE(Open("dev1"));
  FManager.Calls.clear();
  // The manager's dialog answers come back as the wrapper's return values: 6 from MessageDlg and
  // the entered text from InputDataDlg.
  FManager.MessageDlgAnswer = 6;
  FManager.InputDataAnswer = "введено";

  EXPECT_TRUE(FDevice->TaskState(40, "Печать"));
  EXPECT_TRUE(FDevice->DataEvent("Штрихкод", "4600000000000"));
  EXPECT_TRUE(FDevice->ErrorEvent("Ошибка", "Нет бумаги", Variant(5)));
  EXPECT_EQ(FDevice->ShowMessageDlg("Продолжить?", 1, 2, 30), 6);
  EXPECT_EQ(FDevice->InputDataDlg("Ввод", "0", "Сумма", "", true, 10), "введено");

  // S and R abbreviate the kinds below. Percent, level and button arguments go by reference, while
  // the DataEvent and ErrorEvent data go as by-reference variants.
  constexpr uint16_t S = varString, R = varByRef;
  struct Expected {
    const char* name;
    std::vector<uint16_t> kinds;
  } expected[] = {
      {"TaskState", {S, varInteger | R, S}},
      {"DataEvent", {S, S, S, varVariant | R}},
      {"ErrorEvent", {S, S, S, varVariant | R}},
      {"MessageDlg", {S, S, varInteger | R, varInteger | R, varInteger | R}},
      {"InputDataDlg", {S, S, S, S, S, varBoolean, varInteger | R}},
  };
  ASSERT_EQ(FManager.Calls.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(FManager.Calls[i].Name, expected[i].name);
    EXPECT_EQ(FManager.Calls[i].Kinds, expected[i].kinds);
    // Every wrapper passes the device identifier from Open as the first argument.
    EXPECT_EQ(FManager.Calls[i].Args[0].AsString(), "dev1");
  }
  EXPECT_EQ(FManager.Calls[0].Args[1].AsInteger(), 40);
  EXPECT_EQ(FManager.Calls[2].Args[3].AsInteger(), 5);
}

TEST_F(DeviceTest, WriteLogReachesTheManagerOnlyWhenTheEventLogIsOn) {
  // WriteLog returns false when no manager is present, and also when the event log is off (the
  // default); in the latter case the manager is not called.
  EXPECT_FALSE(FDevice->WriteLog("Имя", "Текст", 1));  // no manager: debug line only
  ASSERT_TRUE(Init());
  FManager.Calls.clear();
  EXPECT_FALSE(FDevice->WriteLog("Имя", "Текст", 1));
  EXPECT_TRUE(FManager.Calls.empty());

  FDevice->SetEventLogEnabled(true);
  EXPECT_TRUE(FDevice->WriteLog("Имя", "Текст", 3));
  ASSERT_EQ(FManager.Calls.size(), 1u);
  // The level goes as a by-reference integer, passed through as 3.
  EXPECT_EQ(FManager.Calls[0].Kinds,
            (std::vector<uint16_t>{varString, varString, varString, varInteger | varByRef}));
  EXPECT_EQ(FManager.Calls[0].Args[3].AsInteger(), 3);

  // TaskState logs its outcome through WriteLog.
  FManager.Calls.clear();
  // Makes the manager answer TaskState with false, so the logged result reads False.
  FManager.On("TaskState", [](std::vector<Variant>&) { return Variant(false); });
  EXPECT_FALSE(FDevice->TaskState(7, "шаг"));
  ASSERT_EQ(FManager.Calls.size(), 2u);
  EXPECT_EQ(FManager.Calls[1].Name, "WriteLog");
  EXPECT_EQ(FManager.Calls[1].Args[2].AsString(), "Percent=7; Description=шаг; Result=False");
  // TaskState logs its outcome after the manager call, at level 1.
  EXPECT_EQ(FManager.Calls[1].Args[3].AsInteger(), 1);
}

TEST_F(DeviceTest, ManagerFailuresReachTheCaller) {
  try {
    // Without a manager the wrappers raise Exception with the manager-unavailable text.
    FDevice->DataEvent("e", "d");
    FAIL() << "no manager";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Менеджер оборудования недоступен");
  }
  ASSERT_TRUE(Init());
  // Errors the manager reports arrive as EOleException, carrying the manager's message and
  // kDISP_E_EXCEPTION.
  FManager.Fail("MessageDlg", "Окно недоступно");
  try {
    FDevice->ShowMessageDlg("?", 0, 0, 0);
    FAIL() << "manager error";
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "Окно недоступно");
    EXPECT_EQ(e.ErrorCode(), kDISP_E_EXCEPTION);
  }
  try {
    // An unknown method name raises EOleException, whose message names the method.
    CallByName(&FManager, "NoSuchMethod", {});
    FAIL() << "unknown name";
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "Объект не поддерживает метод \"NoSuchMethod\"");
  }
  // Releasing the device without Close lets the manager go too.
  FDevice.reset();
  EXPECT_EQ(FManager.RefCount(), 0u);
}

TEST_F(DeviceTest, SettingsBufferUndoesOnlyBufferedChanges) {
  // RestoreSettings without StoreSettings changes nothing.
  FDevice->SetDefaultTimeOut(5);
  // Nothing is buffered yet, so the value set just before stays.
  FDevice->RestoreSettings();
  EXPECT_EQ(FDevice->DefaultTimeOut(), 5);

  FDevice->StoreSettings();
  FDevice->SetDefaultTimeOut(9);
  FDevice->SetEventLogEnabled(true);
  FDevice->RestoreSettings();
  EXPECT_EQ(FDevice->DefaultTimeOut(), 5);
  EXPECT_FALSE(FDevice->EventLogEnabled());
  // Restoring empties the buffer.
  EXPECT_TRUE(FDevice->BufferedSettings().empty());

  // Names match regardless of case. An unknown name still gets a buffer entry, with an empty
  // value.
  FDevice->StoreSettings({"defaulttimeout", "NoSuchSetting"});
  ASSERT_EQ(FDevice->BufferedSettings().size(), 2u);
  EXPECT_TRUE(FDevice->BufferedSettings()[1].Value.IsEmpty());
  FDevice->SetDefaultTimeOut(11);
  FDevice->SetEventLogEnabled(true);
  FDevice->RestoreSettings();
  EXPECT_EQ(FDevice->DefaultTimeOut(), 5);
  // Only buffered settings are reverted.
  EXPECT_TRUE(FDevice->EventLogEnabled());  // not in the partial buffer
  EXPECT_EQ(FDevice->SettingsCount(), 3);
  // Indexes outside 0..SettingsCount()-1 give nullptr.
  EXPECT_EQ(FDevice->GetSetting(-1), nullptr);
  EXPECT_EQ(FDevice->GetSetting(3), nullptr);
}

// A temporary folder removed at the end of the test.
struct TTempDir {
  TTempDir() {
    char pattern[] = "/tmp/korund-device-XXXXXX";
    // mkdtemp replaces the X characters in place and returns the array, which is copied into Path
    // before the array goes out of scope.
    Path = mkdtemp(pattern);
  }
  // Removes the folder and everything the device wrote into it.
  ~TTempDir() { std::filesystem::remove_all(Path); }
  std::string Path;
};

std::string ReadAll(const std::filesystem::path& path) {
  // Read in binary so the log's CR LF line ends reach the checks unchanged.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Enable switches the debug log on when the DebugLogEnabled setting is true, and it writes one
// file into DevicesFolder/<id>. Disable switches it off. The log starts with a header giving the
// driver version, the device ID and the settings, followed by a trace line for each call.
TEST_F(DeviceTest, EnableSwitchesTheDebugLogIntoTheDeviceFolderAndDisableSwitchesItOff) {
  TTempDir dir;
  FManager.Properties["DevicesFolder"] = dir.Path;
  std::filesystem::create_directories(dir.Path + "/7");
  ASSERT_TRUE(Init());
  ASSERT_TRUE(Open("7"));
  // The setting is changed here, and Enable then switches the debug log on from it.
  FDevice->SetSettingValue("DebugLogEnabled", Variant(true));
  ASSERT_TRUE(CallTask(*FDevice, "Enable", Variant()).Ok);
  EXPECT_TRUE(FDevice->DebugLogEnabled());
  ASSERT_TRUE(CallTask(*FDevice, "Disable", Variant()).Ok);
  EXPECT_FALSE(FDevice->DebugLogEnabled());

  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path + "/7"))
    files.push_back(e.path());
  // Exactly one log file appears in the device folder.
  ASSERT_EQ(files.size(), 1u);
  const std::string log = ReadAll(files[0]);
  const TModuleVersion v = ModuleVersion();
  for (std::string piece :
       {std::string("============Begin debug log=============\r\n"),
        "driver ver.: \t" + std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." +
            std::to_string(v.Build) + "\r\n",
        std::string("device ID: \t7\r\n"), std::string("DebugLogEnabled: \tTrue\r\n"),
        std::string("\t----------------------------------------\r\n"),
        std::string("> Disable: \tInData: EMPTY\r\n")})
    EXPECT_NE(log.find(piece), std::string::npos) << piece;
  // The closing trace of Disable is not written: the log was switched off inside the call.
  EXPECT_EQ(log.find("< Disable"), std::string::npos);
}

}  // namespace
}  // namespace korund
