// The metrics text: each register's state from its last status read, exchanges and line faults,
// the devices' own labels on every series, and the checks of those labels.
#include "serve/metrics.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <thread>

#include "core/clock.h"
#include "core/exception.h"
#include "protocol/device.h"
#include "serve_process.h"

namespace korund {
namespace {

// A fixed local time for the age of unsent documents.
class TFixedClock : public TSystemClock {
 public:
  // OldestUnsent below is taken from this clock as a day count, so the four and a half days
  // measured against this fixed Now become 4.5 × 86400 = 388800 seconds of age.
  TDateTime Now() override { return EncodeDate(2026, 12, 13) + EncodeTime(12, 0, 0); }
};

// Reading's default read time of kNow - 3 is why the expected read timestamps show 1799999997.
constexpr double kNow = 1'800'000'000;  // seconds since the epoch at the scrape

// The sample lines of one metric name (with labels), in order.
std::vector<std::string> Samples(const std::string& text, const std::string& name) {
  // Matches only the name followed by "{" or a space, so asking for korund_shift_open leaves out
  // the korund_shift_open_seconds lines.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line with no newline still counts.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // rfind at position 0 is a prefix test.
    if (line.rfind(name + "{", 0) == 0 || line.rfind(name + " ", 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A reading with only the link state and the read time set; each test fills in the other status
// fields it needs.
TStatusReading Reading(TLinkState link, double readAt = kNow - 3) {
  TStatusReading r;
  r.Status.Link = link;
  r.ReadAtSeconds = readAt;
  return r;
}

TEST(MetricsTest, TheRegistersStateFromItsLastRead) {
  TFixedClock clock;
  TScopedClock scoped(clock);

  TStatusReading open = Reading(TLinkState::lsOk);
  open.Status.DayState = 0;
  open.ShiftOpenSince = kNow - 3600;
  open.Status.PaperOut = true;
  open.Status.UnsentRead = true;
  open.Status.UnsentCount = 4;
  open.Status.OldestUnsent = clock.Now() - 4.5;  // four and a half days ago

  // Open for more than 24 hours by the register's word, though seen open for ten minutes only.
  TStatusReading over = Reading(TLinkState::lsOk);
  // DayState 2 is the register saying the shift is over 24 hours old, so the expected age is 86400
  // rather than the 600 seconds counted from ShiftOpenSince.
  over.Status.DayState = 2;
  over.ShiftOpenSince = kNow - 600;
  over.Status.CoverOpen = true;
  over.Status.DocumentOpen = true;
  // With the unsent query failed, neither unsent series is expected for "over".
  over.Status.UnsentRead = false;  // the unsent documents' query failed

  TStatusReading closed = Reading(TLinkState::lsOk);
  // A closed day (DayState 1) is expected as shift_open 0 and an age of 0.
  closed.Status.DayState = 1;
  closed.Status.UnsentRead = true;

  // "down" appears only in register_up (0) and the read timestamp, and "never", which was never
  // read, appears in no series at all.
  const std::vector<TDeviceScrape> devices = {
      {"open", open},
      {"over", over},
      {"closed", closed},
      {"down", Reading(TLinkState::lsUnreachable, kNow - 20)},
      {"never", TStatusReading{}},
  };
  TServeMetrics metrics;
  // The third argument is expected back as the single unlabelled korund_journal_bytes sample.
  const std::string text = metrics.Render(devices, kNow, 12288);

  const struct {
    const char* Name;
    std::vector<std::string> Lines;
  } cases[] = {
      {"korund_register_up",
       {R"(korund_register_up{device="open"} 1)", R"(korund_register_up{device="over"} 1)",
        R"(korund_register_up{device="closed"} 1)", R"(korund_register_up{device="down"} 0)"}},
      {"korund_status_read_timestamp_seconds",
       {R"(korund_status_read_timestamp_seconds{device="open"} 1799999997)",
        R"(korund_status_read_timestamp_seconds{device="over"} 1799999997)",
        R"(korund_status_read_timestamp_seconds{device="closed"} 1799999997)",
        R"(korund_status_read_timestamp_seconds{device="down"} 1799999980)"}},
      {"korund_shift_open",
       {R"(korund_shift_open{device="open"} 1)", R"(korund_shift_open{device="over"} 1)",
        R"(korund_shift_open{device="closed"} 0)"}},
      {"korund_shift_open_seconds",
       {R"(korund_shift_open_seconds{device="open"} 3600)",
        R"(korund_shift_open_seconds{device="over"} 86400)",
        R"(korund_shift_open_seconds{device="closed"} 0)"}},
      {"korund_paper_out",
       {R"(korund_paper_out{device="open"} 1)", R"(korund_paper_out{device="over"} 0)",
        R"(korund_paper_out{device="closed"} 0)"}},
      {"korund_cover_open",
       {R"(korund_cover_open{device="open"} 0)", R"(korund_cover_open{device="over"} 1)",
        R"(korund_cover_open{device="closed"} 0)"}},
      {"korund_document_open",
       {R"(korund_document_open{device="open"} 0)", R"(korund_document_open{device="over"} 1)",
        R"(korund_document_open{device="closed"} 0)"}},
      {"korund_unsent_documents",
       {R"(korund_unsent_documents{device="open"} 4)",
        R"(korund_unsent_documents{device="closed"} 0)"}},
      {"korund_unsent_oldest_age_seconds",
       {R"(korund_unsent_oldest_age_seconds{device="open"} 388800)",
        R"(korund_unsent_oldest_age_seconds{device="closed"} 0)"}},
      {"korund_journal_bytes", {"korund_journal_bytes 12288"}},
  };
  // Compares the whole list in text order, so both a missing device and an extra one fail the
  // case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Samples(text, c.Name), c.Lines) << text;
  }
}

TEST(MetricsTest, ADevicesLabelsAreOnEverySeriesOfIt) {
  TServeMetrics metrics;
  metrics.AddDevice("till1", {{"shop", "17"}, {"till", "1"}});
  metrics.AddDevice("odd", {{"note", "a \"b\"\\c\nd"}});
  metrics.CallDone("till1", "PrintReceipt", 0, 0.2, 0.3);
  metrics.Exchange("till1", "42", 0.02, TLineFaultKind::lfNone);
  metrics.Settled("till1", "done");
  const std::string text = metrics.Render(
      {{"till1", Reading(TLinkState::lsOk)}, {"odd", Reading(TLinkState::lsOk)}}, kNow);

  int till1 = 0;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // Only lines naming till1 are checked; each must carry the configured labels right after
    // device and in the order they were given.
    if (line.find("device=\"till1\"") == std::string::npos) continue;
    ++till1;
    EXPECT_NE(line.find(R"(device="till1",shop="17",till="1")"), std::string::npos) << line;
  }
  // More than 20 such lines are expected across the family kinds named here.
  EXPECT_GT(till1, 20);  // state, calls, both call histograms, exchanges, faults, settled
  EXPECT_NE(text.find(R"(korund_register_up{device="odd",note="a \"b\"\\c\nd"} 1)"),
            std::string::npos)
      << text;
}

TEST(MetricsTest, ExchangesByCommandAndLineFaultsByKind) {
  TServeMetrics metrics;
  // Render with no arguments still lists the added device's counters.
  metrics.AddDevice("a");
  // Counters of every kind start at 0, so the first fault shows as an increase.
  std::string text = metrics.Render();
  // Every fault kind gets a zero line, in alphabetical order of kind.
  EXPECT_EQ(
      Samples(text, "korund_line_faults_total"),
      (std::vector<std::string>{R"(korund_line_faults_total{device="a",kind="damaged"} 0)",
                                R"(korund_line_faults_total{device="a",kind="hang_up"} 0)",
                                R"(korund_line_faults_total{device="a",kind="nak"} 0)",
                                R"(korund_line_faults_total{device="a",kind="no_answer"} 0)"}));
  EXPECT_EQ(Samples(text, "korund_jobs_unknown_total"),
            (std::vector<std::string>{R"(korund_jobs_unknown_total{device="a"} 0)"}));

  // 1/256 s falls in the 0.005 bucket and 0.25 in the 0.25 bucket, because a bucket's bound is
  // inclusive; both values are exact in binary, so their sum prints exactly as 0.25390625.
  metrics.Exchange("a", "00", 0.00390625, TLineFaultKind::lfNone);
  // An exchange that ends in a fault is still timed: command "00" counts 2, and the damaged fault
  // counts once more on its own.
  metrics.Exchange("a", "00", 0.25, TLineFaultKind::lfDamaged);
  metrics.Exchange("a", "21", 60, TLineFaultKind::lfNone);
  // 60 s and 88.5 s both lie above the 30 bucket and within 90; together with command "31" this
  // makes two no_answer faults.
  metrics.Exchange("a", "21", 88.5, TLineFaultKind::lfNoAnswer);
  metrics.Exchange("a", "31", 15, TLineFaultKind::lfNoAnswer);
  metrics.JobUnknown("a");
  text = metrics.Render();

  const struct {
    const char* Line;
  } present[] = {
      {R"(korund_exchange_seconds_bucket{device="a",command="00",le="0.005"} 1)"},
      {R"(korund_exchange_seconds_bucket{device="a",command="00",le="0.25"} 2)"},
      {R"(korund_exchange_seconds_bucket{device="a",command="00",le="+Inf"} 2)"},
      {R"(korund_exchange_seconds_sum{device="a",command="00"} 0.25390625)"},
      {R"(korund_exchange_seconds_count{device="a",command="00"} 2)"},
      // A long report's minute and a half falls in the last bucket, not only in +Inf.
      {R"(korund_exchange_seconds_bucket{device="a",command="21",le="30"} 0)"},
      {R"(korund_exchange_seconds_bucket{device="a",command="21",le="90"} 2)"},
      {R"(korund_exchange_seconds_count{device="a",command="31"} 1)"},
      {R"(korund_line_faults_total{device="a",kind="no_answer"} 2)"},
      {R"(korund_line_faults_total{device="a",kind="damaged"} 1)"},
      {R"(korund_line_faults_total{device="a",kind="nak"} 0)"},
      {R"(korund_jobs_unknown_total{device="a"} 1)"},
  };
  for (const auto& p : present) EXPECT_NE(text.find(p.Line), std::string::npos) << p.Line;
  // Each family once, with its type, before its samples.
  for (const char* family : {"korund_exchange_seconds", "korund_line_faults_total"}) {
    // find and rfind agree only when the TYPE line occurs exactly once.
    const std::string type = std::string("# TYPE ") + family + " ";
    EXPECT_EQ(text.find(type), text.rfind(type)) << family;
  }
}

TEST(MetricsTest, LabelsAConfigurationMayNotGive) {
  const struct {
    const char* Name;
    TDeviceLabels Labels;
    const char* Error;  // nullptr: accepted
  } cases[] = {
      {"shop and till", {{"shop", "17"}, {"till", "2"}}, nullptr},
      {"underscore and digits", {{"_region_2", "north"}}, nullptr},
      {"empty value", {{"shop", ""}}, nullptr},
      {"starts with a digit", {{"2shop", "x"}}, "неверное имя метки \"2shop\""},
      {"a dash", {{"shop-id", "x"}}, "неверное имя метки \"shop-id\""},
      {"Cyrillic", {{"магазин", "x"}}, "неверное имя метки \"магазин\""},
      {"reserved prefix", {{"__name__", "x"}}, "неверное имя метки \"__name__\""},
      {"empty name", {{"", "x"}}, "неверное имя метки \"\""},
      {"the service's own", {{"device", "x"}}, "метка \"device\" занята самой службой"},
      {"a histogram's bucket", {{"le", "x"}}, "метка \"le\" занята самой службой"},
      {"twice", {{"shop", "1"}, {"shop", "2"}}, "метка \"shop\" повторяется"},
      {"too long", {{"shop", std::string(257, 'x')}}, "значение метки \"shop\" длиннее 256 байт"},
  };
  // The expected text is checked as a prefix of the message, so more words may follow it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string error;
    try {
      CheckDeviceLabels(c.Labels);
    } catch (const Exception& e) {
      error = e.what();
    }
    if (c.Error == nullptr)
      EXPECT_EQ(error, "");
    else
      EXPECT_EQ(error.rfind(c.Error, 0), 0u) << error;
  }
}

using MetricsServiceTest = test::ServeFixture;

// The register does not tell when its shift was opened; the service counts from its own OpenDay in
// the journal, so the shift's age survives a restart of the service.
TEST_F(MetricsServiceTest, TheShiftsAgeCountsFromTheServicesOpenDayAcrossARestart) {
  using namespace std::chrono_literals;
  // The first start writes OpenDay into the journal that the restarted service reads again.
  ASSERT_TRUE(StartServe());
  ASSERT_EQ(test::Body(FServe->Call("default", "OpenDay",
                                    nlohmann::json::parse(R"(["1", "К"])")))["result"],
            true);
  // After three seconds the age reported after the restart must be at least 3.0 if it is counted
  // from the journal's OpenDay.
  std::this_thread::sleep_for(3s);
  FServe->Kill(SIGTERM);
  ASSERT_TRUE(StartServe());

  // The first scrape asks for the read; a later one shows it.
  const std::regex age(R"(korund_shift_open_seconds\{device="default"\} ([0-9.e+]+))");
  std::smatch m;
  std::string text;
  // The first scrape only asks for a status read, so this polls for up to about ten seconds until
  // the age line appears.
  for (int i = 0; i < 100 && !std::regex_search(text, m, age); ++i) {
    std::this_thread::sleep_for(100ms);
    text = FServe->Get("/metrics")->body;
  }
  ASSERT_FALSE(m.empty()) << text;
  EXPECT_GE(std::stod(m[1].str()), 3.0) << text;
  // The upper bound rules out an age counted from some older or unrelated time.
  EXPECT_LT(std::stod(m[1].str()), 60.0) << text;
}

}  // namespace
}  // namespace korund
