// The in-process automation server: the class factory of the driver's creatable class and the
// five exported entry points, with the class registration in the system registry.
#include <windows.h>
// After windows.h:
#include <objbase.h>

#include <atomic>
#include <string>

#include "core/base_object.h"
#include "core/module_info.h"
#include "core/server_identity.h"
#include "core/win32_text.h"
#include "host/driver_class.h"
#include "host/win/com_dispatch.h"

namespace korund::win {
namespace {

// {5E3A9C12-7B41-4D0F-9E26-A18C4F7B2D90}, the registry text of which is kClassID.
constexpr CLSID kCLSID_Driver = {
    0x5e3a9c12, 0x7b41, 0x4d0f, {0x9e, 0x26, 0xa1, 0x8c, 0x4f, 0x7b, 0x2d, 0x90}};

std::atomic<int32_t> gLocks{0};

class TClassFactory final : public IClassFactory {
 public:
  ::HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factory lives as long as the module; its references keep no books.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  ::HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // An aggregating object must ask for the inner unknown.
    if (outer && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    TBaseObject* driver = nullptr;
    try {
      driver = NewDriverObject();
    } catch (...) {
      return E_FAIL;
    }
    driver->AddRef();
    IUnknown* inner = NewComDispatch(driver, outer);
    driver->Release();  // the wrapper holds its own reference; without one this destroys it
    if (!inner) return E_OUTOFMEMORY;
    const HRESULT hr = inner->QueryInterface(iid, object);
    inner->Release();
    return hr;
  }

  ::HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ++gLocks;
    else if (gLocks > 0)
      --gLocks;
    return S_OK;
  }
};

TClassFactory gFactory;

// The classes root of the machine or of the current user.
HKEY ClassesRoot(bool user, HKEY& opened) {
  opened = nullptr;
  if (RegCreateKeyExW(user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, L"Software\\Classes", 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return opened;
}

bool SetValue(HKEY root, const std::string& key, const wchar_t* name, const std::string& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(root, WideFromUtf8(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &handle, nullptr) != ERROR_SUCCESS)
    return false;
  const std::wstring data = WideFromUtf8(value);
  const LONG status =
      RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                     static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

bool DeleteTree(HKEY root, const std::string& key) {
  const LONG status = RegDeleteTreeW(root, WideFromUtf8(key).c_str());
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS) return false;
  // The tree call empties the key; the key itself goes with this one.
  const LONG removed = RegDeleteKeyW(root, WideFromUtf8(key).c_str());
  return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
}

std::string ClassKey() {
  return std::string("CLSID\\") + kClassID;
}

HRESULT Register(bool user) {
  HKEY root = nullptr;
  if (!ClassesRoot(user, root)) return E_FAIL;
  const std::string module = ModulePath();
  const bool ok =
      !module.empty() && SetValue(root, ClassKey(), nullptr, kClassDescription) &&
      SetValue(root, ClassKey() + "\\InprocServer32", nullptr, module) &&
      SetValue(root, ClassKey() + "\\InprocServer32", L"ThreadingModel", kThreadingModel) &&
      SetValue(root, ClassKey() + "\\ProgID", nullptr, kProgID) &&
      SetValue(root, kProgID, nullptr, kClassDescription) &&
      SetValue(root, std::string(kProgID) + "\\Clsid", nullptr, kClassID);
  RegCloseKey(root);
  return ok ? S_OK : E_FAIL;
}

HRESULT Unregister(bool user) {
  HKEY root = nullptr;
  if (!ClassesRoot(user, root)) return E_FAIL;
  const bool ok = DeleteTree(root, ClassKey()) && DeleteTree(root, kProgID);
  RegCloseKey(root);
  return ok ? S_OK : E_FAIL;
}

}  // namespace
}  // namespace korund::win

using namespace korund::win;

extern "C" {

STDAPI DllGetClassObject(REFCLSID classID, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(classID, kCLSID_Driver)) return CLASS_E_CLASSNOTAVAILABLE;
  return gFactory.QueryInterface(iid, object);
}

STDAPI DllCanUnloadNow() {
  const bool busy =
      LiveComObjectCount() > 0 || korund::TBaseObject::LiveObjectCount() > 0 || gLocks.load() > 0;
  return busy ? S_FALSE : S_OK;
}

STDAPI DllRegisterServer() {
  return Register(false);
}

STDAPI DllUnregisterServer() {
  return Unregister(false);
}

STDAPI DllInstall(BOOL install, PCWSTR commandLine) {
  const bool user = commandLine && _wcsicmp(commandLine, L"user") == 0;
  if (!install) return Unregister(user);
  const HRESULT hr = Register(user);
  if (hr == E_FAIL) Unregister(user);  // leave no partial entries
  return hr;
}

}  // extern "C"
