#pragma once

// Running the archive's tools (makensis, dpkg-deb, osslsigncode, gpg,
// apt-ftparchive...) as child processes: the argument list goes straight to
// the program, never through a shell, so no file name, address or text of a
// brand can change what is run.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kavo::brand {

// The program's path from PATH, or empty when it is not there.
std::string FindProgram(const std::string& name);

struct RunOptions {
    std::filesystem::path dir;  // the working folder; the output file is made there too
    // Variables added to the child's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // Where the standard output goes; empty: with the errors into `output`.
    std::filesystem::path standardOutput;
};

// Runs `argv` and waits for it; its messages end up in `output`. The exit
// code, or -1 when it could not run or was killed.
int RunProgram(const std::vector<std::string>& argv, const RunOptions& options, std::string& output);
int RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& dir, std::string& output);

}  // namespace kavo::brand
