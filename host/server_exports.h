// The five entry points of the in-process server, exported with C linkage from libkorund.
//
// A host loads the library with dlopen, looks these up with dlsym and creates objects through
// the class factory. The class identifier is passed as its registry text.
#pragma once

#include "core/dispatch.h"
#include "host/key_tree.h"

extern "C" {
korund::HRESULT DllGetClassObject(const char* classID, korund::TInterfaceID iid, void** object);
korund::HRESULT DllCanUnloadNow();
korund::HRESULT DllRegisterServer();
korund::HRESULT DllUnregisterServer();
korund::HRESULT DllInstall(int install, const char* commandLine);
}

namespace korund {

// Registration into a chosen classes root; the exported functions use these.
HRESULT RegisterServer(TClassesRoot root);
HRESULT UnregisterServer(TClassesRoot root);

}  // namespace korund
