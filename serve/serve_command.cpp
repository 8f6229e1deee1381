#include "serve/serve_command.h"

#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "cli/console_manager.h"
#include "cli/driver_session.h"
#include "cli/json_values.h"
#include "core/exception.h"
#include "core/text.h"
#include "serve/api.h"
#include "serve/call_request.h"
#include "serve/journal.h"
#include "serve/metrics.h"
#include "serve/openapi_text.h"
#include "serve/problem.h"
#include "serve/status_cache.h"

namespace korund {
namespace {

using json = nlohmann::json;

struct TListenAddress {
  std::string Host;
  int Port = 0;
};

TListenAddress ParseListen(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
    throw Exception("--listen: ожидается АДРЕС:ПОРТ, например 127.0.0.1:8700");
  TListenAddress address;
  address.Host = text.substr(0, colon);
  if (address.Host.size() > 2 && address.Host.front() == '[' && address.Host.back() == ']')
    address.Host = address.Host.substr(1, address.Host.size() - 2);
  const std::string port = text.substr(colon + 1);
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit) ||
      std::stoi(port) > 65535)
    throw Exception("--listen: неверный порт \"" + port + "\"");
  address.Port = std::stoi(port);
  return address;
}

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string ReadToken(const std::string& path) {
  std::string token = ReadTextFile(path);
  token.erase(token.find_last_not_of(" \t\r\n") + 1);
  token.erase(0, token.find_first_not_of(" \t\r\n"));
  if (token.empty()) throw Exception("Файл ключа доступа \"" + path + "\" пуст");
  return token;
}

struct TDeviceConfig {
  json Settings;
  TDeviceLabels Labels;
};

// A device's "labels" from --config: {"name": "value", ...}, shown on its metrics.
TDeviceLabels ReadLabels(const json& labels, const std::string& where) {
  if (!labels.is_object())
    throw Exception(where + ": \"labels\" должны быть объектом {\"имя\": \"значение\"}");
  TDeviceLabels list;
  for (const auto& [name, value] : labels.items()) {
    if (!value.is_string())
      throw Exception(where + ": значение метки \"" + name + "\" должно быть строкой");
    list.emplace_back(name, value.get<std::string>());
  }
  try {
    CheckDeviceLabels(list);
  } catch (const std::exception& e) {
    throw Exception(where + ": " + e.what());
  }
  return list;
}

std::map<std::string, TDeviceConfig> DeviceSettings(const TServeOptions& options,
                                                    const TConnectionOptions& connection) {
  std::map<std::string, TDeviceConfig> devices;
  if (options.ConfigFile.empty()) {
    devices["default"] = {CollectSettings(connection), {}};
    return devices;
  }
  const json config = ParseJsonText(ReadTextFile(options.ConfigFile), options.ConfigFile);
  if (!config.is_object() || !config.contains("devices") || !config["devices"].is_object() ||
      config["devices"].empty())
    throw Exception(options.ConfigFile + ": ожидается {\"devices\": {\"ID\": {настройки}}}");
  for (const auto& [id, settings] : config["devices"].items()) {
    if (!settings.is_object())
      throw Exception(options.ConfigFile + ": настройки устройства \"" + id +
                      "\" должны быть объектом");
    if (id.empty() || id.size() > 64 || id.find('/') != std::string::npos)
      throw Exception(options.ConfigFile + ": неверный идентификатор устройства \"" + id + "\"");
    TDeviceConfig& device = devices[id];
    device.Settings = settings;
    if (const auto labels = settings.find("labels"); labels != settings.end()) {
      device.Labels = ReadLabels(*labels, options.ConfigFile + ": устройство \"" + id + "\"");
      device.Settings.erase("labels");
    }
  }
  return devices;
}

// The configured devices, and a driver object that is never connected to tell the methods the
// driver answers.
class TServeDevices : public IServeDevices {
 public:
  TServeDevices(const std::map<std::string, TDeviceConfig>& settings, TJournal& journal,
                TServeMetrics& metrics) {
    FManager = TDispatchPtr(TConsoleManager::Create(DefaultDataFolder(), stderr));
    FProbe = std::make_unique<TDriverSession>(FManager.get(), "korund-check");
    for (const auto& [id, s] : settings) {
      metrics.AddDevice(id, s.Labels);
      FWorkers[id] = std::make_unique<TDeviceWorker>(id, s.Settings, journal, metrics, FCreation);
      FStatus[id] = std::make_unique<TStatusCache>(*FWorkers[id], kStatusFresh, kStatusWait);
    }
  }
  ~TServeDevices() override { Stop(); }

  void Start() {
    for (auto& [id, worker] : FWorkers) worker->Start();
    for (auto& [id, worker] : FWorkers) worker->WaitReady();
  }
  void Stop() {
    for (auto& [id, worker] : FWorkers) worker->Stop();
  }

