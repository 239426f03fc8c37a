/*
 * Checks that each engine data folder can be created and can take a write. WriteProbe makes the
 * folder, writes 64 KiB of zeros to a unique scratch file, syncs it and removes it.
 * DataFolderProblem runs that probe on every folder and joins the failures, followed by the first
 * error's text.
 */
#include "platform/gtk/data_folder.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavo::gtk {

namespace {

// A journal of a few pages: what a cookie store needs to take one change.
constexpr size_t kProbeBytes = 64 * 1024;

// errno of the first step that fails, or 0.
int WriteProbe(const std::string& folder) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return errno;
    std::string path = folder + "/.kavo-write-check-XXXXXX";
    int fd = g_mkstemp(&path[0]);
    if (fd < 0) return errno;
    static const char zeros[kProbeBytes] = {};
    int error = 0;
    size_t written = 0;
    while (written < kProbeBytes && !error) {
        ssize_t n = write(fd, zeros + written, kProbeBytes - written);
        if (n > 0)
            written += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            error = errno;
    }
    // An EINVAL from fsync, a file system that cannot sync, is not counted as a failure.
    if (!error && fsync(fd) != 0 && errno != EINVAL) error = errno;
    close(fd);
    g_unlink(path.c_str());
    return error;
}

}  // namespace

std::string DataFolderProblem(const std::vector<std::string>& folders) {
    std::string failed;
    int error = 0;
    for (const std::string& folder : folders) {
        int e = WriteProbe(folder);
        if (!e) continue;
        failed += (failed.empty() ? "" : ", ") + folder;
        // Only the first failure's errno is reported, e.g. "a, b (No space left on device)".
        error = error ? error : e;
    }
    if (failed.empty()) return std::string();
    return failed + " (" + std::strerror(error) + ")";
}

}  // namespace kavo::gtk
