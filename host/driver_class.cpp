#include "host/driver_class.h"

#include "fiscal/driver.h"

namespace korund {

TBaseObject* NewDriverObject() {
  auto* driver = new TDriver;
  try {
    driver->Initialize();
  } catch (...) {
    // Not handed out yet: one reference taken and dropped destroys it.
    driver->AddRef();
    driver->Release();
    throw;
  }
  return driver;
}

}  // namespace korund
