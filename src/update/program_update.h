#pragma once

// The program's own update, where the platform can install a setup (an
// installed Windows version; platform/update_services.h): a higher version an
// accepted manifest offers is downloaded in the background (setup_download.h)
// and installed when the program ends, whichever way it ends; if the program
// was killed first, at its next start, before any window shows, and the new
// version is started in its place. A version this install set aside is never
// fetched again.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/health_report.h"
#include "update/setup_download.h"
#include "update/update_check.h"
#include "update/version.h"

namespace kavo {
class IUpdateServices;
}

namespace kavo::update {

class ProgramUpdate {
public:
    using Log = std::function<void(const std::string& line)>;

    ProgramUpdate(IUpdateServices& services, WString dataFolder, Version running, int bucket,
                  std::vector<Version> setAside, Log log);

    // At start, before any window: a staged setup that `stored` (the stored,
    // re-checked manifest) still offers this program is installed now and
    // the new version started. True: this process should end.
    bool InstallStagedAtStart(const std::optional<Manifest>& stored);

    // What `manifest` asks of this program (an accepted, unexpired one).
    Offer OfferOf(const Verdict& verdict) const;

    // GUI thread, after a check accepted `verdict`: downloads what it
    // offers off the GUI thread, then sets it to install when the program
    // ends. `finished` runs on the GUI thread when the download stops
    // (true: the setup waits); `progress` on the download's thread.
    void OnAccepted(const Verdict& verdict, const std::vector<std::string>& feeds,
                    std::function<void(bool staged)> finished = nullptr,
                    SetupDownload::Progress progress = nullptr);

    // Told of each attempt's failure (a setup that does not match its
    // hash, a download no feed finished, a setup that did not install), for
    // the health report. GUI thread, or the end of the process.
    void NoteOutcomesWith(void (*noted)(UpdateOutcome)) { m_noted = noted; }

    // The versions set aside, from the update state and the install's own
    // record of failed starts.
    static std::vector<Version> SetAside(IUpdateServices& services, std::vector<Version> fromState);

private:
    void InstallAtExit(const Manifest& manifest, const WString& path);

    IUpdateServices& m_services;
    SetupDownload m_download;
    Version m_running;
    int m_bucket;
    std::vector<Version> m_setAside;
    Log m_log;
    bool m_downloading = false;
    void (*m_noted)(UpdateOutcome) = nullptr;
};

}  // namespace kavo::update
