#include "host/win/com_dispatch.h"

#include <dispex.h>

#include <new>
#include <string>
#include <vector>

#include "core/base_object.h"
#include "core/win32_text.h"
#include "host/win/com_arguments.h"
#include "host/win/com_values.h"

namespace korund::win {
namespace {

std::atomic<int32_t> gLiveObjects{0};

// Asked of an IDispatch to learn whether it is one of ours and which driver object it wraps.
// {DA0B4B34-E415-4438-9913-9DBF3F8E2BE4}
constexpr IID kIID_KorundObject = {
    0xda0b4b34, 0xe415, 0x4438, {0x99, 0x13, 0x9d, 0xbf, 0x3f, 0x8e, 0x2b, 0xe4}};

// The script engines' extension of IDispatch (its identifier is missing from the toolchain's
// import libraries). {A6EF9860-C720-11D0-9337-00A0C90DCAA9}
constexpr IID kIID_DispatchEx = {
    0xa6ef9860, 0xc720, 0x11d0, {0x93, 0x37, 0x00, 0xa0, 0xc9, 0x0d, 0xca, 0xa9}};

// The platform's error object, for clients that read errors through it rather than EXCEPINFO.
void PublishErrorInfo(const TExcepInfo& info) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return;
  create->SetGUID(IID_IDispatch);
  const std::wstring source(info.Source.begin(), info.Source.end());  // class names are ASCII
  BSTR description = NewBstr(info.Description);
  create->SetSource(const_cast<LPOLESTR>(source.c_str()));
  create->SetDescription(description);
  SysFreeString(description);
  IErrorInfo* error = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&error)))) {
    SetErrorInfo(0, error);
    error->Release();
  }
  create->Release();
}

class TComDispatch final : public IDispatch, public ISupportErrorInfo {
 public:
  TComDispatch(IDispatchObj* object, IUnknown* outer)
      : FObject(object), FInner(this), FOuter(outer ? outer : &FInner) {
    FObject->AddRef();
    ++gLiveObjects;
  }

  IUnknown* Inner() { return &FInner; }
  IDispatchObj* Object() const { return FObject; }

  // IUnknown of the interfaces: delegated to the outer object when aggregated.
  ::HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return FOuter->QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return FOuter->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return FOuter->Release(); }

  // IDispatch
  ::HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    uint32_t n = 0;
    const HRESULT hr = FObject->GetTypeInfoCount(&n);
    *count = n;
    return hr;
  }

  ::HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }

  ::HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            ::DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    // Named arguments are not supported: only the method name is looked up.
    for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    try {
      // Names are plain zero-terminated strings, not BSTRs with a length before them.
      const std::string name = names[0] ? Utf8FromWide(names[0]) : std::string();
      DISPID id = DISPID_UNKNOWN;
      const HRESULT hr = FObject->GetIDsOfNames(&name, 1, &id);
      ids[0] = id;
      // The platform's clients know a missing member by this code alone (a script reports
      // "object doesn't support this property or method"); any other failure reads as an
      // object that refuses every call.
      if (hr == kE_NOTIMPL) return DISP_E_UNKNOWNNAME;
      return hr;
    } catch (...) {
      ids[0] = DISPID_UNKNOWN;
      return E_OUTOFMEMORY;
    }
  }

  ::HRESULT STDMETHODCALLTYPE Invoke(::DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excepInfo, UINT*) override {
    if (result) VariantInit(result);
    TExcepInfo info;
    // Arguments are converted on the way in and written back inside the driver's call, so a
    // value that cannot cross fails it as every other error does.
    TInboundArguments arguments(params, result);
    const HRESULT hr = InvokeBound(*FObject, id, flags, arguments, &info);
    if (hr == DISP_E_EXCEPTION) {
      if (excepInfo) {
        *excepInfo = EXCEPINFO{};
        excepInfo->scode = info.scode;
        excepInfo->bstrSource = NewBstr(info.Source);
        excepInfo->bstrDescription = NewBstr(info.Description);
      }
      PublishErrorInfo(info);
    }
    return hr;
  }

  // ISupportErrorInfo
  ::HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    return IsEqualIID(iid, IID_IDispatch) ? S_OK : S_FALSE;
  }

 private:
  // The object's own IUnknown, which an aggregating object holds.
  class TInner final : public IUnknown {
   public:
    explicit TInner(TComDispatch* self) : FSelf(self) {}
    ::HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
      if (!object) return E_POINTER;
      TComDispatch* self = FSelf;
      if (IsEqualIID(iid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(this);
      } else if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, kIID_KorundObject)) {
        *object = static_cast<IDispatch*>(self);
      } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
        *object = static_cast<ISupportErrorInfo*>(self);
      } else {
        *object = nullptr;
        return E_NOINTERFACE;
      }
      static_cast<IUnknown*>(*object)->AddRef();
      return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
    ULONG STDMETHODCALLTYPE Release() override {
      const ULONG left = --FRefs;
      if (left == 0) delete FSelf;
      return left;
    }

   private:
    TComDispatch* FSelf;
    std::atomic<ULONG> FRefs{0};
  };

  ~TComDispatch() {
    FObject->Release();
    --gLiveObjects;
  }

  IDispatchObj* FObject;
  TInner FInner;
  IUnknown* FOuter;
};

