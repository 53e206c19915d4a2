// The program's console lines: one line per call, flushed at once, so that a reader of a
// redirected stream sees each event when it happens. A failure to write is of no consequence.
#pragma once
#include <cstdio>
#include <string_view>

namespace velnor::console {

// The one way the program writes a line: `text` whole, with its line end, in one write.
void write_line(std::FILE* stream, std::string_view text);

// The program's own lines, with their prefix: what happens, on standard output ...
void info(std::string_view text);
// ... and what went wrong without stopping the program, on standard error.
void warn(std::string_view text);

// The message of an error that ends the program: `line` as it stands on standard error (the log,
// in English), and on Windows, where a GUI program has no console to show it, in a message box
// too (owned by the calling thread's window, if it has one), returning once the user has closed
// it. The box says `said`, the same in the user's language, where the caller has it; else `line`.
void report_fatal(std::string_view line, std::string_view said = {});

}  // namespace velnor::console
