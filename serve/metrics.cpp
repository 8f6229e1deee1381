/*
 * Counts calls, exchanges, line faults and settlements per device under one lock, and renders them
 * as Prometheus text exposition. AddDevice builds each device's label text once and seeds some
 * counters at zero, so those series appear before any event. The recording methods only bump map
 * entries or add to histograms. Render holds the lock for the whole scrape. It writes gauges from
 * the status readings it is given, then counters, then histograms, each family with its HELP and
 * TYPE header followed by one sample per series.
 */
#include "serve/metrics.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>

#include "core/clock.h"
#include "core/exception.h"
#include "protocol/device.h"

namespace korund {
namespace {

// Used both as the floor for an open shift and to turn a TDateTime difference into seconds.
constexpr double kSecondsPerDay = 86400;
constexpr size_t kMaxLabelValue = 256;

// The labels the service puts on its own series; a device's labels may not take them.
const std::set<std::string, std::less<>>& OwnLabels() {
  // Built once on first use. The transparent std::less<> allows lookups without building a string.
  static const std::set<std::string, std::less<>> names = {
      "device", "method", "code", "command", "kind", "outcome", "le", "instance", "job"};
  return names;
}

// Label values escaped as the text format wants them.
std::string Escaped(const std::string& value) {
  // Backslash and double quote each get a backslash before them, and a newline becomes the two
  // characters backslash and n. For example, a"b becomes a\"b.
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
  // std::to_chars with no format gives the shortest form that round-trips and never uses the
  // locale; 32 bytes hold any such double. For example, 0.1 becomes 0.1 and 86400 becomes 86400.
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return std::string(buf, end);
}

void Header(std::string& text, const char* name, const char* help, const char* type) {
  text += "# HELP ";
  text += name;
  text += ' ';
  text += help;
  text += "\n# TYPE ";
  text += name;
  text += ' ';
  text += type;
  text += '\n';
}

// One sample line: name{labels extra} value.
void Sample(std::string& text, std::string_view name, std::string_view labels,
            std::string_view value, std::string_view extra = {}) {
  // extra is appended right after labels with no separator, so it must start with a comma, as the
  // le strings do.
  text += name;
  text += '{';
  text += labels;
  text += extra;
  text += "} ";
  text += value;
  text += '\n';
}

// Letters and underscore may start a name; digits are allowed only after the first character.
bool LabelNameChar(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         (!first && c >= '0' && c <= '9');
}

}  // namespace

// Each name must be non-empty, must not start with two underscores and must be made only of
// letters, digits and underscores, with no digit first. It must not be one of the service's own
// labels, must not repeat, and its value may be at most kMaxLabelValue bytes. The first failing
// check throws.
void CheckDeviceLabels(const TDeviceLabels& labels) {
  std::set<std::string> seen;
  for (const auto& [name, value] : labels) {
    bool valid = !name.empty() && name.rfind("__", 0) != 0;
    for (size_t i = 0; valid && i < name.size(); ++i) valid = LabelNameChar(name[i], i == 0);
    if (!valid)
      throw Exception("неверное имя метки \"" + name +
                      "\": латинские буквы, цифры и _, не с цифры и не с __");
    if (OwnLabels().count(name) != 0)
      throw Exception("метка \"" + name + "\" занята самой службой");
    if (!seen.insert(name).second) throw Exception("метка \"" + name + "\" повторяется");
    if (value.size() > kMaxLabelValue)
      throw Exception("значение метки \"" + name + "\" длиннее " + std::to_string(kMaxLabelValue) +
                      " байт");
  }
}

template <size_t N>
void TServeMetrics::THistogram<N>::Add(const std::array<double, N>& bounds, double seconds) {
  for (size_t i = 0; i < N; ++i)
    if (seconds <= bounds[i]) ++Counts[i];
  ++Count;
  Sum += seconds;
}

// The label text is built before the lock is taken, so the lock is held only for the map updates.
// emplace leaves existing counts as they are when a device is added again. The four fault kinds
// start at zero so their series exist before any fault.
void TServeMetrics::AddDevice(const std::string& device, const TDeviceLabels& labels) {
  std::string text = "device=\"" + Escaped(device) + "\"";
  for (const auto& [name, value] : labels) text += "," + name + "=\"" + Escaped(value) + "\"";
  std::lock_guard guard(FLock);
  FLabels[device] = std::move(text);
  FUnknown.emplace(device, 0);
  for (TLineFaultKind kind : {TLineFaultKind::lfNoAnswer, TLineFaultKind::lfDamaged,
                              TLineFaultKind::lfNak, TLineFaultKind::lfHangUp})
    FLineFaults.emplace(std::make_pair(device, LineFaultName(kind)), 0);
}

// Called only with FLock held, from Render and its helpers.
std::string TServeMetrics::DeviceLabels(const std::string& device) const {
  const auto it = FLabels.find(device);
  // A device nobody added (a test's, say) still gets its name.
  return it != FLabels.end() ? it->second : "device=\"" + Escaped(device) + "\"";
}

// Each distinct device, method and code combination is a series of its own in korund_calls_total.
void TServeMetrics::CallDone(const std::string& device, const std::string& method, int32_t code,
                             double driverSeconds, double callSeconds) {
  std::lock_guard guard(FLock);
  ++FCalls[{device, method, code}];
  FDriver[device].Add(kBuckets, driverSeconds);
  FCall[device].Add(kBuckets, callSeconds);
}

// Every exchange is timed, faulted or not; only a fault other than lfNone is also counted by kind.
void TServeMetrics::Exchange(const std::string& device, std::string_view command, double seconds,
                             TLineFaultKind fault) {
  std::lock_guard guard(FLock);
  FExchanges[{device, std::string(command)}].Add(kExchangeBuckets, seconds);
  if (fault != TLineFaultKind::lfNone) ++FLineFaults[{device, LineFaultName(fault)}];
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

void TServeMetrics::JobUnknown(const std::string& device) {
  std::lock_guard guard(FLock);
  ++FUnknown[device];
}

// Key is either a device name, or a pair of device and command that adds a command label. The
// labels string is reused across series to avoid a new allocation each time.
template <class Key, size_t N>
void TServeMetrics::RenderHistogram(std::string& text, const char* name, const char* help,
                                    const std::array<double, N>& bounds,
                                    const std::map<Key, THistogram<N>>& series) const {
  Header(text, name, help, "histogram");
  const std::string bucket = std::string(name) + "_bucket";
  const std::string sum = std::string(name) + "_sum";
  const std::string count = std::string(name) + "_count";
  // The bucket labels once for all series: a scrape of many devices repeats them thousands of
  // times.
  std::array<std::string, N + 1> le;
  for (size_t i = 0; i < N; ++i) le[i] = ",le=\"" + Number(bounds[i]) + "\"";
  le[N] = ",le=\"+Inf\"";
  std::string labels;
  for (const auto& [key, h] : series) {
    if constexpr (std::is_same_v<Key, std::string>)
      labels = DeviceLabels(key);
    else
      labels = DeviceLabels(key.first) + ",command=\"" + Escaped(key.second) + "\"";
    for (size_t i = 0; i < N; ++i) Sample(text, bucket, labels, std::to_string(h.Counts[i]), le[i]);
    // The +Inf bucket equals Count, since every value falls under it.
    Sample(text, bucket, labels, std::to_string(h.Count), le[N]);
    Sample(text, sum, labels, Number(h.Sum));
    Sample(text, count, labels, std::to_string(h.Count));
  }
}

// Each family writes its header, then one sample for each device whose lambda returns a value, so
// a device with no value is left out of that family. read requires a status read to have happened,
// meaning ReadAtSeconds is above zero; known also requires the link to have been ok on that read.
void TServeMetrics::RenderState(std::string& text, const std::vector<TDeviceScrape>& devices,
                                double now) const {
  // One family after another, each over every device that has a value for it.
  const auto family = [&](const char* name, const char* help, auto value) {
    Header(text, name, help, "gauge");
    for (const TDeviceScrape& d : devices)
      if (const auto v = value(d.Reading)) Sample(text, name, DeviceLabels(d.Device), Number(*v));
  };
  using TValue = std::optional<double>;
  const auto read = [](const TStatusReading& r) { return r.ReadAtSeconds > 0; };
  const auto known = [](const TStatusReading& r) {
    return r.ReadAtSeconds > 0 && r.Status.Link == TLinkState::lsOk;
  };
  // Turns a pointer to a bool field of TRegisterStatus into a value function that gives 1 or 0, or
  // nothing when the status is not known. It captures known by reference, which stays valid
  // because every family call runs within this function.
  const auto flag = [&](bool TRegisterStatus::*field) {
    return [&known, field](const TStatusReading& r) -> TValue {
      return known(r) ? TValue(r.Status.*field ? 1 : 0) : std::nullopt;
    };
  };

  // A read that did not reach the register still reports 0 here, while other families skip that
  // device.
  family("korund_register_up", "1 when the last status read reached the register, else 0.",
         [&](const TStatusReading& r) -> TValue {
           return read(r) ? TValue(r.Status.Link == TLinkState::lsOk ? 1 : 0) : std::nullopt;
         });
  family("korund_status_read_timestamp_seconds",
         "When the last status read ended, in seconds since the epoch.",
         [&](const TStatusReading& r) -> TValue {
           return read(r) ? TValue(r.ReadAtSeconds) : std::nullopt;
         });
  family("korund_shift_open", "1 when the register's shift is open.",
         [&](const TStatusReading& r) -> TValue {
           return known(r) ? TValue(ShiftOpen(r.Status.DayState) ? 1 : 0) : std::nullopt;
         });
  family("korund_shift_open_seconds",
         "How long the shift has been open: since the first status read that saw it open, and at "
         "least 24 hours once the register says so; 0 when closed.",
         [&](const TStatusReading& r) -> TValue {
           if (!known(r)) return std::nullopt;
           // A shift seen open with no start time gives 0.
           if (!ShiftOpen(r.Status.DayState) || r.ShiftOpenSince <= 0) return 0.0;
           const double seen = std::max(0.0, now - r.ShiftOpenSince);
           // When DayState is 2, the value is raised to at least kSecondsPerDay. For example, 3600
           // seconds seen becomes 86400.
           return r.Status.DayState == 2 ? std::max(seen, kSecondsPerDay) : seen;
         });
  family("korund_document_open", "1 when a document is open on the register.",
         flag(&TRegisterStatus::DocumentOpen));
  family("korund_paper_out", "1 when the receipt paper is out.", flag(&TRegisterStatus::PaperOut));
  family("korund_cover_open", "1 when the register's cover is open.",
         flag(&TRegisterStatus::CoverOpen));
  // UnsentRead gates both unsent families, so a register whose unsent data was not read is left
  // out of them.
  const auto unsent = [&](const TStatusReading& r) { return known(r) && r.Status.UnsentRead; };
  family("korund_unsent_documents", "Documents not yet passed to the fiscal data operator.",
         [&](const TStatusReading& r) -> TValue {
           return unsent(r) ? TValue(r.Status.UnsentCount) : std::nullopt;
         });
  // Taken once, so every device's age is measured against the same moment.
  const TDateTime localNow = Clock().Now();
  family("korund_unsent_oldest_age_seconds",
         "Age of the oldest document not passed to the fiscal data operator; 0 when none.",
         [&](const TStatusReading& r) -> TValue {
           if (!unsent(r)) return std::nullopt;
           if (r.Status.UnsentCount <= 0) return 0.0;
           // The TDateTime difference is treated as days and scaled to seconds, then clamped at 0
           // so a clock behind the register cannot give a negative age.
           return std::max(0.0, (localNow - r.Status.OldestUnsent) * kSecondsPerDay);
         });
}

std::string TServeMetrics::Render(const std::vector<TDeviceScrape>& devices, double now,
                                  double journalBytes) const {
  std::lock_guard guard(FLock);
  std::string text;
  // A rough guess of about 8 KB per device, sized to avoid repeated reallocation during a scrape.
  text.reserve(4096 + devices.size() * 8192);
  RenderState(text, devices, now);

  Header(text, "korund_calls_total", "Calls answered, by device, method and result code.",
         "counter");
  for (const auto& [k, n] : FCalls) {
    const auto& [device, method, code] = k;
    Sample(text, "korund_calls_total",
           DeviceLabels(device) + ",method=\"" + Escaped(method) + "\",code=\"" +
               std::to_string(code) + "\"",
           std::to_string(n));
  }
  RenderHistogram(text, "korund_driver_call_seconds",
                  "Time inside the driver per call: the exchanges with the register.", kBuckets,
                  FDriver);
  RenderHistogram(text, "korund_call_seconds",
                  "Time from accepting a call to its outcome, queue included.", kBuckets, FCall);
  RenderHistogram(text, "korund_exchange_seconds",
                  "Time of single exchanges with the register, by command code.", kExchangeBuckets,
                  FExchanges);
  Header(text, "korund_line_faults_total",
         "Exchanges with the register that failed on the line, by kind.", "counter");
  for (const auto& [k, n] : FLineFaults)
    Sample(text, "korund_line_faults_total",
           DeviceLabels(k.first) + ",kind=\"" + Escaped(k.second) + "\"", std::to_string(n));
  const auto counter = [&](const char* name, const char* help,
                           const std::map<std::string, uint64_t>& byDevice) {
    Header(text, name, help, "counter");
    for (const auto& [device, n] : byDevice)
      Sample(text, name, DeviceLabels(device), std::to_string(n));
  };
  counter("korund_lost_lines_total",
          "Calls that lost the line to the register (no answer or outcome unknown).", FLost);
  counter("korund_reconnects_total", "Connections to the register made again after a failed one.",
          FReconnects);
  counter("korund_jobs_unknown_total",
          "Jobs whose result the register could not tell: finished or settled as unknown.",
          FUnknown);
  Header(text, "korund_settled_documents_total",
         "Jobs left unfinished by a stop, settled against the register on start.", "counter");
  for (const auto& [k, n] : FSettled)
    Sample(text, "korund_settled_documents_total",
           DeviceLabels(k.first) + ",outcome=\"" + Escaped(k.second) + "\"", std::to_string(n));
  // A negative journalBytes leaves the family out. The sample has no labels, so it is written
  // directly instead of through Sample, which always writes braces.
  if (journalBytes >= 0) {
    Header(text, "korund_journal_bytes", "Size of the service's journal on the disk.", "gauge");
    text += "korund_journal_bytes " + Number(journalBytes) + "\n";
  }
  return text;
}

}  // namespace korund
