// The Linux crash reports: a child process installs the handler and dies of
// a fatal signal; it must still die of that signal, leaving one report that
// names the signal, the version and a backtrace, or, where the folder
// cannot take one, just die as it would have.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/gtk/crash_reports.h"
#include "platform/gtk/health_services.h"

namespace kavo::gtk {
namespace {

namespace fs = std::filesystem;

fs::path NewFolder(const std::string& name) {
    const fs::path folder = fs::path(::testing::TempDir()) / ("kavo_crash_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(folder);
    return folder;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

volatile int* g_nowhere = nullptr;

// A real fault at address 0. The undefined-behaviour sanitizer would stop
// the process itself before the fault: it is kept out of this one store.
__attribute__((no_sanitize("undefined"))) void WriteNowhere() {
    *g_nowhere = 1;
}

// The signal the child died of; 0 when it did not die of one.
int CrashChild(const fs::path& folder, void (*crash)(), bool fullDisk = false) {
    const pid_t pid = fork();
    if (pid == 0) {
        // No core files from the test's children.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (fullDisk) {
            // Every write past the first byte fails, as on a full disk.
            const rlimit oneByte{1, 1};
            ::signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &oneByte);
        }
        InstallCrashHandler(folder.string(), "1.2.3");
        crash();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(CrashReports, AFatalSignalLeavesAReportAndStillEndsTheProcess) {
    struct Case {
        const char* what;
        void (*crash)();
        int signal;
        bool fault;  // a fault at address 0, or a signal sent
    };
    const Case cases[] = {
        {"a null pointer written", WriteNowhere, SIGSEGV, true},
        {"abort()", [] { std::abort(); }, SIGABRT, false},
        {"kill -SEGV from outside", [] { kill(getpid(), SIGSEGV); }, SIGSEGV, false},
        {"a floating-point exception raised", [] { raise(SIGFPE); }, SIGFPE, false},
        {"SIGBUS", [] { raise(SIGBUS); }, SIGBUS, false},
    };
    for (const Case& c : cases) {
        const fs::path folder = NewFolder("signal");
        EXPECT_EQ(CrashChild(folder, c.crash), c.signal) << c.what;
        const std::vector<std::string> reports = ListCrashReports(folder.string());
        ASSERT_EQ(reports.size(), 1u) << c.what;
        const std::string text = Read(folder / reports[0]);
        EXPECT_EQ(text.rfind("signal: " + std::to_string(c.signal) + " SIG", 0), 0u) << c.what << ":\n" << text;
        EXPECT_NE(text.find("\nversion: 1.2.3\n"), std::string::npos) << text;
        // A fault names its address, a signal sent names its sender.
        EXPECT_NE(text.find(c.fault ? "\naddress: 0x0000000000000000\n" : "\nsent by process: "), std::string::npos)
            << text;
        // glibc's backtrace_symbols_fd: one "program(function+offset)[address]" line a frame.
        const std::string trace = text.substr(text.find("backtrace:\n") + 11);
        EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), 3) << text;
        EXPECT_NE(trace.find(")[0x"), std::string::npos) << text;
        struct stat info {};
        ASSERT_EQ(stat((folder / reports[0]).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        fs::remove_all(folder);
    }
}

TEST(CrashReports, AFolderThatCannotTakeAReportChangesNothingAboutTheEnd) {
    // A file where the folder should be: nothing can be made under it.
    const fs::path blocked = NewFolder("blocked");
    std::ofstream(blocked.string()) << "x";
    EXPECT_EQ(CrashChild(blocked / "crashes", WriteNowhere), SIGSEGV);
    fs::remove(blocked);
    // A full disk: the report stays cut short, the end is the same.
    const fs::path folder = NewFolder("full");
    EXPECT_EQ(CrashChild(folder, WriteNowhere, true), SIGSEGV);
    const std::vector<std::string> reports = ListCrashReports(folder.string());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(Read(folder / reports[0]), "s");
    fs::remove_all(folder);
}

// A handler installed later that hands on what is not its own, as the web
// engine's does: the process still ends by the signal, with one report.
struct sigaction g_chained;
void ChainingHandler(int signal, siginfo_t* info, void* context) {
    g_chained.sa_sigaction(signal, info, context);
}

TEST(CrashReports, AHandlerInstalledLaterThatHandsOnStillEndsTheProcess) {
    const fs::path folder = NewFolder("chained");
    EXPECT_EQ(CrashChild(folder,
                         [] {
                             struct sigaction chaining {};
                             chaining.sa_sigaction = ChainingHandler;
                             chaining.sa_flags = SA_SIGINFO;
                             sigaction(SIGSEGV, &chaining, &g_chained);
                             WriteNowhere();
                         }),
              SIGSEGV);
    EXPECT_EQ(ListCrashReports(folder.string()).size(), 1u);
    fs::remove_all(folder);
}

TEST(CrashReports, OnlyTheNewestAreKeptAndOnlyReportsCount) {
    const fs::path folder = NewFolder("prune");
    fs::create_directories(folder);
    for (const char* name : {"crash-001700000005-1.txt", "crash-001700000001-9.txt", "crash-001700000003-2.txt",
                             "crash-001700000004-7.txt", "crash-001700000002-3.txt", "crash-001700000006-1.txt",
                             "notes.txt", "crash-17-1.txt", "crash-00170000000x-1.txt"})
        std::ofstream((folder / name).string()) << "x";
    const std::vector<std::string> reports = ListCrashReports(folder.string());
    ASSERT_EQ(reports.size(), 6u);
    EXPECT_EQ(reports.front(), "crash-001700000001-9.txt");
    PruneCrashReports(folder.string(), reports, 4);
    EXPECT_EQ(ListCrashReports(folder.string()),
              (std::vector<std::string>{"crash-001700000003-2.txt", "crash-001700000004-7.txt",
                                        "crash-001700000005-1.txt", "crash-001700000006-1.txt"}));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    fs::remove_all(folder);
}

TEST(CrashReports, TheFolderFollowsXdgStateHome) {
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::string saved = state ? state : "";
    setenv("XDG_STATE_HOME", "/var/tmp/state", 1);
    EXPECT_EQ(CrashFolder("kavo-demo"), "/var/tmp/state/kavo-demo/crashes");
    // A relative value is no XDG value: the default under HOME.
    setenv("XDG_STATE_HOME", "relative", 1);
    EXPECT_EQ(CrashFolder("kavo-demo"), std::string(std::getenv("HOME")) + "/.local/state/kavo-demo/crashes");
    if (state) setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");
}

TEST(OsRelease, ReadsIdAndVersionIdAsTheShellWould) {
    struct Case {
        const char* text;
        const char* id;
        const char* version;
    };
    const Case cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n", "debian", "12"},
        {"ID='opensuse-tumbleweed'\r\nVERSION_ID=\"20241201\"\r\n", "opensuse-tumbleweed", "20241201"},
        {"ID=arch\nBUILD_ID=rolling\n", "arch", ""},
        {"# comment\nNAME=\"x\"\nID=\"a\\\"b\"\nVERSION_ID\n", "a\"b", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const OsRelease release = ParseOsRelease(c.text);
        EXPECT_EQ(release.id, c.id) << c.text;
        EXPECT_EQ(release.versionId, c.version) << c.text;
    }
}

}  // namespace
}  // namespace kavo::gtk
