#include "host/class_factory.h"

#include "host/driver_class.h"

namespace korund {
namespace {

std::atomic<int32_t> gLocks{0};

class TClassFactory : public IClassFactoryObj {
 public:
  // The factory is static: reference counts only keep the module's books.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }

  HRESULT CreateInstance(TInterfaceID iid, void** object) override {
    if (!object) return kE_POINTER;
    *object = nullptr;
    TBaseObject* driver = nullptr;
    try {
      driver = NewDriverObject();
    } catch (...) {
      return kE_FAIL;
    }
    driver->AddRef();
    const HRESULT hr = driver->QueryInterface(iid, object);
    driver->Release();  // the interface handed out keeps it alive; a refusal destroys it
    return hr;
  }

  HRESULT LockServer(bool lock) override {
    if (lock)
      ++gLocks;
    else if (gLocks > 0)
      --gLocks;
    return kS_OK;
  }
};

}  // namespace

IClassFactoryObj& DriverClassFactory() {
  static TClassFactory factory;
  return factory;
}

int32_t ServerLockCount() {
  return gLocks.load();
}

}  // namespace korund
