// Creates a new, initialised driver object with no references taken yet.
#pragma once

#include "core/base_object.h"

namespace korund {

TBaseObject* NewDriverObject();

}  // namespace korund
