/*
 * Creates driver objects for a host the way an in-process object server is reached. The class name
 * is looked up in the folder-backed key trees, the module registered for its class identifier is
 * loaded, and that module's exported `DllGetClassObject` yields a class factory that makes a
 * dispatch object. All three public functions go through `FindRegistration`, so presence, module
 * path and creation follow the same root order.
 */
#include "host/host_api.h"

#include <dlfcn.h>

#include <optional>

#include "core/exception.h"
#include "host/class_factory.h"
#include "host/key_tree.h"

namespace korund {
namespace {

struct TRegistration {
  std::string ClassID;
  std::string ModulePath;
};

// The user root is searched first; a root whose class name has no `Clsid`, or whose identifier has
// no `InprocServer32`, is passed over, so a half-written user entry lets the machine entry answer.
std::optional<TRegistration> FindRegistration(const std::string& progID) {
  for (TClassesRoot root : {TClassesRoot::crUser, TClassesRoot::crMachine}) {
    TKeyTree tree(root);
    const auto classID = tree.GetValue(progID + "/Clsid");
    if (!classID) continue;
    const auto module = tree.GetValue("CLSID/" + *classID + "/InprocServer32");
    if (module) return TRegistration{*classID, *module};
  }
  return std::nullopt;
}

using TGetClassObject = HRESULT (*)(const char*, TInterfaceID, void**);

}  // namespace

bool IsProgIDRegistered(const std::string& progID) {
  return FindRegistration(progID).has_value();
}

std::string RegisteredModulePath(const std::string& progID) {
  const auto registration = FindRegistration(progID);
  return registration ? registration->ModulePath : std::string();
}

TDispatchPtr CreateObjectByProgID(const std::string& progID) {
  const auto registration = FindRegistration(progID);
  if (!registration) throw Exception("Класс \"" + progID + "\" не зарегистрирован");
  // The module stays loaded for the life of the process, as an in-process server does.
  void* module = dlopen(registration->ModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) throw Exception("Не удалось загрузить модуль: " + std::string(dlerror()));
  auto getClassObject = reinterpret_cast<TGetClassObject>(dlsym(module, "DllGetClassObject"));
  if (!getClassObject)
    throw Exception("Модуль " + registration->ModulePath + " не является сервером объектов");
  void* factoryPointer = nullptr;
  HRESULT hr =
      getClassObject(registration->ClassID.c_str(), TInterfaceID::iidClassFactory, &factoryPointer);
  if (hr != kS_OK || !factoryPointer)
    throw Exception("Класс \"" + progID + "\" недоступен в модуле");
  auto* factory = static_cast<IClassFactoryObj*>(factoryPointer);
  void* objectPointer = nullptr;
  hr = factory->CreateInstance(TInterfaceID::iidDispatch, &objectPointer);
  // The factory reference `DllGetClassObject` took is dropped before the result is checked, so it
  // is dropped on failure too.
  factory->Release();
  if (hr != kS_OK || !objectPointer) throw Exception("Не удалось создать объект " + progID);
  return TDispatchPtr(static_cast<IDispatchObj*>(objectPointer), false);
}

}  // namespace korund
