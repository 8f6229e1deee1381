#include "serve/metrics.h"

#include <charconv>
#include <cstdio>

namespace korund {
namespace {

// Label values escaped as the text format wants them.
std::string Label(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// Shortest text that reads back the same, with a full stop whatever the locale.
std::string Number(double value) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return std::string(buf, end);
}

void Header(std::string& text, const char* name, const char* help, const char* type) {
  text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

template <class Map>
void RenderCounter(std::string& text, const char* name, const char* help, const Map& byDevice) {
  Header(text, name, help, "counter");
  for (const auto& [device, n] : byDevice)
    text += std::string(name) + "{device=\"" + Label(device) + "\"} " + std::to_string(n) + "\n";
}

}  // namespace

void TServeMetrics::THistogram::Add(double seconds) {
  for (size_t i = 0; i < kBuckets.size(); ++i)
    if (seconds <= kBuckets[i]) ++Counts[i];
  ++Count;
  Sum += seconds;
}

void TServeMetrics::CallDone(const std::string& device, const std::string& method, int32_t code,
                             double driverSeconds, double callSeconds) {
  std::lock_guard guard(FLock);
  ++FCalls[{device, method, code}];
  FDriver[device].Add(driverSeconds);
  FCall[device].Add(callSeconds);
}

void TServeMetrics::LineLost(const std::string& device) {
  std::lock_guard guard(FLock);
  ++FLost[device];
}

void TServeMetrics::Reconnected(const std::string& device) {
  std::lock_guard guard(FLock);
  ++FReconnects[device];
}

void TServeMetrics::Settled(const std::string& device, const std::string& outcome) {
  std::lock_guard guard(FLock);
  ++FSettled[{device, outcome}];
}

void TServeMetrics::RenderHistogram(std::string& text, const char* name, const char* help,
                                    const std::map<std::string, THistogram>& byDevice) const {
  Header(text, name, help, "histogram");
  for (const auto& [device, h] : byDevice) {
    const std::string label = "device=\"" + Label(device) + "\"";
    for (size_t i = 0; i < kBuckets.size(); ++i)
      text += std::string(name) + "_bucket{" + label + ",le=\"" + Number(kBuckets[i]) + "\"} " +
              std::to_string(h.Counts[i]) + "\n";
    text +=
        std::string(name) + "_bucket{" + label + ",le=\"+Inf\"} " + std::to_string(h.Count) + "\n";
    text += std::string(name) + "_sum{" + label + "} " + Number(h.Sum) + "\n";
    text += std::string(name) + "_count{" + label + "} " + std::to_string(h.Count) + "\n";
  }
}

std::string TServeMetrics::Render() const {
  std::lock_guard guard(FLock);
  std::string text;
  Header(text, "korund_calls_total", "Calls answered, by device, method and result code.",
         "counter");
  for (const auto& [k, n] : FCalls) {
    const auto& [device, method, code] = k;
    text += "korund_calls_total{device=\"" + Label(device) + "\",method=\"" + Label(method) +
            "\",code=\"" + std::to_string(code) + "\"} " + std::to_string(n) + "\n";
  }
  RenderHistogram(text, "korund_driver_call_seconds",
                  "Time inside the driver per call: the exchanges with the register.", FDriver);
  RenderHistogram(text, "korund_call_seconds",
                  "Time from accepting a call to its outcome, queue included.", FCall);
  RenderCounter(text, "korund_lost_lines_total",
                "Calls that lost the line to the register (no answer or outcome unknown).", FLost);
  RenderCounter(text, "korund_reconnects_total",
                "Connections to the register made again after a failed one.", FReconnects);
  Header(text, "korund_settled_documents_total",
         "Jobs left unfinished by a stop, settled against the register on start.", "counter");
  for (const auto& [k, n] : FSettled)
    text += "korund_settled_documents_total{device=\"" + Label(k.first) + "\",outcome=\"" +
            Label(k.second) + "\"} " + std::to_string(n) + "\n";
  return text;
}

}  // namespace korund
