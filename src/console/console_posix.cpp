// Writing a console line on POSIX: a write to a pipe nobody reads any more raises SIGPIPE, which
// must not end the program.
#include "console/console.hpp"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>

namespace velnor::console {

void write_line(std::FILE* stream, std::string_view text) {
  // One write call per line, so lines from different threads never interleave.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');

  // With nobody left reading a redirected stream, a write raises SIGPIPE, which would end the
  // program. It is held back for this thread during the write, and one that the write raised is
  // taken off again.
  sigset_t pipe_only, old_mask, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigemptyset(&pending);
  const bool masked = pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask) == 0;
  const bool was_pending = masked && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;

  const int saved_errno = errno;
  (void)std::fwrite(line.data(), 1, line.size(), stream);
  (void)std::fflush(stream);
  const bool failed = std::ferror(stream) != 0;
  if (failed) std::clearerr(stream);

  if (masked) {
    if (failed && !was_pending) {
      const timespec no_wait{0, 0};
      while (sigtimedwait(&pipe_only, nullptr, &no_wait) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  }
  errno = saved_errno;
}

void info(std::string_view text) { write_line(stdout, std::string("[Velnor] ").append(text)); }

void warn(std::string_view text) { write_line(stderr, std::string("[Velnor] ").append(text)); }

// The line alone: a terminal shows it, and a desktop session keeps it in its journal.
void report_fatal(std::string_view line, std::string_view) { write_line(stderr, line); }

}  // namespace velnor::console
