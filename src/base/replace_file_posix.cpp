// Replacing a file in one step on POSIX: rename(2) over the old name is atomic.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files.hpp"

namespace velnor {

Expected<void> replace_file(const std::filesystem::path& path, std::string_view contents) {
  std::string tmp = path.string() + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return fail(std::strerror(errno));
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const int write_errno = errno;
  // fsync before the rename, or a crash could leave the new name on empty contents.
  const bool written = done == contents.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = written ? errno : (write_errno ? write_errno : EIO);
    ::unlink(tmp.c_str());
    return fail(std::strerror(err));
  }
  return {};
}

}  // namespace velnor