// The driver's view of a platform object: calls go out late-bound by name.
class TDispatchAdapter final : public IDispatchObj {
 public:
  explicit TDispatchAdapter(IDispatch* object) : FObject(object) {
    FObject->AddRef();
    ++gLiveObjects;
  }

  IDispatch* Object() const { return FObject; }

  uint32_t AddRef() override { return ++FRefs; }
  uint32_t Release() override {
    const uint32_t left = --FRefs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT QueryInterface(TInterfaceID iid, void** object) override {
    if (!object) return kE_POINTER;
    if (iid == TInterfaceID::iidUnknown || iid == TInterfaceID::iidDispatch) {
      *object = static_cast<IDispatchObj*>(this);
      AddRef();
      return kS_OK;
    }
    *object = nullptr;
    return kE_NOINTERFACE;
  }
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    UINT n = 0;
    const HRESULT hr = FObject->GetTypeInfoCount(&n);
    if (count) *count = n;
    return hr;
  }
  HRESULT GetIDsOfNames(const std::string* names, uint32_t count, DISPID* ids) override {
    if (!names || !ids || count == 0) return kE_INVALIDARG;
    BSTR name = NewBstr(names[0]);
    LPOLESTR list[] = {name};
    ::DISPID id = DISPID_UNKNOWN;
    HRESULT hr = FObject->GetIDsOfNames(IID_NULL, list, 1, LOCALE_USER_DEFAULT, &id);
    // Objects of a script engine may answer names only through the engine's own interface.
    if (FAILED(hr)) {
      if (IDispatchEx* scripted = ScriptObject()) {
        hr = scripted->GetDispID(name, fdexNameCaseInsensitive, &id);
        scripted->Release();
      }
    }
    ids[0] = id;
    SysFreeString(name);
    return hr;
  }
  HRESULT Invoke(DISPID id, uint16_t flags, TDispParams& params, Variant* result,
                 TExcepInfo* excepInfo) override {
    TOutboundArguments arguments(params);
    VARIANT answer;
    VariantInit(&answer);
    EXCEPINFO error{};
    UINT argErr = 0;
    HRESULT hr = FObject->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, arguments.Params(),
                                 &answer, &error, &argErr);
    if (hr == E_NOTIMPL) {
      if (IDispatchEx* scripted = ScriptObject()) {
        hr = scripted->InvokeEx(id, LOCALE_USER_DEFAULT, flags, arguments.Params(), &answer, &error,
                                nullptr);
        scripted->Release();
      }
    }
    if (hr == DISP_E_EXCEPTION) {
      if (error.pfnDeferredFillIn) error.pfnDeferredFillIn(&error);
      if (excepInfo) {
        excepInfo->scode = error.scode ? error.scode : error.wCode;
        excepInfo->Source = Utf8FromBstr(error.bstrSource);
        excepInfo->Description = Utf8FromBstr(error.bstrDescription);
      }
    }
    SysFreeString(error.bstrSource);
    SysFreeString(error.bstrDescription);
    SysFreeString(error.bstrHelpFile);
    try {
      if (SUCCEEDED(hr)) {
        arguments.WriteBack();
        if (result) *result = FromVariant(answer);
      }
    } catch (...) {
      VariantClear(&answer);
      throw;
    }
    VariantClear(&answer);
    return hr;
  }

 private:
  // The object's script-engine interface (reference added), or null.
  IDispatchEx* ScriptObject() const {
    IDispatchEx* scripted = nullptr;
    if (FAILED(FObject->QueryInterface(kIID_DispatchEx, reinterpret_cast<void**>(&scripted))))
      return nullptr;
    return scripted;
  }

  ~TDispatchAdapter() override {
    FObject->Release();
    --gLiveObjects;
  }

  IDispatch* FObject;
  std::atomic<uint32_t> FRefs{0};
};

}  // namespace

IUnknown* NewComDispatch(IDispatchObj* object, IUnknown* outer) {
  auto* wrapper = new (std::nothrow) TComDispatch(object, outer);
  if (!wrapper) return nullptr;
  IUnknown* inner = wrapper->Inner();
  inner->AddRef();
  return inner;
}

IDispatch* ComDispatchOf(IDispatchObj* object) {
  if (!object) return nullptr;
  if (auto* adapter = dynamic_cast<TDispatchAdapter*>(object)) {
    adapter->Object()->AddRef();
    return adapter->Object();
  }
  IUnknown* inner = NewComDispatch(object);
  if (!inner) return nullptr;
  IDispatch* dispatch = nullptr;
  inner->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  inner->Release();
  return dispatch;
}

TDispatchPtr KorundDispatchOf(IDispatch* object) {
  if (!object) return TDispatchPtr();
  IDispatch* ours = nullptr;
  if (SUCCEEDED(object->QueryInterface(kIID_KorundObject, reinterpret_cast<void**>(&ours))) &&
      ours) {
    TDispatchPtr inner(static_cast<TComDispatch*>(ours)->Object());
    ours->Release();
    return inner;
  }
  return TDispatchPtr(new TDispatchAdapter(object));
}

int32_t LiveComObjectCount() {
  return gLiveObjects.load();
}

}  // namespace korund::win
