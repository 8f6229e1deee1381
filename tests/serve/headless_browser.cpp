/*
 * Runs Chromium headless as a shell child and returns what it prints. Program finds the
 * executable, Run gives each call a fresh profile folder and collects stdout, and Dom asks for the
 * page's DOM after a virtual time budget.
 */
#include "headless_browser.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace korund::test {

std::string THeadlessBrowser::Program() {
  const char* set = std::getenv("KORUND_CHROMIUM");
  // An unset or empty KORUND_CHROMIUM falls back to /usr/bin/chromium, and a path that is not
  // executable yields "".
  const std::string program = set != nullptr && *set != '\0' ? set : "/usr/bin/chromium";
  return access(program.c_str(), X_OK) == 0 ? program : std::string();
}

THeadlessBrowser::THeadlessBrowser(std::filesystem::path scratch) : FScratch(std::move(scratch)) {}

std::string THeadlessBrowser::Run(const std::string& arguments) {
  // ++FRuns numbers the folders, so no two runs of one browser share a profile.
  const std::filesystem::path profile = FScratch / ("browser-" + std::to_string(++FRuns));
  std::filesystem::create_directories(profile);
  // A hung browser must not hang the test: `timeout` ends it.
  const std::string command =
      "timeout -k 5 60 '" + Program() +
      "' --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
      " --disable-background-networking --disable-component-update --disable-sync"
      " --disable-extensions --disable-default-apps --no-default-browser-check"
      " --hide-scrollbars --user-data-dir='" +
      profile.string() + "' " + arguments + " 2>/dev/null";
  std::string output;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
    // A non-zero exit, including timeout's kill after 60 s, empties the output, so failure reads
    // as "".
    if (pclose(p) != 0) output.clear();
  }
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing.
  std::filesystem::remove_all(profile, ignored);
  return output;
}

std::string THeadlessBrowser::Dom(const std::string& url, int budgetMs) {
  return Run("--virtual-time-budget=" + std::to_string(budgetMs) + " --dump-dom '" + url + "'");
}

}  // namespace korund::test
