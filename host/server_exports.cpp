/*
 * Implements the server's exported entry points over a key tree. Registration writes the class
 * identifier's key (description, module path, threading model, class name) and the class name's
 * key pointing back to the identifier; unregistration removes both. `DllGetClassObject` hands out
 * the single static factory only for this server's identifier. `DllCanUnloadNow` allows unloading
 * only when no driver object is alive and no factory lock is held.
 */
#include "host/server_exports.h"

#include "core/base_object.h"
#include "core/module_info.h"
#include "core/server_identity.h"
#include "core/text.h"
#include "host/class_factory.h"

namespace korund {
namespace {

std::string ClassKey() {
  return std::string("CLSID/") + kClassID;
}

}  // namespace

HRESULT RegisterServer(TClassesRoot root) {
  TKeyTree tree(root);
  const std::string module = ModulePath();
  // The writes stop at the first that fails; with an empty module path no key is written at all.
  const bool ok =
      !module.empty() && tree.SetValue(ClassKey(), "", kClassDescription) &&
      tree.SetValue(ClassKey() + "/InprocServer32", "", module) &&
      tree.SetValue(ClassKey() + "/InprocServer32", "ThreadingModel", kThreadingModel) &&
      tree.SetValue(ClassKey() + "/ProgID", "", kProgID) &&
      tree.SetValue(kProgID, "", kClassDescription) &&
      tree.SetValue(std::string(kProgID) + "/Clsid", "", kClassID);
  return ok ? kS_OK : kE_FAIL;
}

HRESULT UnregisterServer(TClassesRoot root) {
  TKeyTree tree(root);
  // Through `&&`, the class name's key stays when removing the identifier's key fails.
  const bool ok = tree.DeleteKey(ClassKey()) && tree.DeleteKey(kProgID);
  tree.DeleteKeyIfEmpty("CLSID");  // shared with other classes; removed only when ours was last
  return ok ? kS_OK : kE_FAIL;
}

}  // namespace korund

using namespace korund;

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const char* classID,
                                                                 TInterfaceID iid, void** object) {
  if (!object) return kE_POINTER;
  *object = nullptr;
  if (!classID || !SameTextAscii(classID, kClassID)) return kCLASS_E_CLASSNOTAVAILABLE;
  if (iid != TInterfaceID::iidClassFactory && iid != TInterfaceID::iidUnknown)
    return kE_NOINTERFACE;
  IClassFactoryObj& factory = DriverClassFactory();
  factory.AddRef();
  *object = &factory;
  return kS_OK;
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return (TBaseObject::LiveObjectCount() > 0 || ServerLockCount() > 0) ? kS_FALSE : kS_OK;
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return RegisterServer(TClassesRoot::crMachine);
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return UnregisterServer(TClassesRoot::crMachine);
}

__attribute__((visibility("default"))) HRESULT DllInstall(int install, const char* commandLine) {
  // Only the command line `user`, compared by `SameTextAscii`, selects the user root; null or any
  // other text means the machine root.
  const TClassesRoot root = (commandLine && SameTextAscii(commandLine, "user"))
                                ? TClassesRoot::crUser
                                : TClassesRoot::crMachine;
  if (!install) return UnregisterServer(root);
  const HRESULT hr = RegisterServer(root);
  // A failed registration removes whatever keys it had already written in that root.
  if (hr == kE_FAIL) UnregisterServer(root);  // leave no partial entries
  return hr;
}

}  // extern "C"
