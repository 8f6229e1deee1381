// The template engine's error: a template or data array of the wrong shape, or a document
// that would grow past the engine's limits.
#pragma once

#include "core/exception.h"

namespace korund {

class ETemplateError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "ETemplateError"; }
};

}  // namespace korund
