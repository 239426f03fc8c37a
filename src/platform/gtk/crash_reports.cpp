/*
 * Installs a handler for five fatal signals. The handler writes a report file named by time and
 * process id, then restores the default action and raises the signal again. InstallCrashHandler
 * copies the folder and a filtered version string into static buffers, loads the unwinder and sets
 * an alternate stack. OnFatalSignal reads only those globals: WriteReport builds the file name by
 * hand and FormatCrashHeader writes the header through the fixed-buffer Text writer. CrashFolder
 * picks the folder, and ListCrashReports with PruneCrashReports keep the newest reports by sorting
 * names whose fixed-width time makes byte order follow age.
 */
#include "platform/gtk/crash_reports.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <glib.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kavo::gtk {

namespace {

// InstallCrashHandler installs exactly this set; SignalName prints any signal it has no case for
// as plain "signal".
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr char kPrefix[] = "crash-";
constexpr char kSuffix[] = ".txt";
// Seconds are zero-padded to this width so that names sort by time as strings; ListCrashReports
// accepts only this width.
constexpr size_t kTimeDigits = 12;
constexpr int kMaxFrames = 64;

// Everything the handler reads, prepared when it is installed.
char g_folder[4096];
size_t g_folderLength = 0;
// Holds only printable, non-space ASCII of the version, cut at 64 bytes.
char g_version[64];
size_t g_versionLength = 0;
// Set by the first run of the handler; volatile sig_atomic_t, so a nested signal sees the write.
volatile sig_atomic_t g_handling = 0;
// A stack overflow leaves no stack to run the handler on: it has its own.
alignas(16) char g_handlerStack[64 * 1024];

// An append-only text in a fixed buffer; what does not fit is dropped.
struct Text {
    char* out;
    // The bytes the buffer may take; WriteReport passes one less than its buffer to leave room for
    // the null.
    size_t capacity;
    size_t size = 0;

    void Put(char c) {
        if (size < capacity) out[size++] = c;
    }
    void Put(std::string_view s) {
        for (char c : s) Put(c);
    }
    // Writes n in base ten, zero-padded to minDigits: n = 42 with minDigits = 4 gives "0042", and
    // n = 0 still writes "0". The callers here pass at most 12.
    void Decimal(uint64_t n, size_t minDigits = 1) {
        char digits[24];
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0 || count < minDigits);
        while (count > 0) Put(digits[--count]);
    }
    // Writes "0x" and every nibble from the highest, so on a 64-bit build 0x1234 prints as
    // 0x0000000000001234.
    void Hex(uintptr_t n) {
        Put("0x");
        for (int shift = static_cast<int>(sizeof n * 8) - 4; shift >= 0; shift -= 4)
            Put("0123456789abcdef"[(n >> shift) & 15]);
    }
};

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

