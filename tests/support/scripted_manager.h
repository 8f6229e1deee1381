// A scripted equipment manager for tests: a late-bound object that records every call it
// receives, with the arguments' values and kinds, and answers as the test configures it.
//
// It answers the manager's seven methods out of the box: GetAppProperty from a property map
// (false for an unknown property), WriteLog, TaskState, DataEvent and ErrorEvent with true,
// MessageDlg with `MessageDlgAnswer`, InputDataDlg with `InputDataAnswer`. `On` replaces or adds
// a method; `Fail` makes a method report an error with the given text. The object lives on the
// test's stack: reference counting is only observed, never deletes.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/base_object.h"
#include "core/dispatch.h"
#include "core/exception.h"
#include "core/text.h"
#include "core/variant.h"

namespace korund::test {

class TScriptedManager : public IDispatchObj {
 public:
  struct TCall {
    std::string Name;
    std::vector<Variant> Args;    // values with references followed, in the order written
    std::vector<uint16_t> Kinds;  // kinds as passed, by-reference flag included
  };
  // Receives the arguments in the order written; changes reach by-reference arguments.
  using THandler = std::function<Variant(std::vector<Variant>& args)>;

  TScriptedManager() {
    On("GetAppProperty", [this](std::vector<Variant>& a) {
      const auto found = Properties.find(a.size() > 1 ? a[1].AsString() : std::string());
      if (found == Properties.end()) return Variant(false);
      if (a.size() > 2) a[2] = Variant(found->second);
      return Variant(true);
    });
    for (const char* name : {"WriteLog", "TaskState", "DataEvent", "ErrorEvent"})
      On(name, [](std::vector<Variant>&) { return Variant(true); });
    On("MessageDlg", [this](std::vector<Variant>&) { return Variant(MessageDlgAnswer); });
    On("InputDataDlg", [this](std::vector<Variant>&) { return Variant(InputDataAnswer); });
  }
  ~TScriptedManager() override = default;

  void On(const std::string& name, THandler handler) {
    for (auto& m : FMethods)
      if (SameTextAscii(m.first, name)) {
        m.second = std::move(handler);
        return;
      }
    FMethods.emplace_back(name, std::move(handler));
  }
  void Fail(const std::string& name, const std::string& message) {
    On(name, [message](std::vector<Variant>&) -> Variant { throw Exception(message); });
  }

  std::vector<TCall> CallsOf(const std::string& name) const {
    std::vector<TCall> found;
    for (const auto& c : Calls)
      if (SameTextAscii(c.Name, name)) found.push_back(c);
    return found;
  }
  uint32_t RefCount() const { return FRefCount; }

  std::map<std::string, std::string> Properties;
  int32_t MessageDlgAnswer = 0;
  std::string InputDataAnswer;
  std::vector<TCall> Calls;

  // IDispatchObj
  uint32_t AddRef() override { return ++FRefCount; }
  uint32_t Release() override { return --FRefCount; }
  HRESULT QueryInterface(TInterfaceID iid, void** object) override {
    if (iid != TInterfaceID::iidUnknown && iid != TInterfaceID::iidDispatch) {
      *object = nullptr;
      return kE_NOINTERFACE;
    }
    *object = static_cast<IDispatchObj*>(this);
    AddRef();
    return kS_OK;
  }
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return kS_OK;
  }
  HRESULT GetIDsOfNames(const std::string* names, uint32_t, DISPID* ids) override {
    for (size_t i = 0; i < FMethods.size(); ++i)
      if (SameTextAscii(FMethods[i].first, names[0])) {
        ids[0] = static_cast<DISPID>(i);
        return kS_OK;
      }
    ids[0] = -1;
    return kE_NOTIMPL;
  }
  HRESULT Invoke(DISPID id, uint16_t flags, TDispParams& params, Variant* result,
                 TExcepInfo* excepInfo) override {
    if ((flags & kDISPATCH_METHOD) == 0) return kE_FAIL;
    if (id < 0 || static_cast<size_t>(id) >= FMethods.size()) return kDISP_E_MEMBERNOTFOUND;
    const int32_t n = static_cast<int32_t>(params.ArgCount);
    TCall call;
    call.Name = FMethods[static_cast<size_t>(id)].first;
    for (int32_t k = 0; k < n; ++k) {
      call.Args.push_back(params.Args[n - 1 - k].Resolved());
      call.Kinds.push_back(params.Args[n - 1 - k].VarType());
    }
    Calls.push_back(call);
    std::vector<Variant> args = call.Args;
    try {
      Variant answer = FMethods[static_cast<size_t>(id)].second(args);
      for (int32_t k = 0; k < n; ++k) CopyBackArgument(params.Args[n - 1 - k], args[k]);
      if (result) *result = answer;
      return kS_OK;
    } catch (const std::exception& e) {
      if (excepInfo) {
        excepInfo->scode = 1001;
        excepInfo->Description = e.what();
        excepInfo->Source = "TScriptedManager";
      }
      return kDISP_E_EXCEPTION;
    }
  }

 private:
  std::vector<std::pair<std::string, THandler>> FMethods;
  uint32_t FRefCount = 0;
};

}  // namespace korund::test
