/*
 * Answers an HTTP request without any sockets: `Handle` runs `Answer` and then adds CORS headers
 * to whatever came back, errors included. `Answer` lets the request policy answer first, then
 * `Route` serves the status page, checks the bearer token, splits the path into segments and
 * dispatches on them. Handlers report refusals by throwing `EProblem`, which `Answer` turns into a
 * problem+json response; any other exception becomes a 500. `PostCall` admits a job to the
 * journal, which queues it on the device through a callback, then may wait for it to finish. The
 * key generator is shared between requests and guarded by its own lock.
 */
#include "serve/api.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "serve/call_request.h"
#include "serve/journal.h"
#include "serve/metrics.h"
#include "serve/problem.h"
#include "serve/settlement.h"
#include "serve/status_page.h"

namespace korund {
namespace {

using json = nlohmann::json;

// A list returns this many jobs when the query has no "limit".
constexpr int kDefaultListLimit = 100;
// A "limit" is clamped into 1..kMaxListLimit, so limit=0 lists 1 job and limit=5000 lists 1000.
constexpr int kMaxListLimit = 1000;

// Splits after the leading slash, so "/v1/devices" gives "v1", "devices", and "/" gives one empty
// segment. A trailing slash leaves an empty last segment that matches no route. A path without a
// leading slash gives no segments and ends in 404.
std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 1;
  if (path.empty() || path[0] != '/') return parts;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Sets only the status and body; callers that need a content type other than the default set it
// afterwards.
THttpResponse Json(int status, const std::string& body) {
  THttpResponse r;
  r.Status = status;
  r.Body = body;
  return r;
}

// Compact output; invalid UTF-8 in a value is replaced rather than making the dump throw.
std::string Dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A 401 tells the client to use the Bearer scheme, and a 405 carries the methods allowed for the
// address.
THttpResponse ProblemResponse(const EProblem& problem) {
  THttpResponse r = Json(problem.Status(), problem.Body());
  r.ContentType = "application/problem+json";
  if (problem.Status() == 401) r.Headers["WWW-Authenticate"] = "Bearer";
  if (!problem.Allow.empty()) r.Headers["Allow"] = problem.Allow;
  return r;
}

[[noreturn]] void NotFound(const std::string& type, const std::string& detail) {
  throw EProblem(404, type, "Не найдено", detail);
}

[[noreturn]] void NotAllowed(const std::string& allowed) {
  EProblem problem(405, "method-not-allowed", "Метод HTTP не поддерживается",
                   "Для этого адреса допустимо: " + allowed);
  problem.Allow = allowed;
  throw problem;
}

// The method is compared exactly, so "get" does not match "GET".
void Expect(const THttpRequest& request, const char* method) {
  if (request.Method != method) NotAllowed(method);
}

// A job whose outcome the service knows but could not write: nothing the journal would answer
// later may be promised now.
[[noreturn]] void OutcomeNotRecorded(const TJob& job) {
  throw EProblem(500, "outcome-not-recorded", "Исход вызова не записан",
                 "Исход вызова с ключом \"" + job.Key +
                     "\" не удалось записать в журнал; верно то, что показывает касса: "
                     "проверьте её документы, прежде чем повторять вызов");
}

// At most nine digits and no sign, so `std::stoi` cannot overflow: 999999999 still fits 32 bits.
// Empty text, "-1" or "1e3" is refused with 400.
int ParseCount(const std::string& text, const char* name) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw EProblem(400, "bad-query", "Неверный запрос",
                   std::string("Параметр \"") + name + "\" должен быть целым числом");
  return std::stoi(text);
}

}  // namespace

// Headers are stored under lower-case names; a missing header reads as empty text.
std::string THttpRequest::Header(const std::string& lowerName) const {
  const auto it = Headers.find(lowerName);
  return it == Headers.end() ? std::string() : it->second;
}

