// Test helper: Debian's Chromium without a window, started afresh for each page with a new
// empty profile, nothing fetched but the page asked for.
#pragma once

#include <filesystem>
#include <string>

namespace korund::test {

class THeadlessBrowser {
 public:
  // The browser program ($KORUND_CHROMIUM, else /usr/bin/chromium); empty when there is none.
  static std::string Program();

  // Profiles go into folders under `scratch`.
  explicit THeadlessBrowser(std::filesystem::path scratch);

  // The page's DOM after its scripts had `budgetMs` of virtual time (network waits do not use
  // it up); empty when the browser failed.
  std::string Dom(const std::string& url, int budgetMs = 3000);

 private:
  std::string Run(const std::string& arguments);

  std::filesystem::path FScratch;
  int FRuns = 0;
};

}  // namespace korund::test
