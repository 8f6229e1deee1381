// The service's HTTP API as one function from a request to a response, without sockets: the
// HTTP server and the fuzz target both call `Handle`. Routes:
//   GET  /v1/health, /v1/devices, /v1/openapi.json, /metrics
//   POST /v1/devices/{id}/calls                 (Idempotency-Key, Prefer: respond-async | wait=N)
//   GET  /v1/devices/{id}/calls/{key}, /v1/devices/{id}/calls?since=K&limit=N
//   GET  /v1/devices/{id}/status, and the status page at / (serve/status_page.h)
// Errors are problem details. `Handle` never throws.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "serve/device_worker.h"
#include "serve/http_message.h"
#include "serve/job.h"
#include "serve/request_policy.h"
#include "serve/status_cache.h"
#include "serve/status_view.h"

namespace korund {

class TJournal;
class TServeMetrics;

// What the API needs of the devices.
class IServeDevices {
 public:
  virtual ~IServeDevices() = default;
  virtual std::vector<TDeviceSummary> Devices() const = 0;
  virtual bool HasDevice(const std::string& id) const = 0;
  // The driver answers this method over the service (a task-style method it knows).
  virtual bool IsServedMethod(const std::string& method) const = 0;
  // The job is in the journal as queued.
  virtual void Enqueue(const std::string& device, const std::string& key) = 0;
  // The register's state, read on the device's queue or kept from a recent read; `jobsMark`
  // changes whenever a job of the device is added or finishes.
  virtual TRegisterStatus RegisterStatus(const std::string& /*device*/,
                                         const std::string& /*jobsMark*/) {
    return {};
  }
  // The register's last status read at once, never waiting for the device; an old one is read
  // again behind the device's jobs for the next scrape.
  virtual TStatusReading LatestStatus(const std::string& /*device*/) { return {}; }
};

struct TServeApiOptions {
  std::string Token;        // empty: no bearer token asked
  std::string OpenApiText;  // the OpenAPI document served at /v1/openapi.json
  std::string JournalPath;  // its size on the disk is a metric; empty: not shown
  // The longest a POST without a preference waits for its job before 202 with Location.
  int MaxWaitSeconds = 30;
  TRequestPolicyOptions Policy;
};

class TServeApi {
 public:
  TServeApi(TJournal& journal, IServeDevices& devices, TServeMetrics& metrics,
            TServeApiOptions options);

  THttpResponse Handle(const THttpRequest& request);
  // The answer to a request refused on its headers alone, or to a preflight, before the body is
  // read; nullopt when the request is to be read and handled.
  std::optional<THttpResponse> Screen(const THttpRequest& request) const;

 private:
  THttpResponse Answer(const THttpRequest& request);
  THttpResponse Route(const THttpRequest& request);
  THttpResponse PostCall(const std::string& device, const THttpRequest& request);
  THttpResponse GetCall(const std::string& device, const std::string& key);
  THttpResponse ListCalls(const std::string& device, const THttpRequest& request);
  THttpResponse JobResponse(const std::string& device, const TJob& job);
  THttpResponse Metrics();
  void CheckToken(const THttpRequest& request) const;
  std::string NewKey();

  TJournal& FJournal;
  IServeDevices& FDevices;
  TServeMetrics& FMetrics;
  TServeApiOptions FOptions;
  TRequestPolicy FPolicy;
  std::mutex FKeyLock;
  std::mt19937_64 FKeys;
};

// Constant-time comparison of two texts (the time does not tell where they differ).
bool SameSecret(const std::string& a, const std::string& b);

// The wait a Prefer header asks for in seconds: -1 without a preference (wait to the end).
int PreferredWaitSeconds(const std::string& prefer);

}  // namespace korund
