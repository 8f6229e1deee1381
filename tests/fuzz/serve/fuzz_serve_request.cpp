// The service's request handler with requests from the fuzzer's bytes: any HTTP method, path,
// query, headers and body, with and without a bearer token. Every request must come back with
// an answer and a problem document for every error, never a crash.
//
// Input: byte 0 picks the HTTP method (bits 0-2), whether a token is asked, whether other origins
// and host names are allowed, and whether the connection came in on loopback; then the path with
// its query up to a newline; then "Name: value" header lines (Host, Origin, Sec-Fetch-Site,
// Content-Type among them) up to an empty line; the rest is the body. The header checks answer
// the same with and without the body, as the HTTP server asks them before reading it.
// The journal is in memory; jobs finish at once on a worker of their own with a fixed outcome,
// so no register is needed.
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "serve/api.h"
#include "serve/journal.h"
#include "serve/metrics.h"

using namespace korund;

namespace {

class TInstantDevices : public IServeDevices {
 public:
  explicit TInstantDevices(TJournal& journal) : FJournal(journal) {}
  ~TInstantDevices() override {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStopping = true;
    }
    FReady.notify_one();
    FWorker.join();
  }
  std::vector<TDeviceSummary> Devices() const override {
    return {{"default", "COM1", true, "", std::nullopt},
            {"b", "COM2", false, "Устройство не отвечает", std::nullopt}};
  }
  bool HasDevice(const std::string& id) const override { return id == "default" || id == "b"; }
  bool IsServedMethod(const std::string& method) const override {
    return method == "PrintText" || method == "PrintReceipt" || method == "GetDateTime";
  }
  // Called inside the journal's admission: the job is finished on the worker, as a device's
  // worker would, once the admission has let the journal go.
  void Enqueue(const std::string& device, const std::string& key) override {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FQueue.emplace_back(device, key);
    }
    FReady.notify_one();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
      FReady.wait(lock, [this] { return FStopping || !FQueue.empty(); });
      if (FQueue.empty()) return;
      const auto [device, key] = FQueue.front();
      FQueue.pop_front();
      lock.unlock();
      TJob job = *FJournal.Find(device, key);
      job.State = (key.size() % 2) ? TJobState::jsDone : TJobState::jsFailed;
      job.Result = true;
      job.OutText = R"([1, 2, 3, {"date": "2026-01-02T03:04:05"}])";
      FJournal.Finish(job, false);
      lock.lock();
    }
  }

  TJournal& FJournal;
  std::mutex FMutex;
  std::condition_variable FReady;
  std::deque<std::pair<std::string, std::string>> FQueue;
  bool FStopping = false;
  std::thread FWorker{[this] { Work(); }};
};

struct TWorld {
  TJournal Journal{":memory:"};
  TServeMetrics Metrics;
  TInstantDevices Devices{Journal};
  TServeApi Open{Journal, Devices, Metrics, {.OpenApiText = "{}", .MaxWaitSeconds = 1}};
  TServeApi Guarded{
      Journal, Devices, Metrics, {.Token = "secret", .OpenApiText = "{}", .MaxWaitSeconds = 1}};
  TServeApi Allowing{Journal,
                     Devices,
                     Metrics,
                     {.OpenApiText = "{}",
                      .MaxWaitSeconds = 1,
                      .Policy = {{"kassa.example", "[fe80::1]"}, {"http://pos.example:8080"}}}};
};

std::unique_ptr<TWorld> gWorld;
int gRuns = 0;

std::string TakeLine(const uint8_t*& data, size_t& size) {
  std::string line;
  while (size > 0) {
    const char c = static_cast<char>(*data++);
    --size;
    if (c == '\n') break;
    line += c;
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh journal now and then keeps memory flat over a long run.
  if (!gWorld || ++gRuns % 20000 == 0) {
    gWorld.reset();
    gWorld = std::make_unique<TWorld>();
  }
  if (size == 0) return 0;
  static const char* const kMethods[] = {"GET",   "POST", "DELETE",  "PUT",
                                         "PATCH", "HEAD", "OPTIONS", "POST"};
  const uint8_t first = *data++;
  --size;
  THttpRequest request;
  request.Method = kMethods[first & 7];
  std::string target = TakeLine(data, size);
  if (const size_t q = target.find('?'); q != std::string::npos) {
    std::string query = target.substr(q + 1);
    target.resize(q);
    size_t start = 0;
    while (start <= query.size()) {
      size_t end = query.find('&', start);
      if (end == std::string::npos) end = query.size();
      const std::string pair = query.substr(start, end - start);
      const size_t eq = pair.find('=');
      request.Query.emplace(pair.substr(0, eq),
                            eq == std::string::npos ? std::string() : pair.substr(eq + 1));
      start = end + 1;
    }
  }
  request.Path = target;
  for (std::string line = TakeLine(data, size); !line.empty(); line = TakeLine(data, size)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.Headers[name] = value;
  }
  request.LocalAddress = (first & 0x20) ? "192.0.2.10" : "127.0.0.1";

  TServeApi& api = (first & 0x80)   ? gWorld->Guarded
                   : (first & 0x40) ? gWorld->Allowing
                                    : gWorld->Open;
  const std::optional<THttpResponse> screened = api.Screen(request);
  request.Body.assign(reinterpret_cast<const char*>(data), size);
  const THttpResponse response = api.Handle(request);
  // What the headers decide, the body does not change.
  if (screened && (screened->Status != response.Status || screened->Body != response.Body))
    std::abort();
  if (response.Status == 415 && request.Method != "POST" && request.Method != "PUT" &&
      request.Method != "PATCH")
    std::abort();
  if (response.Status < 200 || response.Status > 599) std::abort();
  if (response.Status >= 400 && response.ContentType != "application/problem+json") std::abort();
  return 0;
}
