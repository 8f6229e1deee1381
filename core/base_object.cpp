/*
 * Implements the automation object that driver objects build on: a name-to-index method table,
 * reference counting, settings pass-throughs and the debug log. GetIDsOfNames turns a name into
 * the entry's position in FMethodList, and that position is the id Invoke later receives. Invoke
 * copies the caller's arguments into a zero-based array in written order, and CallMethodByID hands
 * the array to CallPublic (task style) or CallPrivate (plain). After a kS_OK call, each element is
 * written back through the caller's by-reference arguments before the result is delivered. Errors
 * that escape become kDISP_E_EXCEPTION, and tracing runs only while FDebugLogEnabled is set.
 */
#include "core/base_object.h"

#include <cstdio>
#include <random>

#include "core/clock.h"
#include "core/debug_log.h"
#include "core/exception.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "core/value_text.h"

namespace korund {
namespace {

// Raised by every constructor and lowered by every destructor; it is atomic so the count itself
// stays consistent whichever thread makes the objects.
std::atomic<int32_t> gLiveObjects{0};

// Identifiers at or above this value are never method indexes.
constexpr DISPID kMaxMethodID = 100000;

// An error escaping a call, as the host sees it.
HRESULT DescribeFailure(const std::exception& e, TExcepInfo* excepInfo) {
  // With no exception-info block, the return code alone reports the failure.
  if (excepInfo) {
    excepInfo->scode = rcUnknownError;
    excepInfo->Description = e.what();
    excepInfo->Source = ExceptionClassName(e);
  }
  return kDISP_E_EXCEPTION;
}

std::string InvalidParamsText() {
  return GetEquipmentErrorDescription(rcInvalidParams);
}

}  // namespace

// Seeds a 64-bit Mersenne Twister from two random_device draws and the monotonic tick count, then
// draws two 64-bit numbers to fill the 16 bytes. The text is 38 characters of upper-case hex in
// braces, which fits the 40-byte buffer with its terminator.
std::string NewGuidText() {
  std::random_device device;
  std::mt19937_64 engine((static_cast<uint64_t>(device()) << 32) ^ device() ^
                         static_cast<uint64_t>(TickCountMs()));
  unsigned char b[16];
  // Runs for i = 0 and i = 8; each draw fills eight bytes, least significant byte first.
  for (int i = 0; i < 16; i += 8) {
    const uint64_t r = engine();
    for (int k = 0; k < 8; ++k) b[i + k] = static_cast<unsigned char>(r >> (8 * k));
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 1
  char text[40];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

TBaseObject::TBaseObject() {
  ++gLiveObjects;
}

TBaseObject::~TBaseObject() {
  --gLiveObjects;
}

int32_t TBaseObject::LiveObjectCount() {
  return gLiveObjects.load();
}

// Clears the method table and the settings, so handlers registered before this call are lost. It
// also gives the object a fresh instance id, which tags every debug log line it writes.
void TBaseObject::Initialize() {
  FMethodList.clear();
  FSettingList = TSettingList();
  FInstanceID = NewGuidText();
  FDebugLogEnabled = false;
}

// ---------------------------------------------------------------------------------------------
// Reference counting and interfaces

uint32_t TBaseObject::AddRef() {
  // FRefCount starts at 0, so the object stays alive until Release brings it back to 0.
  return ++FRefCount;
}

uint32_t TBaseObject::Release() {
  // The count after this release; the caller gets 0 when the object has just been destroyed.
  const uint32_t left = --FRefCount;
  if (left == 0) {
    FRefCount = 1;  // calls made while cleaning up must not destroy the object twice
    try {
      // Subclass cleanup runs while the object is still whole. With the count held at 1, an AddRef
      // and Release made inside it go 1 to 2 to 1 and never reach this delete again.
      BeforeDestruction();
    } catch (...) {
      // Destruction cannot report a failure; the device is released regardless.
    }
    delete this;
  }
  // A local copy, so returning it reads nothing from the deleted object.
  return left;
}

HRESULT TBaseObject::QueryInterface(TInterfaceID iid, void** object) {
  if (!object) return kE_POINTER;
  // All three ids receive the same dispatch pointer, and a successful query adds a reference the
  // caller must release.
  if (iid == TInterfaceID::iidUnknown || iid == TInterfaceID::iidDispatch ||
      iid == TInterfaceID::iidSupportErrorInfo) {
    *object = static_cast<IDispatchObj*>(this);
    AddRef();
    return kS_OK;
  }
  *object = nullptr;
  return kE_NOINTERFACE;
}

HRESULT TBaseObject::GetTypeInfoCount(uint32_t* count) {
  if (count) *count = 0;
  return kS_OK;
}

// ---------------------------------------------------------------------------------------------
// Method table

TMethodStruct& TBaseObject::FindOrAddMethod(const std::string& name) {
  // Names match case-insensitively in ASCII, so registering "OPEN" after "Open" rewrites that
  // entry instead of adding one. A new name goes to the end, and its index becomes its dispatch
  // id.
  for (auto& m : FMethodList)
    if (SameTextAscii(m.Name, name)) return m;
  TMethodStruct entry;
  entry.Name = name.substr(0, 255);
  FMethodList.push_back(std::move(entry));
  // This reference becomes invalid when the next entry is added, because push_back may reallocate
  // the vector.
  return FMethodList.back();
}

void TBaseObject::AddPrivateMethod(const std::string& name, TPrivateMethod method) {
  TMethodStruct& m = FindOrAddMethod(name);
  m.IsPublic = false;
  m.IsSpecific = false;
  m.PrivateMethod = std::move(method);
  // Each entry holds only one handler; CallMethodByID picks the handler by IsPublic.
  m.PublicMethod = nullptr;
}

void TBaseObject::AddPublicMethod(const std::string& name, bool isSpecific, TPublicMethod method) {
  TMethodStruct& m = FindOrAddMethod(name);
  m.IsPublic = true;
  m.IsSpecific = isSpecific;
  m.PublicMethod = std::move(method);
  m.PrivateMethod = nullptr;
}

// Only names[0] is looked up, so argument names passed after it are ignored. An unknown name sets
// id -1 and returns kE_NOTIMPL.
HRESULT TBaseObject::GetIDsOfNames(const std::string* names, uint32_t count, DISPID* ids) {
  if (!names || !ids || count == 0) return kE_NOTIMPL;
  for (size_t i = 0; i < FMethodList.size(); ++i) {
    if (SameTextAscii(FMethodList[i].Name, names[0])) {
      ids[0] = static_cast<DISPID>(i);
      return kS_OK;
    }
  }
  ids[0] = -1;
  return kE_NOTIMPL;
}

// ---------------------------------------------------------------------------------------------
// Calls

HRESULT TBaseObject::Invoke(DISPID id, uint16_t flags, TDispParams& params, Variant* result,
                            TExcepInfo* excepInfo) {
  // The caller's arguments are driver values already.
  class TDirect final : public TArgumentBinding {
   public:
    // Stage hands back the caller's own list, so the copy-back in the binding overload writes
    // straight into the caller's by-reference arguments. Deliver skips the result when the caller
    // passed no slot.
    TDirect(TDispParams& params, Variant* result) : FParams(params), FResult(result) {}
    TDispParams& Stage() override { return FParams; }
    void Deliver(const Variant& result) override {
      if (FResult) *FResult = result;
    }

   private:
    TDispParams& FParams;
    Variant* FResult;
  } arguments(params, result);
  return Invoke(id, flags, arguments, excepInfo);
}

HRESULT TBaseObject::Invoke(DISPID id, uint16_t flags, TArgumentBinding& arguments,
                            TExcepInfo* excepInfo) {
  // Ids at or above kMaxMethodID, and calls without the method flag such as property reads, are
  // refused before the table is consulted.
  if (id >= kMaxMethodID || (flags & kDISPATCH_METHOD) == 0) return kE_FAIL;
  if (id < 0 || static_cast<size_t>(id) >= FMethodList.size()) return kDISP_E_MEMBERNOTFOUND;

  HRESULT hr = kS_OK;
  try {
    // Stage runs inside the try, so an argument it cannot provide fails the call as
    // kDISP_E_EXCEPTION.
    TDispParams& params = arguments.Stage();
    if (params.ArgCount > 0 && !params.Args) return kE_INVALIDARG;
    const int32_t n = static_cast<int32_t>(params.ArgCount);
    TSafeArray args = TSafeArray::Vector(n);
    for (int32_t k = 0; k < n; ++k) {
      // Dispatch lists arguments last to first, so with three arguments Args[2] becomes element 0
      // and Args[0] becomes element 2.
      Variant value = params.Args[n - 1 - k].Resolved();
      // A 16-bit integer is stored as a 32-bit one, so handlers see one integer kind.
      if (value.VarType() == varSmallint) value = Variant(value.AsInteger());
      args.At(k) = std::move(value);
    }
    Variant callResult;
    hr = CallMethodByID(id, args, callResult);
    // Copy-back and delivery happen only on kS_OK; a call refused with kE_INVALIDARG leaves the
    // caller's arguments as they were. A throw from CopyBackArgument or Deliver turns a call whose
    // handler has already run into kDISP_E_EXCEPTION.
    if (hr == kS_OK) {
      for (int32_t k = 0; k < n; ++k) CopyBackArgument(params.Args[n - 1 - k], args.At(k));
      arguments.Deliver(callResult);
    }
  } catch (const std::exception& e) {
    hr = DescribeFailure(e, excepInfo);
    try {
      WriteDebugLog("EXCEPTION", ExceptionClassName(e) + ": " + e.what());
    } catch (...) {
      // The call already failed; a log that cannot be written changes nothing for the host.
    }
  }
  return hr;
}

// The range is checked again because this method is public and can be reached without Invoke.
HRESULT TBaseObject::CallMethodByID(DISPID id, TSafeArray& params, Variant& result) {
  if (id < 0 || static_cast<size_t>(id) >= FMethodList.size()) return kDISP_E_MEMBERNOTFOUND;
  const TMethodStruct& m = FMethodList[static_cast<size_t>(id)];
  // A task-style call returns its own code, while a plain handler's exception passes on to the
  // caller.
  if (m.IsPublic) return CallPublic(m, params, result);
  result = CallPrivate(m, params);
  return kS_OK;
}

HRESULT TBaseObject::CallPublic(const TMethodStruct& m, TSafeArray& params, Variant& result) {
  const bool traced = FDebugLogEnabled;
  const int32_t count = static_cast<int32_t>(params.ElementCount());
  // Element 0 is InData, element 1 is OutData and element 2 is TimeOut; missing elements read as
  // empty variants.
  Variant inData = count > 0 ? params.At(0) : Variant();
  Variant outData;
  const Variant timeOut = count > 2 ? params.At(2) : Variant();
  if (traced) WriteDebugLog("> " + m.Name, "InData: " + ValueToText(DebugLogValue(inData)));

  HRESULT hr = kS_OK;
  // A timeout that is not ordinal stops the call before the handler runs, and it leaves OutData
  // and the result unset.
  if (!timeOut.IsOrdinal()) {
    hr = kE_INVALIDARG;
  } else {
    int32_t code = rcOk;
    std::string description;
    try {
      code = m.PublicMethod(inData, outData, timeOut.AsInteger(), description);
    } catch (const std::exception& e) {
      // A handler exception becomes rcUnknownError with its message, so the host still gets kS_OK
      // and a false result.
      code = rcUnknownError;
      description = e.what();
    }
    // On failure OutData is replaced by [code, description], with the description taken from
    // GetDriverResultDescription when the handler gave none. A handler that returns code c with an
    // empty text yields [c, description of c] and a false result.
    if (code != rcOk) {
      if (description.empty()) description = GetDriverResultDescription(code);
      outData = MakeArray({Variant(code), Variant(description)});
    }
    // OutData is written back only when the caller supplied at least two arguments.
    if (count > 1) params.At(1) = outData;
    result = Variant(code == rcOk);
  }
  if (traced)
    TraceAfterCall("< " + m.Name, [&] {
      return "Result=" + ValueToText(result) + "; OutData: " + ValueToText(DebugLogValue(outData));
    });
  return hr;
}

Variant TBaseObject::CallPrivate(const TMethodStruct& m, TSafeArray& params) {
  const bool traced = FDebugLogEnabled;
  if (traced) WriteDebugLog("> " + m.Name, "Params: " + ValueToText(Variant(params)));
  Variant result;
  try {
    result = m.PrivateMethod(params);
  } catch (const std::exception& e) {
    // The exception is logged and then rethrown, so Invoke's handler reports it to the host; the
    // line is written only while the log is on.
    TraceAfterCall("EXCEPTION", [&] { return std::string(e.what()); });
    throw;
  }
  if (traced)
    TraceAfterCall("< " + m.Name, [&] {
      return "Result=" + ValueToText(result) + "; Params: " + ValueToText(Variant(params));
    });
  return result;
}

void TBaseObject::TraceAfterCall(const std::string& caption,
                                 const std::function<std::string()>& text) {
  // text() is evaluated inside the try, so a value that fails to format is swallowed along with a
  // failed write.
  try {
    WriteDebugLog(caption, text());
  } catch (...) {
    // The handler has run: its result stands whatever happens to the log.
  }
}

HRESULT InvokeBound(IDispatchObj& object, DISPID id, uint16_t flags, TArgumentBinding& arguments,
                    TExcepInfo* excepInfo) {
  // A driver object runs the hand-over inside its own failure handling. For other objects, errors
  // from Stage, Invoke or Deliver are described here in the same way.
  if (auto* driver = dynamic_cast<TBaseObject*>(&object))
    return driver->Invoke(id, flags, arguments, excepInfo);
  try {
    Variant result;
    const HRESULT hr = object.Invoke(id, flags, arguments.Stage(), &result, excepInfo);
    if (hr == kS_OK) arguments.Deliver(result);
    return hr;
  } catch (const std::exception& e) {
    return DescribeFailure(e, excepInfo);
  }
}

void CopyBackArgument(Variant& callerArgument, const Variant& value) {
  Variant* target = &callerArgument;
  // A reference to a variant stands for the caller's variable: follow it to the last link.
  while (target->VarType() == (varVariant | varByRef))
    target = static_cast<Variant*>(target->RefPointer());
  // When at least one link was followed and the final variant holds a value, that variant is the
  // caller's variable and takes the whole value, kind included.
  if (target != &callerArgument && !target->IsByRef()) {
    *target = value;
    return;
  }
  if (!target->IsByRef()) return;  // passed by value: the caller's own
  void* p = target->RefPointer();
  // A typed reference receives the value converted to its own kind, so the caller's variable keeps
  // its type; a by-reference double given integer 3 receives 3.0.
  switch (target->VarType() & ~varByRef) {
    case varSmallint:
      *static_cast<int16_t*>(p) = value.ConvertedTo(varSmallint).AsInteger() & 0xFFFF;
      break;
    case varWord:
      *static_cast<uint16_t*>(p) = static_cast<uint16_t>(value.ConvertedTo(varWord).AsInt64());
      break;
    case varInteger:
      *static_cast<int32_t*>(p) = value.AsInteger();
      break;
    case varLongWord:
      *static_cast<uint32_t*>(p) = static_cast<uint32_t>(value.ConvertedTo(varLongWord).AsInt64());
      break;
    case varSingle:
      *static_cast<float*>(p) = static_cast<float>(value.AsDouble());
      break;
    case varDouble:
      *static_cast<double*>(p) = value.AsDouble();
      break;
    case varCurrency:
      *static_cast<int64_t*>(p) = value.AsCurrency().Value;
      break;
    case varDate:
      *static_cast<double*>(p) = value.AsDate();
      break;
    case varString:
      *static_cast<std::string*>(p) = value.AsString();
      break;
    case varDispatch: {
      IDispatchObj* object = value.ConvertedTo(varDispatch).Dispatch();
      IDispatchObj*& slot = *static_cast<IDispatchObj**>(p);
      // The new object gets its reference before the old one is released, so assigning the object
      // already in the slot never drops its count to zero.
      if (object) object->AddRef();
      if (slot) slot->Release();
      slot = object;
      break;
    }
    case varBoolean:
      *static_cast<int16_t*>(p) = value.AsBoolean() ? -1 : 0;
      break;
    case varByte:
      *static_cast<uint8_t*>(p) = value.AsByte();
      break;
    case varArray | varVariant: {
      const Variant resolved = value.Resolved();
      // Only an array can replace a by-reference variant array; anything else fails the call after
      // the handler has run.
      if (!resolved.IsArray()) throw Exception(InvalidParamsText());
      *static_cast<TSafeArray*>(p) = resolved.Array();
      break;
    }
    default:
      // Any other reference kind fails the call in the same way.
      throw Exception(InvalidParamsText());
  }
}

std::string TBaseObject::GetDriverResultDescription(int32_t resultCode) {
  return GetEquipmentErrorDescription(resultCode);
}

// ---------------------------------------------------------------------------------------------
// Settings

void TBaseObject::AddSetting(const std::string& id, TDataType type, const Variant& def,
                             bool readOnly, const std::string& name,
                             const std::string& description) {
  FSettingList.AddSetting(id, type, def, readOnly, name, description);
}

Variant TBaseObject::GetSettingValue(const std::string& id, bool defaultValue) const {
  return FSettingList.GetValue(id, defaultValue);
}
// The typed getters read the current value and convert it with the variant coercions.
bool TBaseObject::GetSettingValueBool(const std::string& id) const {
  return GetSettingValue(id).AsBoolean();
}
int32_t TBaseObject::GetSettingValueInt(const std::string& id) const {
  return GetSettingValue(id).AsInteger();
}
TCurrency TBaseObject::GetSettingValueCurr(const std::string& id) const {
  return GetSettingValue(id).AsCurrency();
}
double TBaseObject::GetSettingValueDbl(const std::string& id) const {
  return GetSettingValue(id).AsDouble();
}
std::string TBaseObject::GetSettingValueStr(const std::string& id) const {
  return GetSettingValue(id).AsString();
}
TDateTime TBaseObject::GetSettingValueDate(const std::string& id) const {
  return GetSettingValue(id).AsDate();
}
bool TBaseObject::GetSettingReadOnly(const std::string& id) const {
  return FSettingList.GetReadOnly(id);
}
void TBaseObject::SetSettingValue(const std::string& id, const Variant& value) {
  FSettingList.SetValue(id, value);
}
void TBaseObject::SetAllSettingsDefault() {
  FSettingList.SetAllDefault();
}

// ---------------------------------------------------------------------------------------------
// Debug log

void TBaseObject::SetDebugLogEnabled(bool enabled) {
  // Repeating the current state does nothing, so BeginDebugLog runs only on a switch from off to
  // on.
  if (enabled == FDebugLogEnabled) return;
  FDebugLogEnabled = enabled;
  if (enabled) BeginDebugLog();
}

void TBaseObject::WriteDebugLog(const std::string& caption, const std::string& text) {
  WriteDebugLogLine(caption, text, false);
}

std::string TBaseObject::DebugLogFolder() const {
  // The preferred folder is used only when it exists, and a trailing '/' is added when it lacks
  // one.
  if (DirectoryExists(FDebugLogDir))
    return FDebugLogDir.back() == '/' ? FDebugLogDir : FDebugLogDir + "/";
  return GetDefaultLogFolder();
}

void TBaseObject::WriteDebugLogLine(const std::string& caption, const std::string& text,
                                    bool captionOnly) {
  // Nothing is formatted or written while the log is off.
  if (!FDebugLogEnabled) return;
  const TDateTime now = Clock().Now();
  // The file name comes from the folder and the current time. Each line carries the instance id,
  // so lines from several objects can be told apart.
  AppendLogLine(DebugLogFileName(DebugLogFolder(), now),
                FormatDebugLogLine(now, FInstanceID, caption, text, captionOnly));
}

}  // namespace korund
