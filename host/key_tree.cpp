#include "host/key_tree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace korund {
namespace fs = std::filesystem;

namespace {

// Key names are single path parts; a name that could climb out of the tree is refused.
bool IsSafeKey(const std::string& key) {
  for (const auto& part : fs::path(key))
    if (part == ".." || part == "." || part.empty() || part.is_absolute()) return false;
  return !key.empty() && key.front() != '/';
}

std::string ValueFileName(const std::string& name) {
  return name.empty() ? "@" : name;
}

}  // namespace

std::string ClassesRootFolder(TClassesRoot root) {
  if (root == TClassesRoot::crMachine) {
    if (const char* env = std::getenv("KORUND_CLASSES_ROOT"); env && *env) return env;
    return "/etc/tarnEq/classes";
  }
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::string(home) + "/.config";
  } else {
    config = "/tmp";
  }
  return config + "/tarnEq/classes";
}

std::string TKeyTree::PathOf(const std::string& key) const {
  return FRoot + "/" + key;
}

bool TKeyTree::SetValue(const std::string& key, const std::string& name, const std::string& value) {
  if (!IsSafeKey(key) || name.find('/') != std::string::npos) return false;
  std::error_code ec;
  fs::create_directories(PathOf(key), ec);
  if (ec) return false;
  const std::string file = PathOf(key) + "/" + ValueFileName(name);
  const std::string temp = file + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << value;
    if (!out.flush()) return false;
  }
  fs::rename(temp, file, ec);
  return !ec;
}

std::optional<std::string> TKeyTree::GetValue(const std::string& key,
                                              const std::string& name) const {
  if (!IsSafeKey(key)) return std::nullopt;
  std::ifstream in(PathOf(key) + "/" + ValueFileName(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TKeyTree::KeyExists(const std::string& key) const {
  std::error_code ec;
  return IsSafeKey(key) && fs::is_directory(PathOf(key), ec);
}

bool TKeyTree::DeleteKey(const std::string& key) {
  if (!IsSafeKey(key)) return false;
  std::error_code ec;
  fs::remove_all(PathOf(key), ec);
  return !ec;
}

void TKeyTree::DeleteKeyIfEmpty(const std::string& key) {
  std::error_code ec;
  if (IsSafeKey(key) && fs::is_empty(PathOf(key), ec) && !ec) fs::remove(PathOf(key), ec);
}

}  // namespace korund
