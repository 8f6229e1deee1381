// The body of `POST /v1/devices/{id}/calls` read with the service's limits: size, JSON nesting
// depth, table size, and the shape {"method": M, "in": InData}. Every refusal is an EProblem.
#pragma once

#include <cstddef>
#include <string>

#include "cli/json_values.h"
#include "core/variant.h"

namespace korund {

inline constexpr size_t kMaxBodyBytes = 1024 * 1024;
inline constexpr int kMaxJsonDepth = 32;

struct TCallRequest {
  std::string Method;
  std::string InText;  // InData as compact JSON text with sorted keys: the payload compared
                       // for an idempotency key
  Variant InData;
};

TCallRequest ReadCallRequest(const std::string& body);

// The idempotency key of a request header (a bare token or a quoted string); throws EProblem
// when it is empty, too long or holds characters a URL path would need to escape.
std::string ReadIdempotencyKey(const std::string& header);

}  // namespace korund
