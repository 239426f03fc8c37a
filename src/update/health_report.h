#pragma once

// The health report a brand may opt into (<healthReport value="on"/> in its
// operator document): a short query string added to each manifest request,
// so that the feed server's own access log tells the operator how the
// installed base fares. It carries the kind of system and how this install
// has done since its last successful check, and nothing that tells one
// player or machine from another: no identifier, no user or host name, no
// page address, no cookie. Every value is bounded and percent-encoded.
//
//   ?v=1.2.0&os=debian&osv=12&engine=webkitgtk&enginev=2.50.1&scale=100
//    &crashes=0&webcrashes=1&webmemory=0&aside=1.2.1&last=setaside
//
// The counts persist in the install's data folder (health.xml) and are
// taken down by what a check carried once a feed accepted it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/health_services.h"
#include "skin/wstring.h"
#include "update/version.h"

namespace kavo {
class IUpdateServices;
}

namespace kavo::update {

constexpr const char* kHealthFile = "health.xml";

// The outcome of the install's last update attempt.
enum class UpdateOutcome { kNone, kInstalled, kHashMismatch, kDownloadFailed, kSetupFailed, kSetAside };
constexpr UpdateOutcome kUpdateOutcomes[] = {UpdateOutcome::kNone,          UpdateOutcome::kInstalled,
                                             UpdateOutcome::kHashMismatch,  UpdateOutcome::kDownloadFailed,
                                             UpdateOutcome::kSetupFailed,   UpdateOutcome::kSetAside};
// "none", "installed", "hash", "download", "setup", "setaside".
const char* OutcomeCode(UpdateOutcome outcome);

// Why a page's web process ended (and was recovered from).
enum class WebProcessEnd { kCrashed, kMemoryLimit };

// The query's keys, which `kavo-brand report` reads back.
namespace health_key {
constexpr const char* kVersion = "v";
constexpr const char* kOs = "os";
constexpr const char* kOsVersion = "osv";
constexpr const char* kEngine = "engine";
constexpr const char* kEngineVersion = "enginev";
constexpr const char* kScale = "scale";
constexpr const char* kCrashes = "crashes";
constexpr const char* kWebCrashes = "webcrashes";
constexpr const char* kWebMemory = "webmemory";
constexpr const char* kSetAside = "aside";
constexpr const char* kLastOutcome = "last";
}  // namespace health_key

// Counts above this are sent as this: a report says "this many or more".
constexpr unsigned kMaxReportedCount = 99;
// At most this many versions set aside, the highest ones.
constexpr size_t kMaxReportedSetAside = 4;
// A text value (a system's or an engine's name or version) is cut to this.
constexpr size_t kMaxReportedText = 24;

// What the counts file keeps.
struct HealthCounters {
    unsigned clientCrashes = 0;
    unsigned webCrashes = 0;
    unsigned webMemory = 0;
    std::string lastReport;  // the newest crash report counted (names sort by time)
    UpdateOutcome lastOutcome = UpdateOutcome::kNone;
    Version lastRun;                 // the version that ran last (0 when none yet)
    std::vector<Version> setAside;   // the versions set aside already noted
};

HealthCounters ParseHealth(std::string_view bytes);
std::string WriteHealth(const HealthCounters& counters);

// Everything one report says.
struct HealthState {
    Version client;
    SystemFacts system;
    HealthCounters counters;
};

// The query string, "?" included.
std::string HealthQuery(const HealthState& state);

// The counts file of one install, read and replaced whole (atomically)
// through the update services. GUI thread.
class HealthRecord {
public:
    HealthRecord(IUpdateServices& services, WString file);

    // At start: crash reports newer than the last one counted are client
    // crashes; a version higher than the last run's was installed; a
    // version set aside that was not before is the last outcome.
    void NoteStart(const Version& running, const std::vector<std::string>& crashReports,
                   const std::vector<Version>& setAside);
    void NoteWebProcessEnd(WebProcessEnd reason);
    void NoteOutcome(UpdateOutcome outcome);
    // A feed accepted the check that carried `sent`: those counts are done
    // with (what came after they were read stays).
    void NoteSent(const HealthCounters& sent);

    HealthCounters Load();

private:
    void Save(const HealthCounters& counters);

    IUpdateServices& m_services;
    WString m_file;
};

}  // namespace kavo::update