bool SameSecret(const std::string& a, const std::string& b) {
  // Runs over the longer text whatever the contents, so neither length nor content leaks
  // through the time taken beyond the length of what was sent.
  const size_t n = std::max(a.size(), b.size());
  // Unequal lengths start as a difference, because zero padding would otherwise make "ab" equal to
  // "ab" followed by a NUL byte.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

// Comma and semicolon both separate tokens, each trimmed and lower-cased. "respond-async" gives 0
// only when no valid wait= is present: "respond-async, wait=10" gives 10. A later wait= overrides
// an earlier one, and wait= with more than six digits is ignored. An empty header gives -1.
int PreferredWaitSeconds(const std::string& prefer) {
  int wait = -1;
  bool async = false;
  size_t start = 0;
  while (start <= prefer.size()) {
    size_t end = prefer.find_first_of(",;", start);
    if (end == std::string::npos) end = prefer.size();
    std::string token = prefer.substr(start, end - start);
    token.erase(0, token.find_first_not_of(" \t"));
    token.erase(token.find_last_not_of(" \t") + 1);
    std::transform(token.begin(), token.end(), token.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (token == "respond-async") async = true;
    if (token.rfind("wait=", 0) == 0) {
      const std::string n = token.substr(5);
      if (!n.empty() && n.size() <= 6 && std::all_of(n.begin(), n.end(), ::isdigit))
        wait = std::stoi(n);
    }
    start = end + 1;
  }
  if (wait < 0 && async) return 0;
  return wait;
}

// FPolicy is built from FOptions.Policy after FOptions is moved in; this depends on FOptions being
// declared before FPolicy. The key generator is seeded once from std::random_device.
TServeApi::TServeApi(TJournal& journal, IServeDevices& devices, TServeMetrics& metrics,
                     TServeApiOptions options)
    : FJournal(journal),
      FDevices(devices),
      FMetrics(metrics),
      FOptions(std::move(options)),
      FPolicy(FOptions.Policy),
      FKeys(std::random_device{}()) {}

// Concurrent requests share the generator, hence the lock. The text has the layout of a version 4
// UUID: the third group starts with a literal 4. `0x8000 | (b >> 50)` lies in 0x8000..0xBFFF,
// which sets the variant bits to 10. The 36 characters and NUL fit in the buffer.
std::string TServeApi::NewKey() {
  std::lock_guard guard(FKeyLock);
  const uint64_t a = FKeys(), b = FKeys();
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xfff),
                static_cast<unsigned>(0x8000 | (b >> 50)),
                static_cast<unsigned long long>(b & 0xffffffffffffULL));
  return text;
}

