// A registry-like key tree kept in folders: a key is a folder, a value is a file in it, the
// key's default value is the file "@".
//
// The machine's classes root is /etc/tarnEq/classes (or $KORUND_CLASSES_ROOT); the user's is
// $XDG_CONFIG_HOME/tarnEq/classes (else ~/.config/tarnEq/classes, the home taken from $HOME or
// the password database; with no home at all there is no user root and every write fails).
// Values are written without following links. Operations report failure by return value,
// never throw.
#pragma once

#include <optional>
#include <string>

namespace korund {

enum class TClassesRoot { crMachine, crUser };

std::string ClassesRootFolder(TClassesRoot root);

class TKeyTree {
 public:
  explicit TKeyTree(std::string rootFolder) : FRoot(std::move(rootFolder)) {}
  explicit TKeyTree(TClassesRoot root) : FRoot(ClassesRootFolder(root)) {}

  // Writes a value, creating the key and its parents; an empty name is the default value.
  bool SetValue(const std::string& key, const std::string& name, const std::string& value);
  std::optional<std::string> GetValue(const std::string& key, const std::string& name = "") const;
  bool KeyExists(const std::string& key) const;
  // Removes the key with everything below it; a missing key is no failure.
  bool DeleteKey(const std::string& key);
  // Removes the key only when it has neither values nor sub-keys.
  void DeleteKeyIfEmpty(const std::string& key);
  const std::string& Root() const { return FRoot; }

 private:
  std::string PathOf(const std::string& key) const;
  std::string FRoot;
};

}  // namespace korund
