#pragma once

// Desktop entries (freedesktop.org .desktop files): the platform's form of a
// shortcut on the desktop and of a program started with the session.

#include <string>

namespace kavo::gtk {

// The file a Windows-style link path becomes: the ".lnk" suffix turns into
// ".desktop" and runs of '/' collapse to one.
std::string DesktopEntryPath(const std::string& linkPath);

// One Exec argument, quoted so that spaces, quotes, dollars, backticks,
// backslashes and percent signs in it stay literal.
std::string QuoteExecArgument(const std::string& argument);

// A string value escaped for a key=value line (backslash, line breaks, tabs).
std::string EscapeEntryValue(const std::string& value);

// A desktop entry that starts `executable` (one argument, no parameters).
std::string ApplicationEntry(const std::string& name, const std::string& executable);

// The program a start-with-the-system value names. The value is a command
// line as the Run key holds it: the program's path, in double quotes when it
// has spaces. The desktop entry quotes the path its own way, so the Run
// key's quotes come off here, once.
std::string ProgramOfCommandLine(const std::string& commandLine);

// The autostart entry for such a command line.
std::string StartupEntry(const std::string& name, const std::string& commandLine);

// True when `name` can serve as a file name inside one folder: not empty,
// no '/', not "." or "..", no control characters.
bool IsPlainFileName(const std::string& name);

}  // namespace kavo::gtk
