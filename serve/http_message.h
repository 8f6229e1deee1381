// An HTTP request and answer as the service's handlers see them, without sockets.
#pragma once

#include <map>
#include <string>

namespace korund {

struct THttpRequest {
  std::string Method;
  std::string Path;  // decoded, without the query
  std::multimap<std::string, std::string> Query;
  std::map<std::string, std::string> Headers;  // names in lower case
  std::string Body;
  // The address the connection came in on (the service's side), e.g. "127.0.0.1" or "::1".
  std::string LocalAddress;
  std::string Header(const std::string& lowerName) const;
};

struct THttpResponse {
  int Status = 200;
  std::string ContentType = "application/json";
  std::map<std::string, std::string> Headers;
  std::string Body;
};

}  // namespace korund
