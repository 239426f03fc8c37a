#pragma once

// Crash reports on Windows: an unhandled exception writes a minidump (the
// system's dbghelp, MiniDumpWriteDump, with the exception's record and a
// comment naming the version; the time is in its name) into
// %LOCALAPPDATA%\<package>\crashes\, then the process ends with the
// exception's code, as it did before without a report or a message.
// Nothing sends the dump anywhere: it is what a player gives support when
// asked. A dump that cannot be written (a full disk, no folder) changes
// nothing about how the process ends.

#include <string>
#include <string_view>
#include <vector>

#include "platform/health_services.h"
#include "skin/wstring.h"

namespace kavo::win32 {

// The report files in `folder`, oldest first: "crash-<seconds since 1970,
// 12 digits>-<process id>.dmp".
std::vector<std::string> ListCrashReports(const WString& folder);
void PruneCrashReports(const WString& folder, const std::vector<std::string>& reports, size_t keep);

// Creates `folder` and installs the filter (dbghelp is loaded now, not in a
// broken process). The filter is installed even when the folder cannot be
// made; it then only ends the process.
void InstallCrashFilter(const WString& folder, std::string_view version);

class Win32HealthServices : public IHealthServices {
public:
    SystemFacts Facts() override;
    std::vector<std::string> CrashReportsAtStart() override { return m_reportsAtStart; }

    // `dataFolder`: the client's %LOCALAPPDATA%\<package>.
    void KeepCrashReports(const WString& dataFolder, std::string_view version);

private:
    std::vector<std::string> m_reportsAtStart;
};

}  // namespace kavo::win32
