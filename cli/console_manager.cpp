/*
 * Creates the terminal equipment manager and answers its prompts on standard input, giving the
 * default when no terminal or answer exists.
 */
#include "cli/console_manager.h"

#include <unistd.h>

#include <iostream>

namespace korund {

TConsoleManager* TConsoleManager::Create(const std::string& dataFolder, std::FILE* progress) {
  auto* manager = new TConsoleManager(dataFolder, progress);
  manager->Initialize();
  manager->RegisterCallbacks();
  return manager;
}

std::string TConsoleManager::AskLine(const std::string& prompt, const std::string& def) {
  // Without a terminal nothing is printed and nothing is read.
  if (!isatty(STDIN_FILENO)) return def;
  std::fprintf(stderr, "%s [%s]: ", prompt.c_str(), def.c_str());
  std::string answer;
  if (!std::getline(std::cin, answer) || answer.empty()) return def;
  return answer;
}

}  // namespace korund
