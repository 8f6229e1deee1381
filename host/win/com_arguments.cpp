/*
 * Converts call arguments between COM's DISPPARAMS and the driver's `Variant`s, both ways. For a
 * call coming in, `TInboundArguments::Stage` turns each argument into a `Variant`. Each
 * by-reference argument of a supported kind gets a slot of local storage that the driver's
 * reference points at. `Deliver` copies changed slots back into the caller's variables, then fills
 * the result. For a call going out, `TOutboundArguments` builds VARIANTs and turns each
 * by-reference argument into a reference to a variant it owns. Its `WriteBack` then copies those
 * variants back into the driver's references.
 */
#include "host/win/com_arguments.h"

#include <optional>
#include <string>

#include "core/base_object.h"
#include "core/exception.h"
#include "host/win/com_dispatch.h"
#include "host/win/com_values.h"

namespace korund::win {

// Storage of one by-reference argument while the driver works on it.
struct TInboundArguments::TSlot {
  // Only the field matching `Kind` is used; `Original` keeps the staged value so write-back can
  // tell whether the driver changed it.
  VARTYPE Kind = VT_EMPTY;  // VT_VARIANT: `Target` is a variant; else the kind at `Pointer`
  VARIANT* Target = nullptr;
  void* Pointer = nullptr;
  Variant Original;
  Variant Value;
  int16_t I2 = 0;
  uint16_t UI2 = 0;
  int32_t I4 = 0;
  uint32_t UI4 = 0;
  float R4 = 0;
  double R8 = 0;
  int64_t CY = 0;
  uint8_t UI1 = 0;
  std::string Text;
  IDispatchObj* Object = nullptr;  // one reference held
  std::optional<TSafeArray> Array;

