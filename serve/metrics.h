// The service's figures in the Prometheus text format: calls by device, method and code, call
// and driver latency histograms, lost lines, reconnects and settled documents. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace korund {

class TServeMetrics {
 public:
  // One finished call: `driverSeconds` is the time inside the driver (the register's
  // exchanges), `callSeconds` the time from acceptance to the outcome (queue included).
  void CallDone(const std::string& device, const std::string& method, int32_t code,
                double driverSeconds, double callSeconds);
  void LineLost(const std::string& device);
  void Reconnected(const std::string& device);
  void Settled(const std::string& device, const std::string& outcome);

  std::string Render() const;

 private:
  static constexpr std::array<double, 12> kBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,   0.25,   0.5,   1,    2.5,   10};
  struct THistogram {
    std::array<uint64_t, kBuckets.size()> Counts{};
    uint64_t Count = 0;
    double Sum = 0;
    void Add(double seconds);
  };
  void RenderHistogram(std::string& text, const char* name, const char* help,
                       const std::map<std::string, THistogram>& byDevice) const;

  mutable std::mutex FLock;
  std::map<std::tuple<std::string, std::string, int32_t>, uint64_t> FCalls;
  std::map<std::string, THistogram> FDriver;
  std::map<std::string, THistogram> FCall;
  std::map<std::string, uint64_t> FLost;
  std::map<std::string, uint64_t> FReconnects;
  std::map<std::pair<std::string, std::string>, uint64_t> FSettled;
};

}  // namespace korund
