/*
 * Carries out this program's own update from an accepted manifest. OfferOf applies DecideOffer
 * with the running version, rollout bucket and set-aside versions fixed at construction.
 * OnAccepted runs a SetupDownload off the GUI thread and, once the setup is staged, hands
 * InstallAtExit's work to the platform. InstallStagedAtStart deals with a setup still staged from
 * an earlier run. m_downloading keeps one download in flight, and m_noted, when set, hears each
 * failed attempt.
 */
#include "update/program_update.h"

#include <memory>

#include "platform/update_services.h"

namespace kavo::update {

ProgramUpdate::ProgramUpdate(IUpdateServices& services, WString dataFolder, Version running, int bucket,
                             std::vector<Version> setAside, Log log)
    : m_services(services),
      m_download(services, std::move(dataFolder), log),
      m_running(running),
      m_bucket(bucket),
      m_setAside(std::move(setAside)),
      m_log(std::move(log)) {}

// Text that does not parse as a version is skipped; a version in both lists appears twice, which
// DecideOffer's per-entry comparison tolerates.
std::vector<Version> ProgramUpdate::SetAside(IUpdateServices& services, std::vector<Version> fromState) {
    for (const std::string& text : services.SetAsideVersions()) {
        Version v;
        if (ParseVersion(text, v)) fromState.push_back(v);
    }
    return fromState;
}

Offer ProgramUpdate::OfferOf(const Verdict& verdict) const {
    // Without a Windows setup the manifest offers this program nothing, whatever its versions say.
    if (!verdict.manifest.windowsSetup.present) return Offer::kNothing;
    return DecideOffer(verdict, m_running, m_bucket, m_setAside);
}

bool ProgramUpdate::InstallStagedAtStart(const std::optional<Manifest>& stored) {
    if (!m_services.CanInstallSetups() || !stored) return false;
    WString path;
    if (!m_download.Staged(*stored, path)) return false;
    // The stored manifest is judged as a fresh accepted verdict, so a setup that already took
    // effect ends here: running 2.0 with a staged 2.0 compares equal, gives kNothing, and the
    // files are cleared.
    Verdict verdict;
    verdict.outcome = Outcome::kAccepted;
    verdict.manifest = *stored;
    verdict.expired = stored->expiresAt <= m_services.UnixTime();
    if (OfferOf(verdict) == Offer::kNothing) {
        // Installed already, set aside, or no longer offered.
        m_download.Clear();
        return false;
    }
    Sha256Digest digest{};
    ParseSha256(stored->windowsSetup.sha256, digest);
    std::string error;
    const bool installed = m_services.InstallSetup(path, stored->windowsSetup.size, digest, stored->windowsSetup.signerKey,
                                                         FormatVersion(stored->version), true, error);
    // Either way the setup is not tried again at every start.
    m_download.Clear();
    if (!installed) {
        if (m_noted) m_noted(UpdateOutcome::kSetupFailed);
        m_log("update: the staged setup of " + FormatVersion(stored->version) + " is not installed: " + error);
        return false;
    }
    // True only when the setup installed and the new version started; in every other case this
    // process goes on.
    if (!m_services.StartInstalledProgram()) {
        m_log("update: " + FormatVersion(stored->version) + " is installed but does not start");
        return false;
    }
    return true;
}

void ProgramUpdate::OnAccepted(const Verdict& verdict, const std::vector<std::string>& feeds,
                               std::function<void(bool staged)> finished, SetupDownload::Progress progress) {
    // A second accepted verdict while a download runs gets finished(false) at once.
    if (m_downloading || !m_services.CanInstallSetups() || OfferOf(verdict) == Offer::kNothing) {
        if (finished) finished(false);
        return;
    }
    m_downloading = true;
    // Shared copies let both closures see the manifest and the outcome after verdict is gone; the
    // outcome stays kIncomplete unless Run assigns it.
    auto manifest = std::make_shared<Manifest>(verdict.manifest);
    auto outcome = std::make_shared<DownloadOutcome>(DownloadOutcome::kIncomplete);
    m_services.RunOffGuiThread(
        [this, manifest, outcome, feeds, progress] { *outcome = m_download.Run(feeds, *manifest, progress); },
        [this, manifest, outcome, finished] {
            m_downloading = false;
            WString path;
            const bool staged = *outcome == DownloadOutcome::kStaged && m_download.Staged(*manifest, path);
            // kRefused (every feed served other bytes) is noted as a hash mismatch; any other
            // unstaged result is noted as a failed download.
            if (!staged && m_noted)
                m_noted(*outcome == DownloadOutcome::kRefused ? UpdateOutcome::kHashMismatch
                                                              : UpdateOutcome::kDownloadFailed);
            if (staged) {
                m_log("update: " + FormatVersion(manifest->version) +
                      " is downloaded and installs when the program ends");
                InstallAtExit(*manifest, path);
            }
            if (finished) finished(staged);
        });
}

// The exit work captures copies and the services reference, not this object; m_noted is read now,
// so a later NoteOutcomesWith does not reach it.
void ProgramUpdate::InstallAtExit(const Manifest& manifest, const WString& path) {
    const uint64_t size = manifest.windowsSetup.size;
    Sha256Digest digest{};
    ParseSha256(manifest.windowsSetup.sha256, digest);
    const std::string signerKey = manifest.windowsSetup.signerKey;
    const std::string version = FormatVersion(manifest.version);
    IUpdateServices& services = m_services;
    Log log = m_log;
    void (*noted)(UpdateOutcome) = m_noted;
    m_services.SetExitWork([&services, log, noted, path, size, digest, signerKey, version] {
        std::string error;
        if (!services.InstallSetup(path, size, digest, signerKey, version, false, error)) {
            if (noted) noted(UpdateOutcome::kSetupFailed);
            log("update: the setup of " + version + " is not installed: " + error);
        }
    });
}

}  // namespace kavo::update
