#include "emulator/tape_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korund {

bool TTapeWriter::Append(const std::vector<std::string>& lines) {
  if (lines.empty()) return true;
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // One write per command keeps a document's lines together even when two readers follow
  // the file; O_NOFOLLOW keeps a planted symlink from redirecting the tape.
  const int fd =
      ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    FError = "Не удалось открыть файл ленты " + FPath.string() + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FError = "Не удалось записать ленту " + FPath.string() + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return true;
}

}  // namespace korund
