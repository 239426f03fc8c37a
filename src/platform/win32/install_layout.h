#pragma once

// The per-user install of the Windows client, laid out so that a new version
// can be put beside the running one and a version that fails to start can be
// set aside without administrator rights:
//
//   <root>\<name>.exe                       the entry program: the shortcuts and
//                                           the start-up value start it
//   <root>\uninstall.exe
//   <root>\versions\<version>\<name>.exe    each installed version
//   <root>\versions\launch-state            this user's record of them (below)
//
// <root> is %LOCALAPPDATA%\Programs\<name> unless the player chose another
// folder. The installer writes a version folder; it writes the entry program
// only when there is no launch state yet (a first install). From then on the
// entry program is replaced only by a version that has shown its login page
// on this machine, so a version that cannot even start never becomes what the
// shortcuts run.
//
// A start through the entry program reads the launch state and hands over to
// the highest installed version that is not set aside:
//   - a version that has shown its login page ("good") runs;
//   - any other counts the start first ("tries"), unless a version of this
//     install is running already (the start then only ends at the
//     one-instance notice); a version with two counted starts that never
//     showed its login page (it crashed, exited or was killed first) is set
//     aside ("aside") and the next version down is tried instead. A version
//     set aside is never run nor installed again; only a higher one is.
// When a version shows its login page it becomes "good", the versions below
// it and those set aside are removed, and it copies itself over the entry
// program. With no version folder to run, the entry program runs as the
// client itself; so does a program outside this layout (a build, a copy).
//
// A version that the operator pulled is replaced by a lower one: the setup
// of the lower version is run by the pulled one, which notes first that it
// yields to it ("yield"). Once the lower version is installed, a start sets
// the pulled one aside and runs the lower one; until then (its setup did
// not run), the pulled one still runs and fetches it again.
//
// The launch state is a few lines of text, rewritten whole and renamed into
// place under a named mutex of the install:
//   good 1.0.1
//   tries 1.0.2 1
//   aside 1.0.3
//   yield 1.0.4 1.0.1
//   entry 1.0.1

#include <string>
#include <vector>

#include "skin/wstring.h"

namespace kavo::win32 {

// A version folder's name: one to four numbers of 0..65535.
struct VersionNumber {
    unsigned parts[4] = {0, 0, 0, 0};
    std::string text;
    static bool Parse(const std::string& text, VersionNumber& out);
    friend bool operator<(const VersionNumber& a, const VersionNumber& b);
    friend bool operator==(const VersionNumber& a, const VersionNumber& b);
};

struct LaunchState {
    std::vector<std::string> good;
    std::vector<std::pair<std::string, int>> tries;
    std::vector<std::string> aside;
    std::vector<std::pair<std::string, std::string>> yields;  // (pulled version, the one it yields to)
    std::string entry;  // the version the entry program is a copy of

    static LaunchState Parse(const std::string& text);
    std::string Serialize() const;
    bool IsGood(const std::string& v) const;
    bool IsAside(const std::string& v) const;
    int Tries(const std::string& v) const;
    void SetTries(const std::string& v, int count);
};

// What a start through the entry program does.
struct LaunchChoice {
    std::string version;                // the version folder to run; empty: run the entry itself
    std::vector<std::string> setAside;  // versions set aside by this start
};

// The decision, on the installed version folders' names (any order) and the
// state, which it updates. `alreadyRunning`: a version of this install runs.
LaunchChoice ChooseVersion(const std::vector<std::string>& installed, LaunchState& state, bool alreadyRunning);

// Where this program sits in the layout.
struct InstallPlace {
    enum class Role { kOutside, kEntry, kVersion } role = Role::kOutside;
    WString root;        // <root>, without a trailing backslash
    WString exeName;     // <name>.exe
    std::string version; // the version folder this program runs from (kVersion)

    WString Entry() const { return root + WString(u"\\") + exeName; }
    WString Versions() const { return root + WString(u"\\versions"); }
    WString VersionProgram(const std::string& v) const;
};

// The place of the program at `exePath`.
InstallPlace PlaceOf(const WString& exePath);
InstallPlace PlaceOfThisProgram();

// Called first thing by the entry program's process: when this program is
// an install's entry program with a version to run, starts that version and
// returns true (the process then ends). A version run this way marks itself
// running for the rest of the process. A version whose folder or program
// another user could have written is never started: one line on standard
// error says why, and the next version down is tried; when that leaves
// none, the player is told to reinstall and this returns true too.
bool HandOverToInstalledVersion();

// The installer's request `--user-only-install FOLDER` (its only arguments):
// makes FOLDER and everything already in it the user's alone
// (user_only_folder.h) before the installer writes into it. True when the
// command line is that request; `code` is then the process's exit code
// (0 done, 1 not done).
bool RunInstallerRequest(int& code);

// Before a setup of `version` runs into this install: when it is below
// this version (offered in place of this one, which was pulled), this one
// yields to it (see above).
void YieldToLowerVersion(const std::string& version);

// Before this version hands over to the entry program itself (after an
// update applied at start): its start is no longer one in progress.
void ReleaseRunningMark();

// The running version has shown its login page: see above. Nothing outside
// the layout. `uninstallKey` (HKCU, may be empty) gets the version as its
// DisplayVersion, so the system's list of programs names what runs.
void ConfirmVersionStarted(const std::wstring& uninstallKey);

// The versions the install set aside, for the update check.
std::vector<std::string> SetAsideVersions();

}  // namespace kavo::win32
