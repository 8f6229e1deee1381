// Keeps the virtual register's state in a JSON file, so a restart finds its fiscal storage,
// counters, shift and setting tables as they were.
//
// `Save` replaces the file atomically (a temporary file, flushed to disk, then renamed), so a
// crash leaves either the old or the new state. `Load` throws Exception with a readable
// message for a file that exists but cannot be read or understood: the register refuses to
// start rather than forget its fiscal storage.
#pragma once

#include <filesystem>
#include <string>

#include "emulator/register_state.h"

namespace korund {

class TStateStore {
 public:
  // `syncToDisk` false skips the flush to disk (tests in a temporary folder); the rename that
  // makes each save atomic stays.
  explicit TStateStore(std::filesystem::path path, bool syncToDisk = true)
      : FPath(std::move(path)), FSyncToDisk(syncToDisk) {}

  const std::filesystem::path& Path() const { return FPath; }
  // False when there is no state file yet (`state` is left alone).
  bool Load(TRegisterState& state) const;
  // False when the file could not be written; `Error` then tells why.
  bool Save(const TRegisterState& state);
  const std::string& Error() const { return FError; }

 private:
  std::filesystem::path FPath;
  bool FSyncToDisk;
  std::string FError;
};

// The state as JSON text and back (throws Exception for text that is not a register state).
std::string StateToJson(const TRegisterState& state);
TRegisterState StateFromJson(const std::string& text);

}  // namespace korund
