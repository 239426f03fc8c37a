/*
 * Finds, checks and stores update manifests from the feeds on a repeating schedule. Create refuses
 * setups that cannot be checked. LoadStored validates the manifest stored by an earlier run once
 * per process and adopts its feed list. Each pass, RunPass runs CheckFeeds off the GUI thread,
 * which asks every feed, keeps the accepted answer with the highest counter, stores it and raises
 * the state's counter; back on the GUI thread the verdict is passed on and the next pass
 * scheduled. The counter floor combines saved state, the built-in feed counter and the stored
 * manifest.
 */
#include "update/update_client.h"

#include <algorithm>
#include <memory>

#include "platform/update_services.h"

namespace kavo::update {

namespace {

constexpr const char* kHttpErrorPrefix = "HTTP ";

// Gives the text logged after a failed address; kOk gives an empty string.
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
    // No feeds or no services yields no client without a log line; the other refusals are logged.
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

void UpdateClient::AskFeedsOf(const Manifest& manifest) {
    // The manifest's feeds come first, then each built-in feed it does not list: manifest [B, C]
    // and built-in [A, B] give [B, C, A], so the built-in addresses stay as a fallback.
    std::vector<std::string> feeds = manifest.feeds;
    for (const std::string& feed : m_setup.feeds)
        if (std::find(feeds.begin(), feeds.end(), feed) == feeds.end()) feeds.push_back(feed);
    m_feeds = std::move(feeds);
}

uint64_t UpdateClient::Floor(const UpdateState& state) const {
    // The highest of three counters; an answer below it is refused as replayed. The stored
    // manifest counts only once LoadStored has accepted it.
    uint64_t floor = std::max(state.highestCounter, m_setup.feedCounter);
    if (m_stored) floor = std::max(floor, m_stored->counter);
    return floor;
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
    // The stored pair is checked once per process; a refusal is cached too, leaving m_stored
    // empty.
    if (m_storedChecked) return m_stored;
    m_storedChecked = true;
    std::string manifest, signature;
    const bool haveManifest = m_services.ReadFileBounded(DataFile(kManifestFile), kMaxManifestBytes, manifest);
    const bool haveSignature = m_services.ReadFileBounded(DataFile(kSignatureFile), kMaxSignatureBytes, signature);
    // With only one of the two files present, the pair still goes through CheckManifest, which
    // decides.
    if (!haveManifest && !haveSignature) return std::nullopt;
    // The stored copy is held to the counter it set (the state can only
    // have grown since it was stored) and to the one the program was built
    // with. Its expiry does not matter here: it was valid when stored.
    const CheckContext context{m_setup.product, m_setup.keys, Floor(LoadState()), m_services.UnixTime()};
    const Verdict verdict = CheckManifest(m_services, context, manifest, signature);
    if (!verdict.Accepted()) {
        m_log("update: the stored manifest is refused (" + verdict.reason + "): the program's own addresses are used");
        return std::nullopt;
    }
    AskFeedsOf(verdict.manifest);
    m_stored = verdict.manifest;
    return m_stored;
}

Verdict UpdateClient::CheckFeeds() {
    LoadStored();
    UpdateState state = LoadState();
    const CheckContext context{m_setup.product, m_setup.keys, Floor(state), m_services.UnixTime()};
    struct Answer {
        std::string address;
        std::string manifest, signature;
        Verdict verdict;
    };
    // Every feed's accepted answer, in the order asked.
    std::vector<Answer> answers;
    // Holds the last refusal, so a pass with no accepted answer returns why; if no feed got as far
    // as a check, the reason stays "no feed answered".
    Verdict refused;
    refused.reason = "no feed answered";
    for (const std::string& feed : m_feeds) {
        Answer answer;
        answer.address = FeedFileAddress(feed, kManifestFile);
        const HttpResult manifest =
            m_services.HttpGet(answer.address + m_query, kMaxManifestBytes, kFetchTimeoutSeconds);
        if (manifest.status != HttpResult::Status::kOk) {
            m_log("update: " + answer.address + ": " + FetchProblem(manifest));
            continue;
        }
        const std::string sigAddress = FeedFileAddress(feed, kSignatureFile);
        const HttpResult signature = m_services.HttpGet(sigAddress, kMaxSignatureBytes, kFetchTimeoutSeconds);
        if (signature.status != HttpResult::Status::kOk) {
            m_log("update: " + sigAddress + ": " + FetchProblem(signature));
            continue;
        }
        answer.verdict = CheckManifest(m_services, context, manifest.body, signature.body);
        if (answer.verdict.Accepted() && answer.verdict.expired) {
            // Adopting it would send the client back to addresses the
            // operator may have left; the stored one, if it is this one,
            // still applies.
            answer.verdict.outcome = Outcome::kExpired;
            answer.verdict.reason = "it expired on " + FormatUtcTime(answer.verdict.manifest.expiresAt);
        }
        if (!answer.verdict.Accepted()) {
            m_log("update: " + answer.address + " is refused: " + answer.verdict.reason);
            refused = std::move(answer.verdict);
            continue;
        }
        answer.manifest = manifest.body;
        answer.signature = signature.body;
        answers.push_back(std::move(answer));
    }
    if (answers.empty()) return refused;
    // The first with the highest counter.
    const Answer* best = &answers.front();
    // Strict > keeps the first of equal counters in m_feeds order.
    for (const Answer& a : answers)
        if (a.verdict.manifest.counter > best->verdict.manifest.counter) best = &a;
    const uint64_t counter = best->verdict.manifest.counter;
    for (const Answer& a : answers)
        if (a.verdict.manifest.counter < counter)
            m_log("update: " + a.address + " is behind: it gives manifest " +
                  std::to_string(a.verdict.manifest.counter) + ", " + best->address + " gives " +
                  std::to_string(counter));
    // Signature first, manifest second, counter last: a pass cut short
    // leaves a stored pair that still checks, or one the next start
    // refuses and replaces.
    if (!m_services.WriteFileAtomically(DataFile(kSignatureFile), best->signature) ||
        !m_services.WriteFileAtomically(DataFile(kManifestFile), best->manifest)) {
        m_log("update: cannot store the accepted manifest in " + m_folder.ToUtf8());
    } else if (counter > state.highestCounter) {
        state.highestCounter = counter;
        if (!SaveState(state)) m_log("update: cannot store the update state in " + m_folder.ToUtf8());
        m_log("update: accepted manifest " + std::to_string(counter) + " (version " +
              FormatVersion(best->verdict.manifest.version) + ") from " + best->address +
              "; its addresses apply from the next start");
    }
    return best->verdict;
}

int UpdateClient::RolloutBucket() {
    UpdateState state = LoadState();
    if (state.bucket < 0) {
        // A negative bucket marks none chosen yet; the draw, 0..99, is saved so later passes and
        // runs keep it.
        state.bucket = static_cast<int>(m_services.RandomNumber() % 100);
        SaveState(state);
    }
    return state.bucket;
}

uint64_t UpdateClient::NextDelayMs() {
    // The delay spreads evenly around the interval: with an interval of 1000 ms and a jitter of
    // 100 ms, shift is 0..200 and the delay 900..1100 ms.
    const uint64_t shift = m_services.RandomNumber() % (2 * kCheckJitterMs + 1);
    return kCheckIntervalMs - kCheckJitterMs + shift;
}

void UpdateClient::StartChecks(uint64_t firstDelayMs, std::function<void(const Verdict&)> accepted) {
    m_accepted = std::move(accepted);
    m_services.CallOnGuiThreadLater(firstDelayMs, [this] { RunPass(); });
}

void UpdateClient::SetRequestQuery(std::function<std::string()> query, std::function<void()> accepted) {
    m_queryOf = std::move(query);
    m_queryAccepted = std::move(accepted);
}

void UpdateClient::RunPass() {
    // The query is built on the GUI thread before the work leaves it.
    m_query = m_queryOf ? m_queryOf() : std::string();
    // The shared pointer carries the worker's verdict to the completion closure.
    auto verdict = std::make_shared<Verdict>();
    m_services.RunOffGuiThread([this, verdict] { *verdict = CheckFeeds(); },
                               [this, verdict] {
                                   if (verdict->Accepted()) {
                                       // Later passes of this run ask the feed where it now is.
                                       AskFeedsOf(verdict->manifest);
                                       if (m_queryAccepted) m_queryAccepted();
                                       if (m_accepted) m_accepted(*verdict);
                                   }
                                   // Every pass schedules the next, accepted or refused, so the
                                   // chain of passes continues.
                                   ScheduleNext();
                               });
}

void UpdateClient::ScheduleNext() {
    m_services.CallOnGuiThreadLater(NextDelayMs(), [this] { RunPass(); });
}

}  // namespace kavo::update
