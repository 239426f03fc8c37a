#pragma once

// Start-up's part of an install's health: every brand's client keeps crash
// reports on the player's machine (nothing sends them); a brand whose
// operator document has <healthReport value="on"/> also adds a health report
// to each update check (update/health_report.h). A brand without it sends
// what it always sent.

namespace kavo {

class Platform;
class XmlDocument;

namespace update {
class ProgramUpdate;
class UpdateClient;
}  // namespace update

// Whether the operator document opts into health reports.
bool ReadHealthReport(const XmlDocument& document);

// First thing at start: crash reports are kept under the brand's package,
// named after its version.
void KeepCrashReports(Platform& platform);

// For a brand that opts in: the install's counts brought up to date (crash
// reports found at start, a version installed or set aside), the ends of page
// processes counted from now on, and each check of `updates` carrying the
// report; `program`'s failed attempts noted. Nothing otherwise.
void StartHealthReport(Platform& platform, update::UpdateClient& updates, update::ProgramUpdate* program);

}  // namespace kavo
