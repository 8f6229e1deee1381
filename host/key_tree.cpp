#include "host/key_tree.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace korund {
namespace fs = std::filesystem;

namespace {

// Key names are single path parts; a name that could climb out of the tree is refused.
bool IsSafeKey(const std::string& key) {
  for (const auto& part : fs::path(key))
    if (part == ".." || part == "." || part.empty() || part.is_absolute()) return false;
  return !key.empty() && key.front() != '/';
}

// A key that can be used in a tree; a tree without a root has no keys at all.
bool IsUsableKey(const std::string& root, const std::string& key) {
  return !root.empty() && IsSafeKey(key);
}

std::string ValueFileName(const std::string& name) {
  return name.empty() ? "@" : name;
}

// Writes a new file without following a link planted in its place; false when the name is
// taken or the write fails.
bool WriteNewFile(const std::string& path, const std::string& data) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && done == data.size();
}

// The user's home: $HOME, else the password database's entry; empty when neither has one.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return found->pw_dir;
  return std::string();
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
  } else if (const std::string home = HomeFolder(); !home.empty()) {
    config = home + "/.config";
  } else {
    // No folder of the user's own: a shared one such as /tmp would let another user plant
    // the keys, so there is no user root and every write fails.
    return std::string();
  }
  return config + "/tarnEq/classes";
}

std::string TKeyTree::PathOf(const std::string& key) const {
  return FRoot + "/" + key;
}

bool TKeyTree::SetValue(const std::string& key, const std::string& name, const std::string& value) {
  if (!IsUsableKey(FRoot, key) || name.find('/') != std::string::npos) return false;
  std::error_code ec;
  fs::create_directories(PathOf(key), ec);
  if (ec) return false;
  const std::string file = PathOf(key) + "/" + ValueFileName(name);
  const std::string temp = file + ".new";
  // A leftover temporary file (or a link in its place) is removed, never written through; the
  // rename then replaces whatever has the value's name, a link included, without following it.
  fs::remove(temp, ec);
  if (!WriteNewFile(temp, value)) {
    fs::remove(temp, ec);
    return false;
  }
  fs::rename(temp, file, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

std::optional<std::string> TKeyTree::GetValue(const std::string& key,
                                              const std::string& name) const {
  if (!IsUsableKey(FRoot, key)) return std::nullopt;
  std::ifstream in(PathOf(key) + "/" + ValueFileName(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TKeyTree::KeyExists(const std::string& key) const {
  std::error_code ec;
  return IsUsableKey(FRoot, key) && fs::is_directory(PathOf(key), ec);
}

bool TKeyTree::DeleteKey(const std::string& key) {
  if (!IsUsableKey(FRoot, key)) return false;
  std::error_code ec;
  fs::remove_all(PathOf(key), ec);
  return !ec;
}

void TKeyTree::DeleteKeyIfEmpty(const std::string& key) {
  std::error_code ec;
  if (IsUsableKey(FRoot, key) && fs::is_empty(PathOf(key), ec) && !ec) fs::remove(PathOf(key), ec);
}

}  // namespace korund
