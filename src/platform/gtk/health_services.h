#pragma once

// The health services on Linux (platform/health_services.h): the
// distribution from os-release, WebKitGTK's version, the display's scale, and
// the crash reports of crash_reports.h.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/health_services.h"

namespace kavo::gtk {

// ID and VERSION_ID of an os-release file (quotes and escapes removed);
// empty where missing.
struct OsRelease {
    std::string id;
    std::string versionId;
};
OsRelease ParseOsRelease(std::string_view text);

class GtkHealthServices : public IHealthServices {
public:
    SystemFacts Facts() override;
    std::vector<std::string> CrashReportsAtStart() override { return m_reportsAtStart; }

    // Lists and prunes the reports of `package`, then installs the handler.
    void KeepCrashReports(std::string_view package, std::string_view version);

private:
    std::vector<std::string> m_reportsAtStart;
};

}  // namespace kavo::gtk
