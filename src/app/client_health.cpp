#include "app/client_health.h"

#include "app/client_updates.h"
#include "browser/page_recovery.h"
#include "platform/health_services.h"
#include "platform/platform.h"
#include "platform/update_services.h"
#include "resource_ids.h"
#include "skin/resources.h"
#include "skin/xml_document.h"
#include "update/health_report.h"

namespace kavo {

namespace {

// The install's counts, for the whole run (a brand that opts in only).
update::HealthRecord* g_record = nullptr;

void NoteWebProcessEnd(PageProcessEnd reason) {
    g_record->NoteWebProcessEnd(reason == PageProcessEnd::kMemoryLimit ? update::WebProcessEnd::kMemoryLimit
                                                                       : update::WebProcessEnd::kCrashed);
}

void NoteOutcome(update::UpdateOutcome outcome) {
    g_record->NoteOutcome(outcome);
}

}  // namespace

bool ReadHealthReport(const XmlDocument& document) {
    if (!document.IsValid()) return false;
    for (XmlNode child = document.GetRoot().GetChild(); child.IsValid(); child = child.GetSibling())
        if (child.GetName() == u"healthReport") return WString(child.GetAttributeValue(u"value")) == u"on";
    return false;
}

void KeepCrashReports(Platform& platform) {
    const update::UpdateSetup setup = ReadUpdateSetup(platform);
    // The package names a folder: only a checked name does.
    if (!update::IsPackageName(setup.product)) return;
    platform.KeepCrashReports(setup.product, update::FormatVersion(setup.running));
}

void StartHealthReport(Platform& platform, update::UpdateClient& updates, update::ProgramUpdate* program) {
    IUpdateServices* services = platform.UpdateServices();
    IHealthServices* health = platform.HealthServices();
    const std::string_view bytes = platform.Resources().FindResource(IDR_OPERATOR, u"xml");
    XmlDocument document;
    if (!services || !health || bytes.empty() || !document.LoadFromMem(bytes.data(), bytes.size()) ||
        !ReadHealthReport(document))
        return;
    const update::Version running = ReadUpdateSetup(platform).running;
    // Lives as long as the process, as the update client does.
    g_record = new update::HealthRecord(*services, updates.DataFile(update::kHealthFile));
    g_record->NoteStart(running, health->CrashReportsAtStart(),
                        update::ProgramUpdate::SetAside(*services, updates.LoadState().setAside));
    ObservePageProcessEnds(NoteWebProcessEnd);
    if (program) program->NoteOutcomesWith(NoteOutcome);
    // What a pass carried, taken off the counts once a feed's manifest was adopted.
    static update::HealthCounters sent;
    updates.SetRequestQuery(
        [health, running] {
            sent = g_record->Load();
            return update::HealthQuery({running, health->Facts(), sent});
        },
        [] { g_record->NoteSent(sent); });
}

}  // namespace kavo
