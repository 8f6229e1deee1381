// The arguments of one late-bound call on their way across the automation boundary.
//
// Inbound (the host calls the driver): the arguments are converted when the driver asks for
// them (`Stage`), so a conversion that fails fails inside the driver's call like any other
// error; a by-reference VARIANT becomes a driver by-reference value pointing at storage kept
// here. After a successful call `Deliver` puts what the driver left there into the caller's
// variables (only those whose value changed) and the result into the caller's.
// Outbound (the driver calls a host object): a driver by-reference value travels as a
// reference to a variant kept here, which `WriteBack` converts into the driver's storage.
#pragma once

#include <windows.h>
// After windows.h:
#include <oaidl.h>

#include <deque>
#include <memory>
#include <vector>

#include "core/base_object.h"
#include "core/dispatch.h"
#include "core/variant.h"

namespace korund::win {

class TInboundArguments final : public TArgumentBinding {
 public:
  // `result` (may be null) receives the call's result.
  TInboundArguments(const DISPPARAMS* params, VARIANT* result);
  ~TInboundArguments();
  TInboundArguments(const TInboundArguments&) = delete;
  TInboundArguments& operator=(const TInboundArguments&) = delete;

  // Throws EVariantError for an argument of a kind the driver lacks.
  TDispParams& Stage() override;
  void Deliver(const Variant& result) override;

 private:
  struct TSlot;
  Variant Stage(VARIANT& argument);
  void WriteBack();

  const DISPPARAMS* FSource;
  VARIANT* FResult;
  std::vector<Variant> FArgs;
  std::deque<std::unique_ptr<TSlot>> FSlots;
  TDispParams FParams;
};

class TOutboundArguments {
 public:
  explicit TOutboundArguments(TDispParams& params);
  ~TOutboundArguments();
  TOutboundArguments(const TOutboundArguments&) = delete;
  TOutboundArguments& operator=(const TOutboundArguments&) = delete;

  DISPPARAMS* Params() { return &FParams; }
  // Throws when a value cannot be written into the driver's reference.
  void WriteBack();

 private:
  TDispParams& FSource;
  std::vector<VARIANT> FArgs;
  std::deque<VARIANT> FTargets;  // by-reference arguments point here
  std::vector<std::pair<size_t, VARIANT*>> FRefs;
  DISPPARAMS FParams{};
};

}  // namespace korund::win
