#include "serve/status_page.h"

#include "core/clock.h"
#include "serve/journal.h"
#include "serve/page_files.h"

namespace korund {
namespace {

// The page may run only its own script and style and talk only to this service.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

THttpResponse PageFile(const char* body, const char* contentType) {
  THttpResponse r;
  r.ContentType = contentType;
  r.Body = body;
  r.Headers["Content-Security-Policy"] = kPagePolicy;
  r.Headers["X-Content-Type-Options"] = "nosniff";
  r.Headers["Referrer-Policy"] = "no-referrer";
  r.Headers["Cache-Control"] = "no-cache";
  return r;
}

}  // namespace

std::optional<THttpResponse> StatusPageFile(const THttpRequest& request) {
  if (request.Method != "GET" && request.Method != "HEAD") return std::nullopt;
  if (request.Path == "/") return PageFile(kStatusPageHtml, "text/html; charset=utf-8");
  if (request.Path == "/status.css") return PageFile(kStatusPageCss, "text/css; charset=utf-8");
  if (request.Path == "/status.js")
    return PageFile(kStatusPageJs, "text/javascript; charset=utf-8");
  return std::nullopt;
}

THttpResponse DeviceStatusResponse(IServeDevices& devices, TJournal& journal,
                                   const std::string& device) {
  const TRegisterStatus status =
      devices.RegisterStatus(device, std::to_string(journal.ChangeMark(device)));
  // Read after the register's status, which may have waited for a job to end: the list shows it.
  const std::vector<TJob> jobs = journal.Latest(device, kStatusJobs);
  TDeviceSummary summary;
  for (TDeviceSummary& d : devices.Devices())
    if (d.Id == device) summary = std::move(d);
  THttpResponse r;
  r.Body = StatusJson(summary, status, jobs, Clock().Now())
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  r.Headers["Cache-Control"] = "no-store";
  return r;
}

}  // namespace korund
