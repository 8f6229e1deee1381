// Test helpers that drive a driver object the way a host does: create and initialise it, hold a
// reference, and call its methods by name through GetIDsOfNames and Invoke.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/base_object.h"
#include "core/dispatch.h"
#include "core/variant.h"

namespace korund::test {

// Owns one reference to a freshly created and initialised object; releasing it runs the
// object's destruction.
template <class T>
class TObjectRef {
 public:
  template <class... A>
  explicit TObjectRef(A&&... args) : FObject(new T(std::forward<A>(args)...)) {
    FObject->Initialize();
    FObject->AddRef();
  }
  ~TObjectRef() { reset(); }
  TObjectRef(const TObjectRef&) = delete;
  TObjectRef& operator=(const TObjectRef&) = delete;
  T* operator->() const { return FObject; }
  T& operator*() const { return *FObject; }
  T* get() const { return FObject; }
  void reset() {
    if (FObject) std::exchange(FObject, nullptr)->Release();
  }

 private:
  T* FObject;
};

// Calls a method by name with the arguments in the order written (Invoke receives them reversed).
inline HRESULT HostCall(IDispatchObj& object, const std::string& name, std::vector<Variant> args,
                        Variant* result = nullptr, TExcepInfo* excep = nullptr) {
  DISPID id = -1;
  const HRESULT found = object.GetIDsOfNames(&name, 1, &id);
  if (found != kS_OK) return found;
  std::vector<Variant> reversed(args.rbegin(), args.rend());
  TDispParams params{reversed.empty() ? nullptr : reversed.data(),
                     static_cast<uint32_t>(reversed.size())};
  return object.Invoke(id, kDISPATCH_METHOD, params, result, excep);
}

// The outcome of one task-style call: the boolean result and OutData as the host sees them.
struct TTaskResult {
  HRESULT Hr = 0;
  bool Ok = false;
  Variant OutData;
  // Code and description of a failed call (OutData = [code, description]).
  int32_t Code() const { return Ok ? 0 : OutData.Array().At(0).AsInteger(); }
  std::string Description() const { return Ok ? std::string() : OutData.Array().At(1).AsString(); }
};

// Calls a task-style method with InData, a by-reference OutData and a timeout of 0.
inline TTaskResult CallTask(IDispatchObj& object, const std::string& name, const Variant& inData) {
  Variant in = inData;
  TTaskResult r;
  Variant result;
  r.Hr = HostCall(object, name,
                  {Variant::RefVariant(&in), Variant::RefVariant(&r.OutData), Variant(int32_t{0})},
                  &result);
  r.Ok = result.AsBoolean();
  return r;
}

}  // namespace korund::test
