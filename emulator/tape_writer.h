// The virtual register's paper tape: every printed line appended, as UTF-8 text, to a file a
// person can read.
//
// Never throws; a line that cannot be written is reported by `Append`'s result and `Error`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korund {

class TTapeWriter {
 public:
  explicit TTapeWriter(std::filesystem::path path) : FPath(std::move(path)) {}

  const std::filesystem::path& Path() const { return FPath; }
  bool Append(const std::vector<std::string>& lines);
  const std::string& Error() const { return FError; }

 private:
  std::filesystem::path FPath;
  std::string FError;
};

}  // namespace korund
