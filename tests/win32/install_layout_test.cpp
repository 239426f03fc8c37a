// The per-user install's choice of the version to run, its launch state and
// how a program finds its place in the layout.

#include <string>
#include <vector>

#include "platform/win32/install_layout.h"
#include "test_support.h"
#include "tiny_test.h"

namespace kavo::wintest {

using win32::ChooseVersion;
using win32::InstallPlace;
using win32::LaunchState;
using win32::VersionNumber;

// Version names are one to four dot-separated decimal parts, each at most 65535, with no sign,
// spaces or empty parts. Leading zeros are allowed, as "01.2" shows. Anything else is rejected,
// path-like names included.
KT_TEST(VersionFolderNamesParseAndCompareAsNumbers) {
    const char* good[] = {"1", "1.0", "1.0.1", "65535.0.0.1", "01.2"};
    for (const char* text : good) {
        KT_SCOPE(text);
        VersionNumber v;
        KT_CHECK(VersionNumber::Parse(text, v));
    }
    const char* bad[] = {"", ".", "1.", ".1", "1..2", "1.2.3.4.5", "65536", "1.a", "-1", "1 .2", "123456", "..\\x"};
    for (const char* text : bad) {
        KT_SCOPE(text);
        VersionNumber v;
        KT_CHECK(!VersionNumber::Parse(text, v));
    }
    // Parts compare as numbers, so 9 < 10 in the last part. A missing trailing part counts as
    // zero, which makes 1.0.10 equal 1.0.10.0.
    VersionNumber a, b, c;
    KT_REQUIRE(VersionNumber::Parse("1.0.9", a) && VersionNumber::Parse("1.0.10", b) && VersionNumber::Parse("1.0.10.0", c));
    KT_CHECK(a < b);
    KT_CHECK(!(b < a));
    KT_CHECK(b == c);
}

KT_TEST(TheLaunchStateReadsBackWhatItWrites) {
    // Both \r\n and \n end a line. Lines that do not parse are dropped: a bad version, a
    // non-numeric count, an unknown word, an empty line, or a word without its version. A yield
    // line needs two versions and is kept only when the first is higher than the second.
    LaunchState state = LaunchState::Parse(
        "good 1.0.0\r\ntries 1.0.1 1\naside 1.0.2\nentry 1.0.0\n"
        "good ../x\ntries 1.0.3 many\nbogus 1.0.4\n\naside\nyield 1.0.5 1.0.4\nyield 1.0.4 1.0.5\nyield 1.0.6\n");
    KT_CHECK(state.IsGood("1.0.0"));
    KT_CHECK_EQ(state.Tries("1.0.1"), 1);
    KT_CHECK(state.IsAside("1.0.2"));
    KT_CHECK_EQ(state.entry, std::string("1.0.0"));
    // A dropped tries line leaves a count of zero.
    KT_CHECK_EQ(state.Tries("1.0.3"), 0);
    // Serialize writes the groups in a fixed order (good, tries, aside, yield, entry), each line
    // ending in \n, whatever the input order.
    KT_CHECK_EQ(state.Serialize(),
                std::string("good 1.0.0\ntries 1.0.1 1\naside 1.0.2\nyield 1.0.5 1.0.4\nentry 1.0.0\n"));
    // Parsing the serialized form gives back the same text.
    KT_CHECK_EQ(LaunchState::Parse(state.Serialize()).Serialize(), state.Serialize());
}

// Each row gives the installed folders, the stored state and whether the client already runs, then
// the version chosen and the state written back. A start counts a try for a version not yet good,
// unless the client already runs. A version already at two tries is set aside and the next lower
// one chosen. An empty choice means the entry program runs itself.
KT_TEST(AStartRunsTheHighestVersionThatMayRun) {
    struct Row {
        const char* what;
        std::vector<std::string> installed;
        const char* state;
        bool running;
        const char* chosen;
        const char* stateAfter;
    } rows[] = {
        {"a first start counts", {"1.0.0"}, "", false, "1.0.0", "tries 1.0.0 1\n"},
        {"a good version runs uncounted", {"1.0.0"}, "good 1.0.0\n", false, "1.0.0", "good 1.0.0\n"},
        {"a new version is tried before the good one", {"1.0.0", "1.0.1"}, "good 1.0.0\n", false, "1.0.1",
         "good 1.0.0\ntries 1.0.1 1\n"},
        {"its second start counts too", {"1.0.1", "1.0.0"}, "good 1.0.0\ntries 1.0.1 1\n", false, "1.0.1",
         "good 1.0.0\ntries 1.0.1 2\n"},
        {"after two failed starts it is set aside", {"1.0.0", "1.0.1"}, "good 1.0.0\ntries 1.0.1 2\n", false,
         "1.0.0", "good 1.0.0\naside 1.0.1\n"},
        {"a start while the client runs does not count", {"1.0.0", "1.0.1"}, "good 1.0.0\ntries 1.0.1 1\n", true,
         "1.0.1", "good 1.0.0\ntries 1.0.1 1\n"},
        {"a version set aside never runs again", {"1.0.0", "1.0.1"}, "good 1.0.0\naside 1.0.1\n", false, "1.0.0",
         "good 1.0.0\naside 1.0.1\n"},
        {"a higher one than the one set aside is tried", {"1.0.0", "1.0.2"}, "good 1.0.0\naside 1.0.1\n", false,
         "1.0.2", "good 1.0.0\ntries 1.0.2 1\naside 1.0.1\n"},
        {"versions compare as numbers", {"1.0.9", "1.0.10"}, "good 1.0.9\ngood 1.0.10\n", false, "1.0.10",
         "good 1.0.9\ngood 1.0.10\n"},
        {"two failing versions fall through to the good one", {"1.0.0", "1.0.1", "1.0.2"},
         "good 1.0.0\ntries 1.0.1 2\ntries 1.0.2 2\n", false, "1.0.0", "good 1.0.0\naside 1.0.2\naside 1.0.1\n"},
        {"nothing to run: the entry program runs itself", {"1.0.1"}, "aside 1.0.1\n", false, "", "aside 1.0.1\n"},
        {"no version folder", {}, "", false, "", ""},
        {"a pulled version yields once the lower one is installed", {"1.0.0", "1.0.1"},
         "good 1.0.1\nyield 1.0.1 1.0.0\nentry 1.0.1\n", false, "1.0.0", "tries 1.0.0 1\naside 1.0.1\nentry 1.0.1\n"},
        {"and runs on while it is not", {"1.0.1"}, "good 1.0.1\nyield 1.0.1 1.0.0\n", false, "1.0.1",
         "good 1.0.1\nyield 1.0.1 1.0.0\n"},
    };
    for (const Row& row : rows) {
        KT_SCOPE(row.what);
        LaunchState state = LaunchState::Parse(row.state);
        // ChooseVersion updates state in place, and its serialized form is compared with
        // stateAfter. In "two failing versions", 1.0.2 and then 1.0.1 are set aside, so the aside
        // lines come out highest first and good 1.0.0 runs uncounted. In "a pulled version", 1.0.1
        // is set aside and loses its good and yield lines, and 1.0.0 gets its first try.
        const win32::LaunchChoice choice = ChooseVersion(row.installed, state, row.running);
        KT_CHECK_EQ(choice.version, std::string(row.chosen));
        KT_CHECK_EQ(state.Serialize(), std::string(row.stateAfter));
    }
}

namespace {

// Creates an empty file at path, or truncates an existing one.
void Touch(const std::wstring& path) {
    HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ::CloseHandle(f);
}

}  // namespace

KT_TEST(AProgramFindsItsPlaceInTheLayout) {
    // A root with a space and CJK characters sends the paths through the wide-string conversions.
    const std::wstring root = ScratchFolder(L"kavo-layout") + L"雾港 棋局";
    ::CreateDirectoryW(root.c_str(), nullptr);
    ::CreateDirectoryW((root + L"\\versions").c_str(), nullptr);
    ::CreateDirectoryW((root + L"\\versions\\1.0.1").c_str(), nullptr);
    ::CreateDirectoryW((root + L"\\versions\\beta").c_str(), nullptr);
    Touch(root + L"\\app.exe");
    Touch(root + L"\\versions\\1.0.1\\app.exe");
    Touch(root + L"\\versions\\beta\\app.exe");

    // The entry program is app.exe directly under the root. Its place gives the root and the path
    // of any version's program.
    const InstallPlace entry = win32::PlaceOf(win32::FromWide((root + L"\\app.exe").c_str()));
    KT_CHECK(entry.role == InstallPlace::Role::kEntry);
    KT_CHECK(entry.root == win32::FromWide(root.c_str()));
    KT_CHECK(entry.VersionProgram("1.0.1") == win32::FromWide((root + L"\\versions\\1.0.1\\app.exe").c_str()));

    // A program in versions\<version> with the entry's file name is a version program that knows
    // its version and the entry's path.
    const InstallPlace version = win32::PlaceOf(win32::FromWide((root + L"\\versions\\1.0.1\\app.exe").c_str()));
    KT_CHECK(version.role == InstallPlace::Role::kVersion);
    KT_CHECK_EQ(version.version, std::string("1.0.1"));
    KT_CHECK(version.Entry() == win32::FromWide((root + L"\\app.exe").c_str()));

    // A folder that is no version, a program the entry does not name, and a
    // program anywhere else are outside the layout: they run as themselves.
    KT_CHECK(win32::PlaceOf(win32::FromWide((root + L"\\versions\\beta\\app.exe").c_str())).role ==
             InstallPlace::Role::kOutside);
    KT_CHECK(win32::PlaceOf(win32::FromWide((root + L"\\versions\\1.0.1\\other.exe").c_str())).role ==
             InstallPlace::Role::kOutside);
    KT_CHECK(win32::PlaceOf(win32::FromWide((root + L"\\versions\\1.0.1").c_str())).role ==
             InstallPlace::Role::kOutside);
    // The test executable lies outside any layout, so its launch path is its own path.
    KT_CHECK(win32::PlaceOf(TestPlatform().GetExecutablePath()).role == InstallPlace::Role::kOutside);
    KT_CHECK(TestPlatform().GetLaunchPath() == TestPlatform().GetExecutablePath());
}

}  // namespace kavo::wintest
