#include "serve/request_policy.h"

#include <arpa/inet.h>

#include <algorithm>

#include "core/exception.h"
#include "core/text.h"
#include "serve/problem.h"

namespace korund {
namespace {

std::string Trim(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return std::string();
  return text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

// "[::1]:8700" -> "::1", "Kassa.local:8700" -> "kassa.local"; empty when the port is not a
// number.
std::string HostName(const std::string& host) {
  std::string name = LowerAscii(Trim(host));
  std::string port;
  if (!name.empty() && name.front() == '[') {
    const size_t close = name.find(']');
    if (close == std::string::npos) return std::string();
    port = name.substr(close + 1);
    name = name.substr(1, close - 1);
    if (!port.empty() && port.front() != ':') return std::string();
    if (!port.empty()) port.erase(0, 1);
  } else if (const size_t colon = name.find(':'); colon != std::string::npos) {
    port = name.substr(colon + 1);
    name.resize(colon);
  }
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return std::string();
  return name;
}

// An IPv4 address mapped into IPv6 is named as the IPv4 address.
std::string PlainAddress(const std::string& address) {
  const std::string mapped = "::ffff:";
  std::string text = LowerAscii(address);
  if (text.rfind(mapped, 0) == 0 && text.find('.') != std::string::npos)
    text.erase(0, mapped.size());
  return text;
}

std::string NormalOrigin(const std::string& origin) {
  std::string text = LowerAscii(Trim(origin));
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

[[noreturn]] void Foreign(const std::string& detail) {
  throw EProblem(403, "foreign-origin", "Запрос с чужой страницы", detail);
}

// The media type is JSON; of the parameters only the character set counts, and it must be
// UTF-8.
bool IsJson(const std::string& contentType) {
  size_t semicolon = contentType.find(';');
  if (LowerAscii(Trim(contentType.substr(0, semicolon))) != "application/json") return false;
  while (semicolon != std::string::npos) {
    const size_t next = contentType.find(';', semicolon + 1);
    const std::string parameter =
        LowerAscii(Trim(contentType.substr(semicolon + 1, next - semicolon - 1)));
    if (parameter.rfind("charset=", 0) == 0) {
      std::string charset = parameter.substr(8);
      charset.erase(std::remove(charset.begin(), charset.end(), '"'), charset.end());
      if (charset != "utf-8" && charset != "utf8") return false;
    }
    semicolon = next;
  }
  return true;
}

constexpr const char* kStatusPagePath = "/";

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  const std::string text = PlainAddress(address);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

TRequestPolicy::TRequestPolicy(TRequestPolicyOptions options) {
  for (const std::string& origin : options.AllowedOrigins) {
    const std::string text = NormalOrigin(origin);
    const size_t scheme = text.find("://");
    const std::string rest = scheme == std::string::npos ? std::string() : text.substr(scheme + 3);
    if ((text.rfind("http://", 0) != 0 && text.rfind("https://", 0) != 0) || rest.empty() ||
        rest.find_first_of("/?#@ \t") != std::string::npos || HostName(rest).empty())
      throw Exception("--allow-origin: ожидается адрес страницы вида http://ИМЯ[:ПОРТ], а не \"" +
                      origin + "\"");
    FOrigins.push_back(text);
  }
  for (const std::string& name : options.HostNames) {
    const std::string text = HostName(name);
    if (text.empty() || text.find_first_of("/?#@ \t") != std::string::npos)
      throw Exception("--host-name: неверное имя \"" + name + "\"");
    FHostNames.push_back(text);
  }
}

bool TRequestPolicy::IsAllowedOrigin(const std::string& origin) const {
  return !origin.empty() && Contains(FOrigins, NormalOrigin(origin));
}

void TRequestPolicy::CheckHost(const THttpRequest& request) const {
  // A page whose name was pointed at this machine after it loaded (DNS rebinding) sends its own
  // name here; an address cannot be rebound.
  const std::string host = request.Header("host");
  const std::string name = HostName(host);
  const bool local = IsLoopbackAddress(request.LocalAddress);
  const bool known =
      !name.empty() && (Contains(FHostNames, name) ||
                        (!request.LocalAddress.empty() &&
                         PlainAddress(name) == PlainAddress(request.LocalAddress)) ||
                        (local && (name == "localhost" || name == "127.0.0.1" || name == "::1")));
  if (!known)
    throw EProblem(421, "misdirected-request", "Запрос не к этой службе",
                   "Имя \"" + host +
                       "\" в заголовке Host не принадлежит службе; другие имена этой машины "
                       "называются ключом --host-name");
}

std::optional<THttpResponse> TRequestPolicy::Check(const THttpRequest& request) const {
  CheckHost(request);

  // A page of another origin may not make the register print, nor read what it answers.
  const std::string origin = request.Header("origin");
  const std::string host = LowerAscii(Trim(request.Header("host")));
  const bool allowed = IsAllowedOrigin(origin);
  if (!origin.empty() && !allowed) {
    const std::string own = NormalOrigin(origin);
    if (own != "http://" + host && own != "https://" + host)
      Foreign("Страница \"" + origin +
              "\" не может обращаться к службе; страницу кассы, которой это нужно, называет ключ "
              "--allow-origin");
  }
  // A request from another site without Origin (a page's image, script or form). Following a
  // link to the status page is allowed: the page holds no data.
  if (!allowed && LowerAscii(request.Header("sec-fetch-site")) == "cross-site" &&
      !(request.Method == "GET" && request.Path == kStatusPagePath &&
        LowerAscii(request.Header("sec-fetch-mode")) == "navigate"))
    Foreign("Запросы со страниц других сайтов не принимаются");

  if (request.Method == "OPTIONS" && allowed &&
      !request.Header("access-control-request-method").empty()) {
    THttpResponse preflight;
    preflight.Status = 204;
    preflight.ContentType.clear();
    preflight.Headers["Access-Control-Allow-Methods"] = "GET, POST";
    preflight.Headers["Access-Control-Allow-Headers"] =
        "Content-Type, Idempotency-Key, Prefer, Authorization";
    preflight.Headers["Access-Control-Max-Age"] = "600";
    // A page of the shop's network calling the service on this machine.
    if (LowerAscii(request.Header("access-control-request-private-network")) == "true")
      preflight.Headers["Access-Control-Allow-Private-Network"] = "true";
    AddCorsHeaders(request, preflight);
    return preflight;
  }

  // Browsers send a text or form body from any page without asking the service first, so a
  // body is taken only as JSON, which they send across origins only after a preflight.
  if ((request.Method == "POST" || request.Method == "PUT" || request.Method == "PATCH") &&
      !IsJson(request.Header("content-type")))
    throw EProblem(415, "unsupported-media-type", "Тело запроса не JSON",
                   "Тело запроса принимается только как JSON (Content-Type: application/json), "
                   "а не \"" +
                       request.Header("content-type") + "\"");
  return std::nullopt;
}

void TRequestPolicy::AddCorsHeaders(const THttpRequest& request, THttpResponse& response) const {
  const std::string origin = request.Header("origin");
  if (!IsAllowedOrigin(origin)) return;
  response.Headers["Access-Control-Allow-Origin"] = origin;
  response.Headers["Access-Control-Expose-Headers"] = "Location, Idempotency-Key";
  response.Headers["Vary"] = "Origin";
}

}  // namespace korund
