// The late-bound object interface a host uses: look a method up by name, invoke it with a list
// of values, reference counting. It mirrors the platform's automation interface one to one, so
// a second binding can map it onto the platform's own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace korund {

class Variant;

using HRESULT = int32_t;
using DISPID = int32_t;

inline constexpr HRESULT kS_OK = 0;
inline constexpr HRESULT kS_FALSE = 1;
inline constexpr HRESULT kE_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT kE_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT kE_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT kE_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT kE_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT kDISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT kDISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT kCLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

// Invoke flags.
inline constexpr uint16_t kDISPATCH_METHOD = 0x1;
inline constexpr uint16_t kDISPATCH_PROPERTYGET = 0x2;

// Interface identifiers an object may be asked for.
enum class TInterfaceID { iidUnknown, iidDispatch, iidSupportErrorInfo, iidClassFactory };

// Error details of a call that failed with kDISP_E_EXCEPTION.
struct TExcepInfo {
  int32_t scode = 0;
  std::string Source;
  std::string Description;
};

// The arguments of one call, in reverse order as the automation convention has them: Args[0] is
// the last argument the caller wrote.
struct TDispParams {
  Variant* Args = nullptr;
  uint32_t ArgCount = 0;
};

class IDispatchObj {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual HRESULT QueryInterface(TInterfaceID iid, void** object) = 0;
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  // Looks up only names[0]; writes its identifier to ids[0].
  virtual HRESULT GetIDsOfNames(const std::string* names, uint32_t count, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, uint16_t flags, TDispParams& params, Variant* result,
                         TExcepInfo* excepInfo) = 0;

 protected:
  virtual ~IDispatchObj() = default;
};

// An owning reference to a dispatch object (AddRef on copy, Release on destruction).
class TDispatchPtr {
 public:
  TDispatchPtr() = default;
  explicit TDispatchPtr(IDispatchObj* object, bool addRef = true) : FObject(object) {
    if (FObject && addRef) FObject->AddRef();
  }
  TDispatchPtr(const TDispatchPtr& other) : TDispatchPtr(other.FObject) {}
  TDispatchPtr(TDispatchPtr&& other) noexcept : FObject(std::exchange(other.FObject, nullptr)) {}
  TDispatchPtr& operator=(TDispatchPtr other) noexcept {
    std::swap(FObject, other.FObject);
    return *this;
  }
  ~TDispatchPtr() {
    if (FObject) FObject->Release();
  }
  IDispatchObj* get() const { return FObject; }
  IDispatchObj* operator->() const { return FObject; }
  explicit operator bool() const { return FObject != nullptr; }
  void reset() { TDispatchPtr().swap(*this); }
  void swap(TDispatchPtr& other) noexcept { std::swap(FObject, other.FObject); }

 private:
  IDispatchObj* FObject = nullptr;
};

}  // namespace korund
