#include "serve/serve_command.h"

#include <netdb.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "cli/driver_session.h"
#include "cli/headless_manager.h"
#include "cli/json_values.h"
#include "core/exception.h"
#include "core/text.h"
#include "device/method_names.h"
#include "serve/api.h"
#include "serve/call_request.h"
#include "serve/http_server.h"
#include "serve/journal.h"
#include "serve/journal_retention.h"
#include "serve/metrics.h"
#include "serve/openapi_text.h"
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

// Every address the name stands for is on this machine alone (the name is resolved, not read).
bool ResolvesToLoopback(const std::string& host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr)
    throw Exception("--listen: не найден адрес \"" + host + "\"");
  bool loopback = true;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    char text[NI_MAXHOST] = "";
    loopback = loopback &&
               getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0,
                           NI_NUMERICHOST) == 0 &&
               IsLoopbackAddress(text);
  }
  freeaddrinfo(list);
  return loopback;
}

// The file is among the credentials the service manager handed to this service
// (LoadCredential=, in $CREDENTIALS_DIRECTORY).
bool IsServiceCredential(const std::string& path) {
  const char* folder = std::getenv("CREDENTIALS_DIRECTORY");
  if (folder == nullptr || *folder == '\0') return false;
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::canonical(path, ec);
  const std::filesystem::path credentials = std::filesystem::canonical(folder, ec);
  return !ec && file.parent_path() == credentials;
}

// The key is the service's only lock off loopback: a file others may read or change, or one of
// another user, is not taken.
std::string ReadToken(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    throw Exception("Файл ключа доступа \"" + path + "\": " + std::strerror(errno));
  // A credential of the service manager is root's, readable by this service through an access
  // list, and by no one else.
  if (!IsServiceCredential(path)) {
    if (info.st_uid != geteuid())
      throw Exception("Файл ключа доступа \"" + path +
                      "\" принадлежит другому пользователю: ключ службы хранится в её "
                      "собственном файле");
    if ((info.st_mode & 077) != 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
      throw Exception("Файл ключа доступа \"" + path + "\" открыт другим пользователям (права " +
                      mode + "): оставьте доступ только владельцу, chmod 600");
    }
  }
  std::string token = ReadTextFile(path);
  token.erase(token.find_last_not_of(" \t\r\n") + 1);
  token.erase(0, token.find_first_not_of(" \t\r\n"));
  if (token.empty()) throw Exception("Файл ключа доступа \"" + path + "\" пуст");
  return token;
}

// The journal holds the customers' contacts and the cashiers' names: its files are the
// service user's alone, and so is its default folder.
void KeepJournalPrivate(const std::string& path, bool defaultFolder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files = {path, path + "-wal", path + "-shm", path + "-journal"};
  if (defaultFolder) files.push_back(fs::path(path).parent_path());
  for (const fs::path& file : files) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0 || (info.st_mode & 077) == 0) continue;
    const mode_t mode = S_ISDIR(info.st_mode) ? 0700 : 0600;
    if (chmod(file.c_str(), mode) != 0)
      throw Exception("Не удалось закрыть \"" + file.string() +
                      "\" от других пользователей: " + std::strerror(errno));
  }
}