// With no token configured every request passes. The scheme is matched case-insensitively and must
// be followed by at least one character. The rest is compared with SameSecret.
void TServeApi::CheckToken(const THttpRequest& request) const {
  if (FOptions.Token.empty()) return;
  const std::string header = request.Header("authorization");
  const std::string scheme = "Bearer ";
  const bool bearer = header.size() > scheme.size() &&
                      std::equal(scheme.begin(), scheme.end(), header.begin(),
                                 [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  if (!bearer || !SameSecret(header.substr(scheme.size()), FOptions.Token))
    throw EProblem(401, "unauthorized", "Нет доступа",
                   "Нужен заголовок Authorization: Bearer с ключом доступа службы");
}

THttpResponse TServeApi::Handle(const THttpRequest& request) {
  THttpResponse r = Answer(request);
  FPolicy.AddCorsHeaders(request, r);
  return r;
}

// Runs only the policy check, so nothing is routed and no token is asked. A refusal thrown as a
// problem is returned as its response, with CORS headers like any answer.
std::optional<THttpResponse> TServeApi::Screen(const THttpRequest& request) const {
  std::optional<THttpResponse> r;
  try {
    r = FPolicy.Check(request);
  } catch (const EProblem& problem) {
    r = ProblemResponse(problem);
  }
  if (r) FPolicy.AddCorsHeaders(request, *r);
  return r;
}

THttpResponse TServeApi::Answer(const THttpRequest& request) {
  try {
    if (auto early = FPolicy.Check(request)) return std::move(*early);
    return Route(request);
  } catch (const EProblem& problem) {
    return ProblemResponse(problem);
  } catch (const std::exception& e) {
    return ProblemResponse(EProblem(500, "internal", "Внутренняя ошибка службы", e.what()));
  }
}

// The status page is served before the token check, so it needs no bearer token.
THttpResponse TServeApi::Route(const THttpRequest& request) {
  if (auto page = StatusPageFile(request)) return std::move(*page);
  CheckToken(request);
  const std::vector<std::string> s = Segments(request.Path);
  if (s.size() == 1 && s[0] == "metrics") {
    Expect(request, "GET");
    return Metrics();
  }
  if (s.size() >= 2 && s[0] == "v1") {
    if (s.size() == 2 && s[1] == "health") {
      Expect(request, "GET");
      return Json(200, R"({"status":"ok"})");
    }
    if (s.size() == 2 && s[1] == "openapi.json") {
      Expect(request, "GET");
      return Json(200, FOptions.OpenApiText);
    }
    if (s[1] == "devices") {
      if (s.size() == 2) {
        Expect(request, "GET");
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const TDeviceSummary& d : FDevices.Devices())
          list.push_back(
              {{"id", d.Id},
               {"port", d.Port},
               {"enabled", d.Enabled},
               {"paused",
                d.Paused.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(d.Paused)},
               {"last_error", d.LastError.empty() ? nlohmann::ordered_json()
                                                  : nlohmann::ordered_json(d.LastError)}});
        return Json(200, Dump(list));
      }
      if (s.size() == 4 && s[3] == "status") {
        Expect(request, "GET");
        if (!FDevices.HasDevice(s[2]))
          NotFound("unknown-device", "Нет устройства \"" + s[2] + "\"");
        return DeviceStatusResponse(FDevices, FJournal, s[2]);
      }
      // The device is checked before the method, so an unknown device gives 404 even for a method
      // the address does not allow.
      if (s.size() >= 4 && s[3] == "calls" && s.size() <= 5) {
        const std::string& device = s[2];
        if (!FDevices.HasDevice(device))
          NotFound("unknown-device", "Нет устройства \"" + device + "\"");
        if (s.size() == 5) {
          Expect(request, "GET");
          return GetCall(device, s[4]);
        }
        if (request.Method == "POST") return PostCall(device, request);
        if (request.Method == "GET") return ListCalls(device, request);
        NotAllowed("GET, POST");
      }
    }
  }
  NotFound("unknown-route", "Нет такого адреса: " + request.Path);
}

// A journal size of -1 means there is no path to measure. Otherwise it is the sum of the main file
// and its "-wal" file, and a file whose size cannot be read adds nothing. The content type is the
// Prometheus text exposition format.
THttpResponse TServeApi::Metrics() {
  std::vector<TDeviceScrape> devices;
  for (const TDeviceSummary& d : FDevices.Devices())
    devices.push_back({d.Id, FDevices.LatestStatus(d.Id)});
  double journalBytes = -1;
  if (!FOptions.JournalPath.empty()) {
    // The write-ahead file holds what is not yet in the main file.
    std::error_code error;
    journalBytes = 0;
    for (const std::string& file : {FOptions.JournalPath, FOptions.JournalPath + "-wal"})
      if (const auto size = std::filesystem::file_size(file, error); !error) journalBytes += size;
  }
  THttpResponse r = Json(200, FMetrics.Render(devices, NowSeconds(), journalBytes));
  r.ContentType = "text/plain; version=0.0.4; charset=utf-8";
  return r;
}

// A job whose outcome was not written is refused with 500 instead of being shown. A finished job
// gives 200. An unfinished one gives 202 with a Location the client can poll through `GetCall`.
// The key is echoed either way, including one the service generated.
THttpResponse TServeApi::JobResponse(const std::string& device, const TJob& job) {
  if (job.Unrecorded) OutcomeNotRecorded(job);
  THttpResponse r = Json(job.Finished() ? 200 : 202, Dump(job.ToJson()));
  r.Headers["Idempotency-Key"] = job.Key;
  if (!job.Finished()) r.Headers["Location"] = "/v1/devices/" + device + "/calls/" + job.Key;
  return r;
}

// The body and method are checked before the key is derived, and a request without an
// Idempotency-Key gets a fresh key. A paused device admits nothing. If its key already names an
// unrecorded outcome, that 500 is answered instead of 503.
THttpResponse TServeApi::PostCall(const std::string& device, const THttpRequest& request) {
  const TCallRequest call = ReadCallRequest(request.Body);
  if (!FDevices.IsServedMethod(call.Method))
    NotFound("unknown-method", "Метод \"" + call.Method + "\" не вызывается через службу");
  const std::string keyHeader = request.Header("idempotency-key");
  const std::string key = keyHeader.empty() ? NewKey() : ReadIdempotencyKey(keyHeader);

  for (const TDeviceSummary& d : FDevices.Devices()) {
    if (d.Id != device || d.Paused.empty()) continue;
    if (const auto known = FJournal.Find(device, key); known && known->Unrecorded)
      OutcomeNotRecorded(*known);
    throw EProblem(503, "device-paused", "Устройство приостановлено", d.Paused);
  }

  // A client told "accepted" (202) before the job ends relies on the job being kept.
  const int preferred = PreferredWaitSeconds(request.Header("prefer"));
  TJob asked;
  asked.Device = device;
  asked.Key = key;
  asked.Method = call.Method;
  asked.InText = call.InText;
  TJob job;
  // Whether a preference was given and whether the method changes the register go to the journal.
  // The journal calls back to queue the key on the device only for a job it admits as new.
  switch (FJournal.Admit(asked, ChangesRegister(call.Method), preferred >= 0, job,
                         [&] { FDevices.Enqueue(device, key); })) {
    case TAdmission::adMismatch:
      throw EProblem(422, "key-reused", "Ключ уже использован",
                     "Ключ \"" + key + "\" уже использован с другим методом или InData");
    case TAdmission::adInProgress:
      throw EProblem(409, "key-in-progress", "Вызов ещё выполняется",
                     "Вызов с ключом \"" + key + "\" ещё выполняется");
    case TAdmission::adUnrecorded:
      // `OutcomeNotRecorded` never returns, so control never reaches the adRecorded case from
      // here.
      OutcomeNotRecorded(job);
    case TAdmission::adRecorded:
      return JobResponse(device, job);
    case TAdmission::adNew:
      break;
  }
  // Without Prefer the wait is MaxWaitSeconds (30 by default). wait=100 is cut to 30, and
  // respond-async gives 0, which skips waiting.
  const int wait =
      preferred < 0 ? FOptions.MaxWaitSeconds : std::min(preferred, FOptions.MaxWaitSeconds);
  if (wait > 0) {
    // When the deadline passes with no finished job, the job as admitted is answered.
    if (auto done = FJournal.WaitFinished(
            device, key, std::chrono::steady_clock::now() + std::chrono::seconds(wait)))
      job = std::move(*done);
  }
  THttpResponse r = JobResponse(device, job);
  // States the wait actually used: Prefer wait=100 under a 30-second maximum reports "wait=30".
  if (preferred >= 0)
    r.Headers["Preference-Applied"] =
        preferred == 0 ? "respond-async" : "wait=" + std::to_string(wait);
  return r;
}

// An unknown key gives 404; an unrecorded outcome is refused through `JobResponse`.
THttpResponse TServeApi::GetCall(const std::string& device, const std::string& key) {
  const auto job = FJournal.Find(device, key);
  if (!job) NotFound("unknown-key", "Нет вызова с ключом \"" + key + "\"");
  return JobResponse(device, *job);
}

// "since" must name a job of this device; its sequence number becomes the lower bound of the
// listing. A non-numeric "limit" gives 400.
THttpResponse TServeApi::ListCalls(const std::string& device, const THttpRequest& request) {
  int64_t after = 0;
  int limit = kDefaultListLimit;
  if (const auto since = request.Query.find("since"); since != request.Query.end()) {
    const auto job = FJournal.Find(device, since->second);
    if (!job) NotFound("unknown-key", "Нет вызова с ключом \"" + since->second + "\"");
    after = job->Seq;
  }
  if (const auto n = request.Query.find("limit"); n != request.Query.end())
    limit = std::clamp(ParseCount(n->second, "limit"), 1, kMaxListLimit);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const TJob& job : FJournal.List(device, after, limit)) list.push_back(job.ToJson());
  return Json(200, Dump(list));
}

}  // namespace korund
