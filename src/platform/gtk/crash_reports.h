#pragma once

// Crash reports on Linux: a handler of the fatal signals (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT) writes a short text file, the signal, the
// faulting address, the program's version, the time and a backtrace, into
// the crashes folder, then lets the signal end the process with its default
// action, as it would have without the handler (a core dump where the system
// makes one). Nothing sends the file anywhere: it is what a player gives
// support when asked.
//
// The handler runs in a process that is already broken, so it does only
// what is safe there: no allocation, no locks, no stdio. Its folder and text
// are prepared when it is installed; it formats numbers itself and calls
// open, write and close. The backtrace comes from glibc's backtrace(),
// called once when the handler is installed so that its unwinder is loaded
// before any crash. When the folder cannot take the file (a full disk, no
// folder), or a second fault hits the handler, the process still ends by
// its signal.

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::gtk {

// $XDG_STATE_HOME/<package>/crashes (default ~/.local/state/<package>/crashes);
// empty when neither is known.
std::string CrashFolder(std::string_view package);

// The report files in `folder`, oldest first (their names start with the
// time): "crash-<seconds since 1970, 12 digits>-<process id>.txt".
std::vector<std::string> ListCrashReports(const std::string& folder);

// Removes the oldest reports of `reports` (as listed) beyond the newest `keep`.
void PruneCrashReports(const std::string& folder, const std::vector<std::string>& reports, size_t keep);

// Creates `folder` (only the user may read it) and installs the handler
// for this process. False when the folder cannot be made; the handler is
// installed all the same and then only re-raises.
bool InstallCrashHandler(const std::string& folder, std::string_view version);

// The report's first lines, formatted without allocation (the handler's
// own code): at most `capacity` bytes in `out`, the count returned. A fault
// names its address; a signal another process sent names that process.
size_t FormatCrashHeader(char* out, size_t capacity, int signal, const siginfo_t* info,
                         std::string_view version, int64_t unixTime);

}  // namespace kavo::gtk
