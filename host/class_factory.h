// The class factory of the driver's creatable class, and the server's lock count.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/dispatch.h"

namespace korund {

class IClassFactoryObj {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  // Makes a new, independent driver object and hands out the requested interface.
  virtual HRESULT CreateInstance(TInterfaceID iid, void** object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  virtual ~IClassFactoryObj() = default;
};

// The one factory of the module; it lives as long as the module.
IClassFactoryObj& DriverClassFactory();

// Factory locks currently held.
int32_t ServerLockCount();

}  // namespace korund
