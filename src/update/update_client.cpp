#include "update/update_client.h"

#include <memory>

#include "platform/update_services.h"

namespace kavo::update {

namespace {

constexpr const char* kHttpErrorPrefix = "HTTP ";

std::string FetchProblem(const HttpResult& r) {
    switch (r.status) {
        case HttpResult::Status::kOk: return {};
        case HttpResult::Status::kHttpError: return kHttpErrorPrefix + std::to_string(r.httpStatus);
        case HttpResult::Status::kTooLarge: return "larger than allowed: cut off";
        case HttpResult::Status::kFailed: return r.error.empty() ? "no answer" : r.error;
    }
    return "no answer";
}

}  // namespace

std::unique_ptr<UpdateClient> UpdateClient::Create(IUpdateServices* services, UpdateSetup setup, Log log) {
    if (setup.feeds.empty() || !services) return nullptr;
    if (setup.keys.current.empty() && setup.keys.next.empty()) {
        log("update: the program has update feeds but no update key: no update is checked");
        return nullptr;
    }
    if (!IsPackageName(setup.product)) {
        log("update: the package name \"" + setup.product + "\" cannot name a data folder: no update is checked");
        return nullptr;
    }
    const WString folder = services->DataFolder(setup.product);
    if (folder.IsEmpty()) {
        log("update: the user's data folder is unknown: no update is checked");
        return nullptr;
    }
    return std::unique_ptr<UpdateClient>(new UpdateClient(*services, std::move(setup), std::move(log), folder));
}

UpdateClient::UpdateClient(IUpdateServices& services, UpdateSetup setup, Log log, WString folder)
    : m_services(services), m_setup(std::move(setup)), m_log(std::move(log)), m_folder(std::move(folder)) {
    m_feeds = m_setup.feeds;
}

WString UpdateClient::DataFile(const char* name) const {
    return m_folder + WString(u"/") + WString::FromUtf8(name);
}

UpdateState UpdateClient::LoadState() {
    std::string bytes;
    m_services.ReadFileBounded(DataFile(kStateFile), 16 * 1024, bytes);
    return ParseState(bytes);
}

bool UpdateClient::SaveState(const UpdateState& state) {
    return m_services.WriteFileAtomically(DataFile(kStateFile), WriteState(state));
}

std::optional<Manifest> UpdateClient::LoadStored() {
    if (m_storedChecked) return m_stored;
    m_storedChecked = true;
    std::string manifest, signature;
    const bool haveManifest = m_services.ReadFileBounded(DataFile(kManifestFile), kMaxManifestBytes, manifest);
    const bool haveSignature = m_services.ReadFileBounded(DataFile(kSignatureFile), kMaxSignatureBytes, signature);
    if (!haveManifest && !haveSignature) return std::nullopt;
    // The stored copy is held to the counter it set: the state can only
    // have grown since it was stored.
    const CheckContext context{m_setup.product, m_setup.keys, LoadState().highestCounter, m_services.UnixTime()};
    const Verdict verdict = CheckManifest(m_services, context, manifest, signature);
    if (!verdict.Accepted()) {
        m_log("update: the stored manifest is refused (" + verdict.reason + "): the program's own addresses are used");
        return std::nullopt;
    }
    m_feeds = verdict.manifest.feeds;
    m_stored = verdict.manifest;
    return m_stored;
}

Verdict UpdateClient::CheckFeeds() {
    Verdict last;
    last.reason = "no feed answered";
    UpdateState state = LoadState();
    for (const std::string& feed : m_feeds) {
        const std::string address = FeedFileAddress(feed, kManifestFile);
        const HttpResult manifest = m_services.HttpGet(address, kMaxManifestBytes, kFetchTimeoutSeconds);
        if (manifest.status != HttpResult::Status::kOk) {
            m_log("update: " + address + ": " + FetchProblem(manifest));
            continue;
        }
        const std::string sigAddress = FeedFileAddress(feed, kSignatureFile);
        const HttpResult signature = m_services.HttpGet(sigAddress, kMaxSignatureBytes, kFetchTimeoutSeconds);
        if (signature.status != HttpResult::Status::kOk) {
            m_log("update: " + sigAddress + ": " + FetchProblem(signature));
            continue;
        }
        const CheckContext context{m_setup.product, m_setup.keys, state.highestCounter, m_services.UnixTime()};
        Verdict verdict = CheckManifest(m_services, context, manifest.body, signature.body);
        if (!verdict.Accepted()) {
            m_log("update: " + address + " is refused: " + verdict.reason);
            last = std::move(verdict);
            continue;
        }
        if (verdict.expired)
            m_log("update: " + address + " expired on " + FormatUtcTime(verdict.manifest.expiresAt) +
                  ": nothing is offered to install");
        // Signature first, manifest second, counter last: a pass cut short
        // leaves a stored pair that still checks, or one the next start
        // refuses and replaces.
        if (!m_services.WriteFileAtomically(DataFile(kSignatureFile), signature.body) ||
            !m_services.WriteFileAtomically(DataFile(kManifestFile), manifest.body)) {
            m_log("update: cannot store the accepted manifest in " + m_folder.ToUtf8());
        } else if (verdict.manifest.counter > state.highestCounter) {
            state.highestCounter = verdict.manifest.counter;
            if (!SaveState(state)) m_log("update: cannot store the update state in " + m_folder.ToUtf8());
            m_log("update: accepted manifest " + std::to_string(verdict.manifest.counter) + " (version " +
                  FormatVersion(verdict.manifest.version) + ") from " + address +
                  "; its addresses apply from the next start");
        }
        return verdict;
    }
    return last;
}

int UpdateClient::RolloutBucket() {
    UpdateState state = LoadState();
    if (state.bucket < 0) {
        state.bucket = static_cast<int>(m_services.RandomNumber() % 100);
        SaveState(state);
    }
    return state.bucket;
}

uint64_t UpdateClient::NextDelayMs() {
    const uint64_t shift = m_services.RandomNumber() % (2 * kCheckJitterMs + 1);
    return kCheckIntervalMs - kCheckJitterMs + shift;
}

void UpdateClient::StartChecks(uint64_t firstDelayMs, std::function<void(const Verdict&)> accepted) {
    m_accepted = std::move(accepted);
    m_services.CallOnGuiThreadLater(firstDelayMs, [this] { RunPass(); });
}

void UpdateClient::RunPass() {
    auto verdict = std::make_shared<Verdict>();
    m_services.RunOffGuiThread([this, verdict] { *verdict = CheckFeeds(); },
                               [this, verdict] {
                                   if (verdict->Accepted()) {
                                       // Later passes of this run ask the feed where it now is.
                                       m_feeds = verdict->manifest.feeds;
                                       if (m_accepted) m_accepted(*verdict);
                                   }
                                   ScheduleNext();
                               });
}

void UpdateClient::ScheduleNext() {
    m_services.CallOnGuiThreadLater(NextDelayMs(), [this] { RunPass(); });
}

}  // namespace kavo::update
