// The two faces of an object at the automation boundary: a driver object seen by the platform
// (`TComDispatch`: IDispatch and ISupportErrorInfo over a `korund::IDispatchObj`) and a
// platform object seen by the driver (`TDispatchAdapter`, for the host's equipment manager).
//
// Calls arrive on the thread that created the object (single-threaded apartment); nothing
// here locks. No exception leaves a COM method: failures become HRESULTs.
#pragma once

#include <windows.h>
// After windows.h:
#include <oaidl.h>

#include <atomic>
#include <cstdint>

#include "core/dispatch.h"

namespace korund::win {

// The platform's interface of a driver object; the new object holds one reference to
// `object`. An aggregating outer object passes itself as `outer` and gets the inner unknown.
IUnknown* NewComDispatch(IDispatchObj* object, IUnknown* outer = nullptr);

// A platform IDispatch (reference added) for a driver-side object: an adapter gives back the
// object it wraps, anything else gets a new `TComDispatch`. Null on failure.
IDispatch* ComDispatchOf(IDispatchObj* object);

// A driver-side object for a platform IDispatch: a `TComDispatch` gives back the driver object
// it wraps, anything else gets a new adapter holding a reference to `object`.
TDispatchPtr KorundDispatchOf(IDispatch* object);

// COM objects of this module alive now (wrappers and adapters).
int32_t LiveComObjectCount();

}  // namespace korund::win
