// `TBaseObject`: the automation object every driver object is: a method table reached by name,
// the two calling styles with their failure handling, the settings list and the debug log.
//
// Task-style methods (InData, OutData, TimeOut) report failures as [code, description] in
// OutData and a false result; plain methods report escaping errors as kDISP_E_EXCEPTION.
// Calls arrive one at a time on the creating thread; nothing here locks.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/dispatch.h"
#include "core/setting_list.h"
#include "core/variant.h"

namespace korund {

// Task style: returns a result code, 0 for success.
using TPublicMethod = std::function<int32_t(Variant& inData, Variant& outData, int32_t timeOut,
                                            std::string& resultDescription)>;
// Plain style: the argument array (element k = argument k as written) may be changed; changed
// elements reach the host through by-reference arguments.
using TPrivateMethod = std::function<Variant(TSafeArray& params)>;

// How a binding hands one call's arguments over to `TBaseObject::Invoke`. `Stage` is asked once
// the call is known to run and makes the driver's argument list (it throws for an argument the
// driver has no value for); `Deliver` runs after a successful call, once the driver's values
// are back in that list, and hands them and the result to the caller (it throws for a value it
// cannot hand back). Either error fails the call like any other error escaping `Invoke`.
class TArgumentBinding {
 public:
  virtual TDispParams& Stage() = 0;
  virtual void Deliver(const Variant& result) = 0;

 protected:
  ~TArgumentBinding() = default;
};

struct TMethodStruct {
  std::string Name;
  bool IsPublic = false;
  bool IsSpecific = false;
  TPrivateMethod PrivateMethod;
  TPublicMethod PublicMethod;
};

class TBaseObject : public IDispatchObj {
 public:
  TBaseObject();
  TBaseObject(const TBaseObject&) = delete;
  TBaseObject& operator=(const TBaseObject&) = delete;

  // Runs once after construction, before the object is handed out; subclasses call the
  // inherited one first.
  virtual void Initialize();

  // IDispatchObj
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT QueryInterface(TInterfaceID iid, void** object) override;
  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo() { return kE_NOTIMPL; }
  HRESULT GetIDsOfNames(const std::string* names, uint32_t count, DISPID* ids) override;
  HRESULT Invoke(DISPID id, uint16_t flags, TDispParams& params, Variant* result,
                 TExcepInfo* excepInfo) override;
  // The same call with the arguments still in the binding's hands.
  HRESULT Invoke(DISPID id, uint16_t flags, TArgumentBinding& arguments, TExcepInfo* excepInfo);

  virtual void BeginDebugLog() {}
  virtual std::string GetDriverResultDescription(int32_t resultCode);

  // The call itself once the arguments are in an array; errors of plain methods escape.
  HRESULT CallMethodByID(DISPID id, TSafeArray& params, Variant& result);

  // Method table.
  TMethodStruct& FindOrAddMethod(const std::string& name);
  void AddPrivateMethod(const std::string& name, TPrivateMethod method);
  void AddPublicMethod(const std::string& name, bool isSpecific, TPublicMethod method);
  const std::vector<TMethodStruct>& Methods() const { return FMethodList; }

  // Settings.
  TSettingList& Settings() { return FSettingList; }
  const TSettingList& Settings() const { return FSettingList; }
  Variant GetSettingValue(const std::string& id, bool defaultValue = false) const;
  bool GetSettingValueBool(const std::string& id) const;
  int32_t GetSettingValueInt(const std::string& id) const;
  TCurrency GetSettingValueCurr(const std::string& id) const;
  double GetSettingValueDbl(const std::string& id) const;
  std::string GetSettingValueStr(const std::string& id) const;
  TDateTime GetSettingValueDate(const std::string& id) const;
  bool GetSettingReadOnly(const std::string& id) const;
  void SetSettingValue(const std::string& id, const Variant& value);
  void SetAllSettingsDefault();

  // Debug log.
  bool DebugLogEnabled() const { return FDebugLogEnabled; }
  void SetDebugLogEnabled(bool enabled);
  void WriteDebugLog(const std::string& caption, const std::string& text);
  void WriteDebugLogLine(const std::string& caption, const std::string& text, bool captionOnly);
  // The folder the next line goes to: the preferred folder when it exists, else the default.
  std::string DebugLogFolder() const;
  const std::string& InstanceID() const { return FInstanceID; }

  // Number of driver objects alive in the process.
  static int32_t LiveObjectCount();

 protected:
  ~TBaseObject() override;
  void AddSetting(const std::string& id, TDataType type, const Variant& def, bool readOnly,
                  const std::string& name, const std::string& description);
  // A trace line written after the handler ran: a log that cannot be written (or a value that
  // cannot be shown) never changes the call's result.
  void TraceAfterCall(const std::string& caption, const std::function<std::string()>& text);
  // Runs before the last reference's release destroys the object; subclasses clean up here
  // while their overrides still dispatch.
  virtual void BeforeDestruction() {}

  std::string FInstanceID;
  std::vector<TMethodStruct> FMethodList;
  TSettingList FSettingList;
  bool FDebugLogEnabled = false;
  std::string FDebugLogDir;

 private:
  HRESULT CallPublic(const TMethodStruct& m, TSafeArray& params, Variant& result);
  Variant CallPrivate(const TMethodStruct& m, TSafeArray& params);

  std::atomic<uint32_t> FRefCount{0};
};

// A new GUID in registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string NewGuidText();

// `Invoke` through a binding on any object: a driver object runs the hand-over inside its own
// failure handling; for any other object a failed hand-over is answered the same way
// (kDISP_E_EXCEPTION, scode 1001, the error's message and class name).
HRESULT InvokeBound(IDispatchObj& object, DISPID id, uint16_t flags, TArgumentBinding& arguments,
                    TExcepInfo* excepInfo);

// Writes an element back through a caller's by-reference argument; a by-value argument is left
// alone. Throws when the reference is of a kind that cannot be written.
void CopyBackArgument(Variant& callerArgument, const Variant& value);

}  // namespace korund
