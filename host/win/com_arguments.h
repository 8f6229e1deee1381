// The arguments of one late-bound call on their way across the automation boundary.
//
// Inbound (the host calls the driver): a by-reference VARIANT becomes a driver by-reference
// value pointing at storage kept here; after a successful call `WriteBack` puts what the
// driver left there into the caller's variables (only those whose value changed).
// Outbound (the driver calls a host object): a driver by-reference value travels as a
// reference to a variant kept here, which `WriteBack` converts into the driver's storage.
#pragma once

#include <windows.h>
// After windows.h:
#include <oaidl.h>

#include <deque>
#include <memory>
#include <vector>

#include "core/dispatch.h"
#include "core/variant.h"

namespace korund::win {

class TInboundArguments {
 public:
  // Throws EVariantError (with `FailedIndex` set) for an argument of a kind the driver lacks.
  explicit TInboundArguments(const DISPPARAMS* params);
  ~TInboundArguments();
  TInboundArguments(const TInboundArguments&) = delete;
  TInboundArguments& operator=(const TInboundArguments&) = delete;

  TDispParams& Params() { return FParams; }
  void WriteBack();
  // The position (in the caller's reverse order) of the argument conversion stopped at.
  UINT FailedIndex() const { return FFailedIndex; }

 private:
  struct TSlot;
  Variant Stage(VARIANT& argument);

  std::vector<Variant> FArgs;
  std::deque<std::unique_ptr<TSlot>> FSlots;
  TDispParams FParams;
  UINT FFailedIndex = 0;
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