// The texts of a list in the configuration ("allow_origin": ["http://pos:8080"]).
void AddConfigList(const json& config, const std::string& file, const char* name,
                   std::vector<std::string>& list) {
  if (!config.contains(name)) return;
  const json& items = config[name];
  if (!items.is_array() ||
      !std::all_of(items.begin(), items.end(), [](const json& i) { return i.is_string(); }))
    throw Exception(file + ": \"" + name + "\" должен быть списком строк");
  for (const json& item : items) list.push_back(item.get<std::string>());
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
                                                    const TConnectionOptions& connection,
                                                    TRequestPolicyOptions& policy) {
  std::map<std::string, TDeviceConfig> devices;
  if (options.ConfigFile.empty()) {
    devices["default"] = {CollectSettings(connection), {}};
    return devices;
  }
  const json config = ParseJsonText(ReadTextFile(options.ConfigFile), options.ConfigFile);
  if (config.is_object()) {
    AddConfigList(config, options.ConfigFile, "allow_origin", policy.AllowedOrigins);
    AddConfigList(config, options.ConfigFile, "host_name", policy.HostNames);
  }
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

// When the device's open shift was opened through the service: the newest OpenDay that succeeded,
// unless a Z report closed a shift after it (the open one was opened elsewhere then); 0 when the
// journal's newest jobs do not tell.
double ShiftOpenedAt(TJournal& journal, const std::string& device) {
  constexpr int kLookBack = 2000;  // jobs: a busy shift's receipts
  for (const TJob& job : journal.Latest(device, kLookBack)) {
    if (!job.Finished() || !job.Result) continue;
    if (SameTextAscii(job.Method, "OpenDay")) return job.QueuedAt;
    if (SameTextAscii(job.Method, "PrintZReport")) return 0;
  }
  return 0;
}

// The configured devices, and a driver object that is never connected to tell the methods the
// driver answers.
class TServeDevices : public IServeDevices {
 public:
  TServeDevices(const std::map<std::string, TDeviceConfig>& settings, TJournal& journal,
                TServeMetrics& metrics) {
    FManager = TDispatchPtr(THeadlessManager::Create(DefaultDataFolder(), stderr));
    FProbe = std::make_unique<TDriverSession>(FManager.get(), "korund-check");
    for (const auto& [id, s] : settings) {
      metrics.AddDevice(id, s.Labels);
      FWorkers[id] = std::make_unique<TDeviceWorker>(id, s.Settings, journal, metrics, FCreation);
      FStatus[id] = std::make_unique<TStatusCache>(
          *FWorkers[id], kStatusFresh, kStatusWait,
          [&journal, id = id] { return ShiftOpenedAt(journal, id); });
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
    if (const TStandardMethod* standard = FindStandardMethod(method);
        standard && standard->LifeCycle)
      return false;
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
    // Whatever the service writes (the journal, its folder) is its user's alone.
    umask(077);
    const TListenAddress address = ParseListen(options.Listen);
    TServeApiOptions apiOptions;
    apiOptions.OpenApiText = kOpenApiText;
    const std::string journalPath =
        options.JournalFile.empty() ? DefaultJournalPath() : options.JournalFile;
    apiOptions.JournalPath = journalPath;
    apiOptions.MaxWaitSeconds = options.MaxWaitSeconds;
    apiOptions.Policy.AllowedOrigins = options.AllowedOrigins;
    apiOptions.Policy.HostNames = options.HostNames;
    if (options.MaxWaitSeconds < 0 || options.MaxWaitSeconds > 3600)
      throw Exception("--max-wait: от 0 до 3600 секунд");
    if (!options.TokenFile.empty()) apiOptions.Token = ReadToken(options.TokenFile);
    if (!ResolvesToLoopback(address.Host) && apiOptions.Token.empty())
      throw Exception("Адрес " + address.Host +
                      " доступен не только с этой машины: нужен --token-file с ключом доступа");
    const auto settings = DeviceSettings(options, connection, apiOptions.Policy);
    const TRequestPolicy checkedNow(apiOptions.Policy);  // a bad origin or name stops here

    // Signals are taken by one thread of their own; every thread started later inherits the
    // mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    TJournal journal(journalPath);
    KeepJournalPrivate(journalPath, options.JournalFile.empty());
    TJournalRetention retention(journal, options.KeepDays);
    TServeMetrics metrics;
    TServeDevices devices(settings, journal, metrics);
    devices.Start();
    TServeApi api(journal, devices, metrics, apiOptions);

    THttpServerOptions httpOptions;
    httpOptions.MaxBodyBytes = kMaxBodyBytes;
    THttpServer server(
        httpOptions, [&api](const THttpRequest& request) { return api.Screen(request); },
        [&api](const THttpRequest& request) { return api.Handle(request); });
    server.Bind(address.Host, address.Port);

    std::thread stopper([&server, &journal, stopSignals] {
      int signal = 0;
      sigwait(&stopSignals, &signal);
      journal.StopWaiting();  // clients waiting for a job get its Location now
      server.Stop();
    });
    // The port chosen when the listen address asked for any (port 0).
    const std::string host =
        address.Host.find(':') != std::string::npos ? "[" + address.Host + "]" : address.Host;
    std::fprintf(out, "korund serve: http://%s:%d\n", host.c_str(), server.Port());
    std::fflush(out);
    server.Run();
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
