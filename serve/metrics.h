// The service's figures in the Prometheus text format: calls by device, method and code, call
// and driver latency histograms, single exchanges with the register and line faults by kind,
// lost lines, reconnects, settled documents, and each register's state from its last status
// read. Every device series carries `device` and the device's own labels. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "serve/status_cache.h"

namespace korund {

enum class TLineFaultKind;

// A device's labels beyond `device`, as --config gives them: name -> value.
using TDeviceLabels = std::vector<std::pair<std::string, std::string>>;

// Checks labels a configuration gives a device: names as Prometheus takes them, none of the
// service's own, values of at most 256 characters. Throws Exception naming the label.
void CheckDeviceLabels(const TDeviceLabels& labels);

// What a scrape shows of one device besides its counters.
struct TDeviceScrape {
  std::string Device;
  TStatusReading Reading;
};

class TServeMetrics {
 public:
  // Makes the device known with its labels: its counters start at 0, so a rate over the first
  // event is seen. Call before the device's first figure.
  void AddDevice(const std::string& device, const TDeviceLabels& labels = {});

  // One finished call: `driverSeconds` is the time inside the driver (the register's
  // exchanges), `callSeconds` the time from acceptance to the outcome (queue included).
  void CallDone(const std::string& device, const std::string& method, int32_t code,
                double driverSeconds, double callSeconds);
  // One exchange with the register: its command code, time and how it ended on the line.
  void Exchange(const std::string& device, std::string_view command, double seconds,
                TLineFaultKind fault);
  void LineLost(const std::string& device);
  void Reconnected(const std::string& device);
  void Settled(const std::string& device, const std::string& outcome);
  // A job finished or was settled with its result unknown.
  void JobUnknown(const std::string& device);

  // The text format. `devices` are the registers' last reads, `now` seconds since the epoch,
  // `journalBytes` the journal's size on the disk (negative: not known).
  std::string Render(const std::vector<TDeviceScrape>& devices = {}, double now = 0,
                     double journalBytes = -1) const;

 private:
  static constexpr std::array<double, 12> kBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,   0.25,   0.5,   1,    2.5,   10};
  // Single exchanges run from milliseconds to the 88 s of a long report.
  static constexpr std::array<double, 12> kExchangeBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                              0.5,   1,    2.5,   10,   30,  90};
  template <size_t N>
  struct THistogram {
    std::array<uint64_t, N> Counts{};
    uint64_t Count = 0;
    double Sum = 0;
    void Add(const std::array<double, N>& bounds, double seconds);
  };
  using TCallHistogram = THistogram<kBuckets.size()>;
  using TExchangeHistogram = THistogram<kExchangeBuckets.size()>;

  // `device="..."` with the device's own labels after it.
  std::string DeviceLabels(const std::string& device) const;
  template <class Key, size_t N>
  void RenderHistogram(std::string& text, const char* name, const char* help,
                       const std::array<double, N>& bounds,
                       const std::map<Key, THistogram<N>>& series) const;
  void RenderState(std::string& text, const std::vector<TDeviceScrape>& devices, double now) const;

  mutable std::mutex FLock;
  std::map<std::string, std::string> FLabels;  // device -> rendered labels
  std::map<std::tuple<std::string, std::string, int32_t>, uint64_t> FCalls;
  std::map<std::string, TCallHistogram> FDriver;
  std::map<std::string, TCallHistogram> FCall;
  std::map<std::pair<std::string, std::string>, TExchangeHistogram> FExchanges;
  std::map<std::pair<std::string, std::string>, uint64_t> FLineFaults;
  std::map<std::string, uint64_t> FLost;
  std::map<std::string, uint64_t> FReconnects;
  std::map<std::pair<std::string, std::string>, uint64_t> FSettled;
  std::map<std::string, uint64_t> FUnknown;
};

}  // namespace korund
