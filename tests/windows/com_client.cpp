// A compiled automation client of the driver: what a script host cannot send, namely
// references of a fixed kind (VT_BYREF | VT_I2, VT_BSTR, arrays...), values of a kind the driver
// has none for, and the error object, checked against the registered korund.dll. The argument is
// the virtual register's COM number. Prints "ok <what>" or "FAIL <what>" per check and "client
// done <failures>" at the end.
#include <windows.h>
// After windows.h:
#include <oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

int gFailures = 0;

void Check(const char* what, bool ok) {
  std::printf("%s %s\n", ok ? "ok" : "FAIL", what);
  if (!ok) ++gFailures;
}

// Calls a method by name with the arguments as written (they are passed in reverse order).
HRESULT Call(IDispatch* object, const wchar_t* name, std::vector<VARIANT> args, VARIANT* result,
             EXCEPINFO* error = nullptr, WORD flags = DISPATCH_METHOD) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  EXCEPINFO ignored{};
  UINT argErr = 0;
  VariantInit(result);
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result,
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

VARIANT Integer(LONG value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  return v;
}

// A value of a kind the driver has no counterpart for (a record; its contents are never read).
VARIANT Record() {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_RECORD;
  return v;
}

// A task-style call with this InData; true when it answered true.
bool CallTask(IDispatch* object, const wchar_t* name, VARIANT inData) {
  VARIANT outData, result;
  VariantInit(&outData);
  const HRESULT hr = Call(object, name, {inData, Ref(VT_VARIANT, &outData), Integer(0)}, &result);
  const bool ok = hr == S_OK && V_VT(&result) == VT_BOOL && V_BOOL(&result) == VARIANT_TRUE;
  VariantClear(&outData);
  VariantClear(&result);
  return ok;
}

// SetSettings with these settings: InData is [table], the table two columns by one row each.
bool SetSettings(IDispatch* object, std::vector<std::pair<const wchar_t*, VARIANT>> settings) {
  SAFEARRAYBOUND bounds[] = {{2, 0}, {static_cast<ULONG>(settings.size()), 0}};
  SAFEARRAY* table = SafeArrayCreate(VT_VARIANT, 2, bounds);
  VARIANT* cells = nullptr;
  SafeArrayAccessData(table, reinterpret_cast<void**>(&cells));
  for (size_t row = 0; row < settings.size(); ++row) {
    // The first dimension varies fastest: a row's column 0, then its column 1.
    cells[2 * row] = Text(settings[row].first);
    cells[2 * row + 1] = settings[row].second;
  }
  SafeArrayUnaccessData(table);
  SAFEARRAY* form = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  LONG first = 0;
  VARIANT tableValue;
  VariantInit(&tableValue);
  V_VT(&tableValue) = VT_ARRAY | VT_VARIANT;
  V_ARRAY(&tableValue) = table;
  SafeArrayPutElement(form, &first, &tableValue);  // copies the table
  VariantClear(&tableValue);
  VARIANT inData;
  VariantInit(&inData);
  V_VT(&inData) = VT_ARRAY | VT_VARIANT;
  V_ARRAY(&inData) = form;
  const bool ok = CallTask(object, L"SetSettings", inData);
  VariantClear(&inData);
  return ok;
}

bool IsTrue(const VARIANT& v) {
  return V_VT(&v) == VT_BOOL && V_BOOL(&v) == VARIANT_TRUE;
}

bool IsFalse(const VARIANT& v) {
  return V_VT(&v) == VT_BOOL && V_BOOL(&v) == VARIANT_FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  // The virtual register's COM number.
  const LONG port = argc > 1 ? std::atol(argv[1]) : 7;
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

  // An argument of a kind the driver has no value for fails the call like any other error:
  // 1001 with the conversion's message, and the debug log's EXCEPTION line (run.sh reads it).
  VARIANT on;
  VariantInit(&on);
  V_VT(&on) = VT_BOOL;
  V_BOOL(&on) = VARIANT_TRUE;
  VARIANT empty;
  VariantInit(&empty);
  Check("debug log switched on",
        SetSettings(driver, {{L"PortNumber", Integer(port)}, {L"DebugLogEnabled", on}}) &&
            CallTask(driver, L"Enable", empty));
  error = EXCEPINFO{};
  hr = Call(driver, L"GetSettings", {Text(L""), Record(), Integer(0)}, &result, &error);
  Check("an argument of an unsupported kind fails with 1001",
        hr == DISP_E_EXCEPTION && error.scode == 1001);
  Check("its message and class reach the host",
        error.bstrDescription &&
            std::wstring(error.bstrDescription) == L"Тип значения 36 не поддерживается" &&
            error.bstrSource && std::wstring(error.bstrSource) == L"EVariantError");
  SysFreeString(error.bstrSource);
  SysFreeString(error.bstrDescription);
  // A call that does not run converts nothing.
  error = EXCEPINFO{};
  hr = Call(driver, L"GetSettings", {Text(L""), Record(), Integer(0)}, &result, &error,
            DISPATCH_PROPERTYGET);
  Check("a property read fails before its arguments are read", hr == E_FAIL);
  Check("Disable", CallTask(driver, L"Disable", empty));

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