// Loops because write may take only part of the data; it stops on an error or a zero return, with
// no retry on EINTR.
void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return;  // a full disk: the report stays short
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Gives up when no folder was made or the file cannot be created. O_EXCL and O_NOFOLLOW refuse an
// existing file or link at the path, so a second report in the same second from the same pid is
// not written.
void WriteReport(int signal, const siginfo_t* info) {
    if (g_folderLength == 0) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char path[sizeof g_folder + 64];
    // For folder /s, time 5 and pid 42 the path is /s/crash-000000000005-42.txt.
    Text name{path, sizeof path - 1};
    name.Put(std::string_view(g_folder, g_folderLength));
    name.Put('/');
    name.Put(kPrefix);
    name.Decimal(static_cast<uint64_t>(now.tv_sec), kTimeDigits);
    name.Put('-');
    name.Decimal(static_cast<uint64_t>(::getpid()));
    name.Put(kSuffix);
    path[name.size] = '\0';
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    char header[512];
    const size_t size =
        FormatCrashHeader(header, sizeof header, signal, info, std::string_view(g_version, g_versionLength),
                          now.tv_sec);
    WriteAll(fd, header, size);
    void* frames[kMaxFrames];
    // backtrace_symbols_fd writes straight to the descriptor, without the allocation that
    // backtrace_symbols makes.
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

void OnFatalSignal(int signal, siginfo_t* info, void*) {
    // Only the first fatal signal writes; any other arriving meanwhile (from
    // another thread, or a fault in the writing itself) ends the process.
    if (!g_handling) {
        g_handling = 1;
        // Kept because open, write and close may change errno for the interrupted code.
        const int savedErrno = errno;
        WriteReport(signal, info);
        errno = savedErrno;
    }
    // The default action again, whoever called this handler (the web engine
    // installs its own and hands on the faults that are not its own), and
    // the signal unblocked: raised, it ends the process as it would have.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    // A handler chained from another installer may run with the signal blocked, and raise on a
    // blocked signal would only leave it pending.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}

}  // namespace

// Each field after the first starts on a new line. When the buffer fills, the rest is dropped and
// the count returned equals capacity. A null info prints address zero.
size_t FormatCrashHeader(char* out, size_t capacity, int signal, const siginfo_t* info,
                         std::string_view version, int64_t unixTime) {
    Text text{out, capacity};
    text.Put("signal: ");
    text.Decimal(static_cast<uint64_t>(signal));
    text.Put(' ');
    text.Put(SignalName(signal));
    // si_code <= 0: kill(), raise(), abort(); no fault, no address.
    if (info && info->si_code <= 0) {
        text.Put("\nsent by process: ");
        text.Decimal(static_cast<uint64_t>(info->si_pid));
    } else {
        text.Put("\naddress: ");
        text.Hex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
    }
    text.Put("\nversion: ");
    text.Put(version.empty() ? std::string_view("unknown") : version);
    text.Put("\ntime: ");
    // A negative time prints as 0.
    text.Decimal(static_cast<uint64_t>(unixTime < 0 ? 0 : unixTime));
    text.Put("\nbacktrace:\n");
    return text.size;
}

// With HOME=/home/p, no XDG_STATE_HOME and package "kavo", the result is
// /home/p/.local/state/kavo/crashes.
std::string CrashFolder(std::string_view package) {
    if (package.empty()) return {};
    // XDG: a relative value is invalid and is ignored.
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return {};
        base = std::string(home) + "/.local/state";
    }
    return base + "/" + std::string(package) + "/crashes";
}

std::vector<std::string> ListCrashReports(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    // Lengths without the terminating nulls of the char arrays.
    const size_t prefix = sizeof kPrefix - 1, suffix = sizeof kSuffix - 1;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // The shortest accepted name is the prefix, 12 time digits, '-', one pid digit and the
        // suffix.
        if (name.size() < prefix + kTimeDigits + 2 + suffix || name.substr(0, prefix) != kPrefix ||
            name.substr(name.size() - suffix) != kSuffix || name[prefix + kTimeDigits] != '-')
            continue;
        const std::string_view time = name.substr(prefix, kTimeDigits);
        const std::string_view pid = name.substr(prefix + kTimeDigits + 1,
                                                 name.size() - prefix - kTimeDigits - 1 - suffix);
        const auto digits = [](std::string_view s) {
            return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (digits(time) && digits(pid)) names.emplace_back(name);
    }
    ::closedir(dir);
    // Byte order equals age order because the time has a fixed width; reports from the same second
    // fall in the text order of their pid.
    std::sort(names.begin(), names.end());
    return names;
}

void PruneCrashReports(const std::string& folder, const std::vector<std::string>& reports, size_t keep) {
    // Unlinks the first reports.size() - keep names, the oldest when the list comes from
    // ListCrashReports. Written as i + keep, the test cannot wrap, so a keep above the count
    // removes nothing. Unlink errors are ignored.
    for (size_t i = 0; i + keep < reports.size(); ++i) ::unlink((folder + "/" + reports[i]).c_str());
}

bool InstallCrashHandler(const std::string& folder, std::string_view version) {
    // The folder has to fit g_folder with no room for a null, because it is kept together with its
    // length.
    const bool made = !folder.empty() && folder.size() < sizeof g_folder &&
                      g_mkdir_with_parents(folder.c_str(), 0700) == 0;
    g_folderLength = made ? folder.size() : 0;
    if (made) std::memcpy(g_folder, folder.data(), folder.size());
    g_versionLength = 0;
    for (char c : version)
        if (c > ' ' && c < 127 && g_versionLength < sizeof g_version) g_version[g_versionLength++] = c;
    // The unwinder is loaded now (libgcc_s, on first use), not in the handler.
    void* frames[2];
    ::backtrace(frames, 2);

    stack_t stack{};
    stack.ss_sp = g_handlerStack;
    stack.ss_size = sizeof g_handlerStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // SA_RESETHAND restores the default action on entry and SA_NODEFER leaves the signal
    // unblocked, so the same signal during the report ends the process instead of running the
    // handler again.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
    return made;
}

}  // namespace kavo::gtk
