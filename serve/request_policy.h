// What the service asks of a request before it reads the body: the name in Host is its own, a
// page of another origin is one the operator allowed, and a body that changes anything is
// JSON. Also the cross-origin (CORS) answers for the allowed origins.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serve/http_message.h"

namespace korund {

struct TRequestPolicyOptions {
  // Names besides the address a connection came in on that may stand in Host (--host-name).
  std::vector<std::string> HostNames;
  // Pages of other origins that may call the service, e.g. "http://pos.shop.local:8080".
  std::vector<std::string> AllowedOrigins;
};

class TRequestPolicy {
 public:
  // Throws Exception naming a malformed origin or host name.
  explicit TRequestPolicy(TRequestPolicyOptions options = {});

  // Throws EProblem (421, 403, 415) for a request refused on its headers alone; answers a
  // preflight of an allowed origin; nullopt for a request to be routed.
  std::optional<THttpResponse> Check(const THttpRequest& request) const;

  // The headers that let the page of an allowed origin read the answer.
  void AddCorsHeaders(const THttpRequest& request, THttpResponse& response) const;

 private:
  void CheckHost(const THttpRequest& request) const;
  bool IsAllowedOrigin(const std::string& origin) const;

  std::vector<std::string> FHostNames;
  std::vector<std::string> FOrigins;
};

// The address is a loopback one (127.0.0.0/8, ::1, or IPv4 loopback mapped into IPv6).
bool IsLoopbackAddress(const std::string& address);

}  // namespace korund
