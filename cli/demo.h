// `korund demo`: a shift on a virtual register started for the occasion, with each call's
// result and the paper tape shown.
#pragma once

#include <cstdio>

namespace korund {

int RunDemo(std::FILE* out, std::FILE* err);

}  // namespace korund
