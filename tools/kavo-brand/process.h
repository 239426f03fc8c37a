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

// A folder of its own under the system's temporary folder ($TMPDIR or
// /tmp), removed with everything in it when this goes.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool Ok() const { return !m_path.empty(); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// An operator's folder argument as an absolute path without a trailing
// separator, so that its parent is the folder it is in.
std::filesystem::path FolderPath(const std::string& argument);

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

// The whole of a file the tools read or wrote; false when it cannot be read.
bool ReadFileBytes(const std::filesystem::path& path, std::string& out);
// Writes `bytes` into `path` (replaced when there); false when it cannot.
bool WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace kavo::brand
