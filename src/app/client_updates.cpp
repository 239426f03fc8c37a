#include "app/client_updates.h"

#include <memory>

#include "kit/kit.h"
#include "platform/platform.h"
#include "platform/update_services.h"
#include "resource_ids.h"
#include "skin/resources.h"
#include "skin/xml_document.h"
#include "windows/update_progress_window.h"

namespace kavo {

std::vector<std::string> ReadUpdateFeeds(const XmlDocument& document) {
    std::vector<std::string> feeds;
    if (!document.IsValid()) return feeds;
    for (XmlNode child = document.GetRoot().GetChild(); child.IsValid(); child = child.GetSibling())
        if (child.GetName() == u"updateFeed" && child.GetAttributeName(0) == u"value")
            feeds.push_back(WString(child.GetAttributeValue(0)).ToUtf8());
    return feeds;
}

update::UpdateSetup ReadUpdateSetup(Platform& platform) {
    update::UpdateSetup setup;
    IResourceProvider& resources = platform.Resources();
    const std::string_view bytes = resources.FindResource(IDR_OPERATOR, u"xml");
    XmlDocument document;
    if (bytes.empty() || !document.LoadFromMem(bytes.data(), bytes.size())) return setup;
    setup.feeds = ReadUpdateFeeds(document);
    for (XmlNode child = document.GetRoot().GetChild(); child.IsValid(); child = child.GetSibling()) {
        const std::string value = WString(child.GetAttributeValue(u"value")).ToUtf8();
        if (child.GetName() == u"package") setup.product = value;
        if (child.GetName() == u"version") update::ParseVersion(value, setup.running);
        // What the feed held when the program was built (kavo-brand build
        // --feed): a fresh install believes no older manifest.
        if (child.GetName() == u"feedCounter") update::ParseCounter(value, setup.feedCounter);
    }
    setup.keys.current = std::string(resources.FindResource(IDR_UPDATE_KEY, u"PEM"));
    setup.keys.next = std::string(resources.FindResource(IDR_UPDATE_KEY_NEXT, u"PEM"));
    return setup;
}

update::UpdateClient* StartClientUpdates(Platform& platform, CClientConfig& config, OperatorUrls& urls) {
    update::UpdateSetup setup = ReadUpdateSetup(platform);
    if (setup.feeds.empty()) return nullptr;
    // The client lives as long as the process: a pass may still be running
    // on its thread when the program ends.
    update::UpdateClient* updates =
        update::UpdateClient::Create(platform.UpdateServices(), std::move(setup),
                                     [&platform](const std::string& line) { platform.WriteDiagnostic("kavo: " + line); })
            .release();
    if (!updates) return nullptr;
    if (const std::optional<update::Manifest> stored = updates->LoadStored()) {
        config.loginURL = WString::FromUtf8(stored->loginUrl);
        urls.official = WString::FromUtf8(stored->officialUrl);
        urls.forum = WString::FromUtf8(stored->forumUrl);
        urls.support = WString::FromUtf8(stored->supportUrl);
        urls.recharge = WString::FromUtf8(stored->rechargeUrl);
    }
    return updates;
}

update::ProgramUpdate* StartProgramUpdate(Platform& platform, update::UpdateClient& updates) {
    IUpdateServices* services = platform.UpdateServices();
    if (!services || !services->CanInstallSetups()) return nullptr;
    const update::UpdateSetup setup = ReadUpdateSetup(platform);
    // Lives as long as the process, as the update client does.
    return new update::ProgramUpdate(
        *services, services->DataFolder(setup.product), setup.running, updates.RolloutBucket(),
        update::ProgramUpdate::SetAside(*services, updates.LoadState().setAside),
        [&platform](const std::string& line) { platform.WriteDiagnostic("kavo: " + line); });
}

bool UpdateBeforeStart(Platform& platform, update::UpdateClient& updates, update::ProgramUpdate& program,
                       const WString& clientName) {
    const std::optional<update::Manifest> stored = updates.LoadStored();
    if (!stored) return false;
    if (program.InstallStagedAtStart(stored)) return true;
    IUpdateServices& services = *platform.UpdateServices();
    update::Verdict verdict;
    verdict.outcome = update::Outcome::kAccepted;
    verdict.manifest = *stored;
    verdict.expired = stored->expiresAt <= services.UnixTime();
    if (program.OfferOf(verdict) != update::Offer::kRequired) return false;

    // Too old to run: the required version first, with a window showing how
    // far it is. The wait ends when the download stops, when the player
    // cancels, or when the budget is spent, whichever comes first. Every way
    // on from here ends the process, with no message loop after this call:
    // the callbacks below may refer to this frame.
    enum class Ended { kNot, kStaged, kNoFeed, kCancelled, kBudgetSpent };
    Ended ended = Ended::kNot;
    auto end = [&platform, &ended](Ended why) {
        if (ended != Ended::kNot) return;
        ended = why;
        platform.PostQuit(0);
    };
    // The download may go on reporting after the wait ends: it shares the
    // window object, whose native window goes when the wait ends.
    auto window = std::make_shared<UpdateProgressWindow>(clientName, [&end] { end(Ended::kCancelled); });
    services.CallOnGuiThreadLater(kRequiredUpdateBudgetMs, [&end] { end(Ended::kBudgetSpent); });
    program.OnAccepted(
        verdict, updates.Feeds(), [&end](bool staged) { end(staged ? Ended::kStaged : Ended::kNoFeed); },
        [window](uint64_t have, uint64_t size) { window->Report(have, size); });
    Kit::MessageLoop();
    window->Dismiss();
    window.reset();
    // It installs now, not when the program ends.
    services.SetExitWork(nullptr);
    if (ended == Ended::kStaged && program.InstallStagedAtStart(stored)) return true;
    // This version does not run. What was fetched stays for the next start,
    // which resumes it.
    const char* why = ended == Ended::kStaged      ? "its setup did not install"
                      : ended == Ended::kCancelled ? "the player cancelled"
                      : ended == Ended::kNoFeed    ? "no feed gave it"
                                                   : "it took longer than the time allowed";
    platform.WriteDiagnostic("kavo: update: version " + update::FormatVersion(stored->version) +
                             " is required and was not installed (" + why +
                             "): this version does not run; the next start tries again");
    platform.ShowMessageBox(nullptr, kRequiredUpdateFailed, clientName, kMbOk | kMbIconWarning);
    // A download that ended while the box was up must not install when the
    // program ends.
    services.SetExitWork(nullptr);
    return true;
}

void ConfirmStartLater(Platform& platform) {
    IUpdateServices* services = platform.UpdateServices();
    if (!services || !services->CanInstallSetups()) return;
    const std::string package = ReadUpdateSetup(platform).product;
    services->CallOnGuiThreadLater(kStartConfirmedAfterMs,
                                   [services, package] { services->ConfirmStarted(package); });
}

void StartUpdateChecks(update::UpdateClient& updates, update::ProgramUpdate* program) {
    // What an accepted manifest offers beyond its addresses is the
    // platform's to act on: an installed Windows version fetches its setup
    // (`program`); a Linux program is updated by the system's package manager.
    if (!program) {
        updates.StartChecks(kFirstCheckDelayMs, nullptr);
        return;
    }
    updates.StartChecks(kFirstCheckDelayMs, [&updates, program](const update::Verdict& verdict) {
        program->OnAccepted(verdict, updates.Feeds());
    });
}

void FinishUpdates(Platform& platform) {
    if (IUpdateServices* services = platform.UpdateServices()) services->RunExitWork();
}

}  // namespace kavo