  std::vector<TDeviceSummary> Devices() const override {
    std::vector<TDeviceSummary> list;
    for (const auto& [id, worker] : FWorkers) list.push_back(worker->Summary());
    return list;
  }
  bool HasDevice(const std::string& id) const override { return FWorkers.count(id) != 0; }
  bool IsServedMethod(const std::string& method) const override {
    // The service owns the device's life cycle and settings.
    for (const char* name :
         {"Init", "Open", "Close", "Enable", "Disable", "SetSettings", "ShowSettingsDlg"})
      if (SameTextAscii(method, name)) return false;
    std::lock_guard guard(FCreation);
    DISPID id = 0;
    return FProbe->Object()->GetIDsOfNames(&method, 1, &id) == kS_OK;
  }
  void Enqueue(const std::string& device, const std::string& key) override {
    FWorkers.at(device)->Enqueue(key);
  }
  TRegisterStatus RegisterStatus(const std::string& device, const std::string& jobsMark) override {
    return FStatus.at(device)->Get(jobsMark);
  }
  TStatusReading LatestStatus(const std::string& device) override {
    return FStatus.at(device)->Latest(kScrapeFresh);
  }

 private:
  mutable std::mutex FCreation;
  TDispatchPtr FManager;
  std::unique_ptr<TDriverSession> FProbe;
  // Status pages refresh every few seconds; a read a second old is recent enough, and a device
  // busy with a document answers with its last read after two seconds.
  static constexpr std::chrono::milliseconds kStatusFresh{1000};
  static constexpr std::chrono::milliseconds kStatusWait{2000};
  // A scrape shows the last read at once and asks for a new one when it is older than this, so
  // scrapes every few seconds cost the register a read at most every five.
  static constexpr std::chrono::milliseconds kScrapeFresh{5000};
  // Declared before the workers, so the caches outlive the workers whose queues may still hold
  // their reads.
  std::map<std::string, std::unique_ptr<TStatusCache>> FStatus;
  std::map<std::string, std::unique_ptr<TDeviceWorker>> FWorkers;
};

THttpRequest FromHttplib(const httplib::Request& req) {
  THttpRequest r;
  r.Method = req.method;
  r.Path = req.path;
  for (const auto& [name, value] : req.params) r.Query.emplace(name, value);
  for (const auto& [name, value] : req.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    r.Headers[lower] = value;
  }
  r.Body = req.body;
  return r;
}

void ToHttplib(const THttpResponse& from, httplib::Response& res) {
  res.status = from.Status;
  for (const auto& [name, value] : from.Headers) res.set_header(name, value);
  res.set_content(from.Body, from.ContentType);
}

// The problem document for what the HTTP layer refuses before the API sees it.
void ProblemForStatus(httplib::Response& res) {
  if (!res.body.empty()) return;
  const EProblem problem =
      res.status == 413
          ? EProblem(413, "body-too-large", "Слишком большой запрос",
                     "Тело запроса больше " + std::to_string(kMaxBodyBytes) + " байт")
          : EProblem(res.status, "http", "Ошибка HTTP",
                     "Запрос не может быть обработан (" + std::to_string(res.status) + ")");
  res.set_content(problem.Body(), "application/problem+json");
}

}  // namespace

std::string DefaultJournalPath() {
  // A system service gets its state folder from the service manager (StateDirectory=).
  if (const char* state = std::getenv("STATE_DIRECTORY"); state && *state)
    return std::string(state).substr(0, std::string(state).find(':')) + "/journal.db";
  if (geteuid() == 0) return "/var/lib/tarnEq/serve/journal.db";
  return DefaultDataFolder() + "/serve/journal.db";
}

int RunServe(const TServeOptions& options, const TConnectionOptions& connection, std::FILE* out,
             std::FILE* err) {
  try {
    const TListenAddress address = ParseListen(options.Listen);
    TServeApiOptions apiOptions;
    apiOptions.OpenApiText = kOpenApiText;
    const std::string journalPath =
        options.JournalFile.empty() ? DefaultJournalPath() : options.JournalFile;
    apiOptions.JournalPath = journalPath;
    if (!options.TokenFile.empty()) apiOptions.Token = ReadToken(options.TokenFile);
    if (!IsLoopback(address.Host) && apiOptions.Token.empty())
      throw Exception("Адрес " + address.Host +
                      " доступен не только с этой машины: нужен --token-file с ключом доступа");
    const auto settings = DeviceSettings(options, connection);

    // Signals are taken by one thread of their own; every thread started later inherits the
    // mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    TJournal journal(journalPath);
    TServeMetrics metrics;
    TServeDevices devices(settings, journal, metrics);
    devices.Start();
    TServeApi api(journal, devices, metrics, apiOptions);

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_payload_max_length(kMaxBodyBytes);
    const auto handler = [&api](const httplib::Request& req, httplib::Response& res) {
      ToHttplib(api.Handle(FromHttplib(req)), res);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
          ProblemForStatus(res);
          return httplib::Server::HandlerResponse::Handled;
        }));
    if (!server.bind_to_port(address.Host, address.Port))
      throw Exception("Не удалось занять адрес " + options.Listen);

    std::thread stopper([&server, &journal, stopSignals] {
      int signal = 0;
      sigwait(&stopSignals, &signal);
      journal.StopWaiting();  // clients waiting for a job get its Location now
      server.stop();
    });
    std::fprintf(out, "korund serve: http://%s\n", options.Listen.c_str());
    std::fflush(out);
    server.listen_after_bind();
    if (stopper.joinable()) {
      pthread_kill(stopper.native_handle(), SIGTERM);  // ends the wait when listening failed
      stopper.join();
    }
    devices.Stop();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(err, "korund serve: %s\n", e.what());
    return 2;
  }
}

}  // namespace korund
