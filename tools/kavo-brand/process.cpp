/*
 * Gives the brand tool a temporary folder that deletes itself, normalised folder paths, a PATH
 * lookup, a child-process runner and whole-file reads and writes on a POSIX system. RunProgram
 * forks, points the child's standard error at an unnamed temporary file, and sends its standard
 * output there too unless told otherwise. The parent reads that file back once the child has
 * ended.
 */
#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kavo::brand {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp rewrites the X's of pattern in place, so pattern then names the folder it made. On
    // failure m_path stays empty, Ok() is false and the destructor removes nothing.
    if (::mkdtemp(pattern.data())) m_path = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
}

fs::path FolderPath(const std::string& argument) {
    std::error_code ec;
    fs::path path = fs::absolute(fs::u8path(argument), ec).lexically_normal();
    while (path.has_parent_path() && path.filename().empty()) path = path.parent_path();
    return path;
}

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The <= bound also visits the empty entry after a trailing colon. An empty entry gives a bare
    // name, which access checks against the working folder.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

int RunProgram(const std::vector<std::string>& argv, const RunOptions& options, std::string& output) {
    output.clear();
    if (argv.empty()) return -1;
    // The messages go to a file that has no name (a pipe could fill while
    // nobody reads it), so nothing is left behind in any folder.
    const char* tmp = std::getenv("TMPDIR");
    std::string logName = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavo-brand-output.XXXXXX";
    const int log = ::mkstemp(logName.data());
    if (log < 0) return -1;
    ::unlink(logName.c_str());
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(log);
        return -1;
    }
    if (pid == 0) {
        // Any failure in the child ends it with 127, which the parent returns as an ordinary exit
        // code. A relative standardOutput is opened after chdir, so it lands in options.dir.
        if (::chdir(options.dir.c_str()) != 0) ::_exit(127);
        const int null = ::open("/dev/null", O_RDONLY);
        const int out = options.standardOutput.empty()
                            ? log
                            : ::open(options.standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || out < 0) ::_exit(127);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(log, 2);
        for (const auto& [name, value] : options.environment) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    char buffer[4096];
    ::lseek(log, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(log, buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
    ::close(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunProgram(const std::vector<std::string>& argv, const fs::path& dir, std::string& output) {
    RunOptions options;
    options.dir = dir;
    return RunProgram(argv, options, output);
}

bool ReadFileBytes(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteFileBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace kavo::brand
