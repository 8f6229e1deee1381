// A compiled automation client of the driver: what a script host cannot send, namely
// references of a fixed kind (VT_BYREF | VT_I2, VT_BSTR, arrays...) and the error object, checked
// against the registered korund.dll. Prints "ok <what>" or "FAIL <what>" per check and "client done
// <failures>" at the end.
#include <windows.h>
// After windows.h:
#include <oleauto.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int gFailures = 0;

void Check(const char* what, bool ok) {
  std::printf("%s %s\n", ok ? "ok" : "FAIL", what);
  if (!ok) ++gFailures;
}

// Calls a method by name with the arguments as written (they are passed in reverse order).
HRESULT Call(IDispatch* object, const wchar_t* name, std::vector<VARIANT> args, VARIANT* result,
             EXCEPINFO* error = nullptr) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  EXCEPINFO ignored{};
  UINT argErr = 0;
  VariantInit(result);
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result,
                      error ? error : &ignored, &argErr);
  if (!error) {
    SysFreeString(ignored.bstrSource);
    SysFreeString(ignored.bstrDescription);
  }
  return hr;
}

VARIANT Text(const wchar_t* text) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(text);
  return v;
}

VARIANT Ref(VARTYPE kind, void* target) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BYREF | kind;
  V_BYREF(&v) = target;
  return v;
}

bool IsTrue(const VARIANT& v) {
  return V_VT(&v) == VT_BOOL && V_BOOL(&v) == VARIANT_TRUE;
}

bool IsFalse(const VARIANT& v) {
  return V_VT(&v) == VT_BOOL && V_BOOL(&v) == VARIANT_FALSE;
}

}  // namespace

int main() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  CLSID classID{};
  Check("ProgID found", SUCCEEDED(CLSIDFromProgID(L"tarnEq.KorundONLINE", &classID)));
  IDispatch* driver = nullptr;
  Check("created", SUCCEEDED(CoCreateInstance(classID, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                              reinterpret_cast<void**>(&driver))) &&
                       driver);
  if (!driver) {
    std::printf("client done %d\n", gFailures + 1);
    return 1;
  }

  // A string reference receives the description of Init.
  BSTR description = SysAllocString(L"old");
  VARIANT result;
  HRESULT hr = Call(driver, L"Init", {Text(L"no manager"), Ref(VT_BSTR, &description)}, &result);
  Check("Init with a string answers false", hr == S_OK && IsFalse(result));
  Check("BSTR reference receives the description",
        description && std::wstring(description) == L"Ошибка входных параметров команды");
  SysFreeString(description);

  // An array reference receives OutData; integer references of every width keep TimeOut.
  SAFEARRAY* out = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  SHORT small = 5;
  hr = Call(driver, L"GetSettings",
            {Text(L""), Ref(VT_ARRAY | VT_VARIANT, &out), Ref(VT_I2, &small)}, &result);
  LONG upper = -1;
  if (out) SafeArrayGetUBound(out, 1, &upper);
  Check("GetSettings into an array reference", hr == S_OK && IsTrue(result) && upper == 0);
  Check("16-bit TimeOut reference keeps its value", small == 5);
  if (out) SafeArrayDestroy(out);

  struct TTimeOutCase {
    const char* What;
    VARTYPE Kind;
    HRESULT Expected;
    unsigned char After;  // first byte of the storage after the call
  };
  const TTimeOutCase cases[] = {
      {"TimeOut as VT_BYREF|VT_UI1 runs", VT_UI1, S_OK, 7},
      {"TimeOut as VT_BYREF|VT_UI2 runs", VT_UI2, S_OK, 7},
      {"TimeOut as VT_BYREF|VT_I4 runs", VT_I4, S_OK, 7},
      {"TimeOut as VT_BYREF|VT_UI4 runs", VT_UI4, S_OK, 7},
      // Any non-zero boolean is true; it comes back as -1.
      {"TimeOut as VT_BYREF|VT_BOOL runs", VT_BOOL, S_OK, 0xFF},
      {"TimeOut as VT_BYREF|VT_R4 is refused", VT_R4, E_INVALIDARG, 7},
      {"TimeOut as VT_BYREF|VT_R8 is refused", VT_R8, E_INVALIDARG, 7},
      {"TimeOut as VT_BYREF|VT_CY is refused", VT_CY, E_INVALIDARG, 7},
      {"TimeOut as VT_BYREF|VT_DATE is refused", VT_DATE, E_INVALIDARG, 7},
  };
  for (const auto& c : cases) {
    unsigned char storage[16] = {};
    storage[0] = 7;
    VARIANT outData;
    VariantInit(&outData);
    hr = Call(driver, L"GetSettings", {Text(L""), Ref(VT_VARIANT, &outData), Ref(c.Kind, storage)},
              &result);
    Check(c.What, hr == c.Expected && storage[0] == c.After);
    VariantClear(&outData);
  }

  // A plain method's error arrives as EXCEPINFO and as the error object.
  EXCEPINFO error{};
  description = SysAllocString(L"");
  hr = Call(driver, L"Open", {Text(L"Korund-1"), Ref(VT_BSTR, &description)}, &result, &error);
  Check("Open before Init fails with an exception", hr == DISP_E_EXCEPTION && error.scode == 1001);
  Check("EXCEPINFO carries the message",
        error.bstrDescription &&
            std::wstring(error.bstrDescription) == L"Менеджер оборудования недоступен");
  SysFreeString(error.bstrSource);
  SysFreeString(error.bstrDescription);
  SysFreeString(description);
  ISupportErrorInfo* support = nullptr;
  Check("ISupportErrorInfo for IDispatch",
        SUCCEEDED(
            driver->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) &&
            support->InterfaceSupportsErrorInfo(IID_IDispatch) == S_OK);
  if (support) support->Release();
  IErrorInfo* info = nullptr;
  BSTR text = nullptr;
  Check("error object carries the message",
        GetErrorInfo(0, &info) == S_OK && info && SUCCEEDED(info->GetDescription(&text)) && text &&
            std::wstring(text) == L"Менеджер оборудования недоступен");
  SysFreeString(text);
  if (info) info->Release();

  // Unknown names are "unknown name" to the platform.
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"NoSuchMethod")};
  Check("unknown name",
        driver->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id) == DISP_E_UNKNOWNNAME &&
            id == DISPID_UNKNOWN);
  driver->Release();

  CoUninitialize();
  std::printf("client done %d\n", gFailures);
  return gFailures == 0 ? 0 : 1;
}
