#pragma once

// What the client can tell about the machine it runs on, for a brand that
// reports its installs' health with each update check, and the crash reports
// the platform keeps on the player's machine. Facts only about the kind of
// system, never about who or where: no name, no address, no identifier.

#include <string>
#include <vector>

namespace kavo {

struct SystemFacts {
    std::string os;             // "windows", or the Linux distribution's os-release ID ("debian")
    std::string osVersion;      // the Windows version with its build ("10.0.19045"), os-release VERSION_ID ("12")
    std::string engine;         // the web engine: "webkitgtk", "mshtml"
    std::string engineVersion;  // its version ("2.50.1", "11.0.9600.19041")
    int scalePercent = 100;     // the primary display's scale
};

class IHealthServices {
public:
    virtual ~IHealthServices() = default;
    // GUI thread; the web engine is loaded by then.
    virtual SystemFacts Facts() = 0;
    // The crash reports found in the crashes folder when the platform began
    // keeping them (Platform::KeepCrashReports), before the oldest were
    // removed: file names, which sort oldest first.
    virtual std::vector<std::string> CrashReportsAtStart() = 0;
};

// Crash reports never exceed this many on disk: at start the oldest go so
// that this run's report, if it ends in one, still fits.
constexpr size_t kCrashReportsKept = 5;

}  // namespace kavo