  ~TSlot() {
    if (Object) Object->Release();
  }
};

TInboundArguments::TInboundArguments(const DISPPARAMS* params, VARIANT* result)
    : FSource(params), FResult(result) {}

TInboundArguments::~TInboundArguments() = default;

// `FParams.Args` points into `FArgs`, whose reference Variants point into `FSlots`, so this object
// must outlive the driver's use of them and `Deliver`.
TDispParams& TInboundArguments::Stage() {
  const UINT count = FSource ? FSource->cArgs : 0;
  FParams.ArgCount = count;
  // A list without its arguments is refused by the call itself.
  if (count == 0 || !FSource->rgvarg) return FParams;
  FArgs.reserve(count);
  for (UINT i = 0; i < count; ++i) FArgs.push_back(Stage(FSource->rgvarg[i]));
  FParams.Args = FArgs.data();
  return FParams;
}

void TInboundArguments::Deliver(const Variant& result) {
  WriteBack();
  if (FResult) ToVariant(result, *FResult);
}

Variant TInboundArguments::Stage(VARIANT& argument) {
  // A by-value argument gets no slot, so whatever the driver writes to it does not reach the
  // caller.
  if (!(V_VT(&argument) & VT_BYREF)) return FromVariant(argument);
  // Follow references to variants down to the caller's variable.
  VARIANT* target = &argument;
  // A chain of references to variants is followed to the first variant that holds no reference;
  // that variant gets the slot and is rewritten later. A null link gives an empty Variant and no
  // slot.
  while (V_VT(target) == (VT_BYREF | VT_VARIANT)) {
    VARIANT* next = V_VARIANTREF(target);
    if (!next) return Variant();
    if (!(V_VT(next) & VT_BYREF)) {
      auto slot = std::make_unique<TSlot>();
      slot->Kind = VT_VARIANT;
      slot->Target = next;
      slot->Original = FromVariant(*next);
      slot->Value = slot->Original;
      Variant reference = Variant::RefVariant(&slot->Value);
      FSlots.push_back(std::move(slot));
      return reference;
    }
    target = next;
  }
  // A reference of a fixed kind.
  void* p = V_BYREF(target);
  if (!p) return Variant();
  // For example VT_BYREF|VT_I4 gives kind VT_I4: the int32 at `p` is copied into `I4`, the driver
  // gets a reference to that copy, and `WriteBack` stores it at `p` again.
  const VARTYPE kind = V_VT(target) & ~VT_BYREF;
  auto slot = std::make_unique<TSlot>();
  slot->Kind = kind;
  slot->Pointer = p;
  slot->Original = FromVariant(*target);
  Variant reference;
  switch (kind) {
    case VT_I2:
      slot->I2 = *static_cast<int16_t*>(p);
      reference = Variant::RefSmallint(&slot->I2);
      break;
    case VT_UI2:
      slot->UI2 = *static_cast<uint16_t*>(p);
      reference = Variant::RefWord(&slot->UI2);
      break;
    case VT_I4:
    case VT_INT:
      slot->I4 = *static_cast<int32_t*>(p);
      reference = Variant::RefInteger(&slot->I4);
      break;
    case VT_UI4:
    case VT_UINT:
      slot->UI4 = *static_cast<uint32_t*>(p);
      reference = Variant::RefLongWord(&slot->UI4);
      break;
    case VT_R4:
      slot->R4 = *static_cast<float*>(p);
      reference = Variant::RefSingle(&slot->R4);
      break;
    case VT_R8:
      slot->R8 = *static_cast<double*>(p);
      reference = Variant::RefDouble(&slot->R8);
      break;
    case VT_DATE:
      // A DATE is a double, so it shares `R8` and is written back on the VT_R8 path.
      slot->R8 = *static_cast<DATE*>(p);
      reference = Variant::RefDate(&slot->R8);
      break;
    case VT_CY:
      slot->CY = static_cast<CY*>(p)->int64;
      reference = Variant::RefCurrency(&slot->CY);
      break;
    case VT_BOOL:
      // Any non-zero VARIANT_BOOL becomes -1; on write-back any non-zero `I2` becomes
      // VARIANT_TRUE.
      slot->I2 = *static_cast<VARIANT_BOOL*>(p) != VARIANT_FALSE ? -1 : 0;
      reference = Variant::RefBoolean(&slot->I2);
      break;
    case VT_UI1:
      slot->UI1 = *static_cast<uint8_t*>(p);
      reference = Variant::RefByte(&slot->UI1);
      break;
    case VT_BSTR:
      slot->Text = slot->Original.AsString();
      reference = Variant::RefString(&slot->Text);
      break;
    case VT_DISPATCH: {
      // The slot holds its own reference, released by `~TSlot`, so the object stays alive even
      // when the driver replaces it.
      slot->Object = slot->Original.Dispatch();
      if (slot->Object) slot->Object->AddRef();
      reference = Variant::RefDispatch(&slot->Object);
      break;
    }
    case VT_ARRAY | VT_VARIANT:
      slot->Array = slot->Original.Array();
      reference = Variant::RefArray(&*slot->Array);
      break;
    default:
      // The driver cannot write this kind back; it sees the value only.
      return slot->Original;
  }
  FSlots.push_back(std::move(slot));
  return reference;
}

void TInboundArguments::WriteBack() {
  for (const auto& slot : FSlots) {
    void* p = slot->Pointer;
    switch (slot->Kind) {
      case VT_VARIANT:
        // Unchanged values stay as the caller made them (a script's own array stays its own).
        if (!SameValue(slot->Value, slot->Original) && SUCCEEDED(VariantClear(slot->Target)))
          ToVariant(slot->Value, *slot->Target);
        break;
      case VT_I2:
        *static_cast<int16_t*>(p) = slot->I2;
        break;
      case VT_UI2:
        *static_cast<uint16_t*>(p) = slot->UI2;
        break;
      case VT_I4:
      case VT_INT:
        *static_cast<int32_t*>(p) = slot->I4;
        break;
      case VT_UI4:
      case VT_UINT:
        *static_cast<uint32_t*>(p) = slot->UI4;
        break;
      case VT_R4:
        *static_cast<float*>(p) = slot->R4;
        break;
      case VT_R8:
      case VT_DATE:
        *static_cast<double*>(p) = slot->R8;
        break;
      case VT_CY:
        static_cast<CY*>(p)->int64 = slot->CY;
        break;
      case VT_BOOL:
        *static_cast<VARIANT_BOOL*>(p) = slot->I2 ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case VT_UI1:
        *static_cast<uint8_t*>(p) = slot->UI1;
        break;
      case VT_BSTR: {
        // Strings and objects are rewritten only when changed, so an unchanged argument keeps the
        // caller's own BSTR or interface pointer.
        if (slot->Text == slot->Original.AsString()) break;
        BSTR& text = *static_cast<BSTR*>(p);
        SysFreeString(text);
        text = NewBstr(slot->Text);
        break;
      }
      case VT_DISPATCH: {
        if (slot->Object == slot->Original.Dispatch()) break;
        IDispatch*& object = *static_cast<IDispatch**>(p);
        IDispatch* replacement = slot->Object ? ComDispatchOf(slot->Object) : nullptr;
        if (object) object->Release();
        object = replacement;
        break;
      }
      case VT_ARRAY | VT_VARIANT: {
        const Variant value(*slot->Array);
        if (SameValue(value, slot->Original)) break;
        SAFEARRAY*& array = *static_cast<SAFEARRAY**>(p);
        if (array && FAILED(SafeArrayDestroy(array))) break;  // a locked array stays
        VARIANT made;
        // The array is taken out of the temporary VARIANT, which is not cleared, so the caller's
        // variable holds it from here on.
        ToVariant(value, made);
        array = V_ARRAY(&made);
        break;
      }
      default:
        break;
    }
  }
}

TOutboundArguments::TOutboundArguments(TDispParams& params)
    : FSource(params), FArgs(params.ArgCount) {
  for (VARIANT& v : FArgs) VariantInit(&v);
  for (uint32_t i = 0; i < params.ArgCount; ++i) {
    const Variant& argument = params.Args[i];
    if (argument.IsByRef()) {
      // Script engines take references to variants; the driver's reference gets the answer.
      VARIANT& target = FTargets.emplace_back();
      // `Resolved` gives the value the driver's reference holds now, so the callee sees it as its
      // input.
      ToVariant(argument.Resolved(), target);
      V_VT(&FArgs[i]) = VT_BYREF | VT_VARIANT;
      V_VARIANTREF(&FArgs[i]) = &target;
      FRefs.emplace_back(i, &target);
    } else {
      ToVariant(argument, FArgs[i]);
    }
  }
  FParams.rgvarg = FArgs.empty() ? nullptr : FArgs.data();
  FParams.cArgs = static_cast<UINT>(FArgs.size());
}

// Clearing a by-reference VARIANT frees nothing it points at; the variants those references point
// to are cleared through `FTargets`.
TOutboundArguments::~TOutboundArguments() {
  for (VARIANT& v : FArgs) VariantClear(&v);
  for (VARIANT& v : FTargets) VariantClear(&v);
}

// The callee's answers are read from `FTargets`, which the destructor clears, so this runs after
// the outbound call and before destruction.
void TOutboundArguments::WriteBack() {
  for (const auto& [index, target] : FRefs)
    CopyBackArgument(FSource.Args[index], FromVariant(*target));
}

}  // namespace korund::win
