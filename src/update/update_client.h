#pragma once

// The client's side of the update feed: the stored manifest re-checked at
// start (its addresses replace the compiled-in ones), and the checks of the
// feeds, off the GUI thread, once the login window is up and then every 6
// hours give or take half an hour. A program without a feed or a key does
// none of it: no thread, no file, no output.
//
// Which manifest a client believes, so that no mirror, typo or replay can
// hold it back or send it back in time:
// - A pass asks every feed, those of the stored manifest first and then the
//   compiled-in ones (each once), and adopts the valid manifest with the
//   highest counter. A failing, refused, expired or older answer never ends
//   the search; a feed behind another is named on the log.
// - The floor no manifest may go below is the highest of the state's
//   counter, the stored manifest's (checked again) and the counter the
//   program was built with (its operator document's feedCounter): losing
//   the state file or the stored copy opens no replay.
// - A fetched manifest already past its expiry is never adopted: its
//   addresses replace nothing, whatever its counter, so a fresh install
//   never follows an abandoned manifest. The one stored earlier, while it
//   was valid, stays in use after it expires (the operator stopped renewing;
//   its addresses are still the latest signed word), though it offers
//   nothing to install.
// - The compiled-in feeds are always asked, so a manifest that names a dead
//   feed cannot strand a client: the operator fixes the feed the program
//   was built with and the client recovers at its next pass.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "update/manifest.h"
#include "update/update_check.h"
#include "update/update_state.h"
#include "skin/wstring.h"

namespace kavo {
class IUpdateServices;
}

namespace kavo::update {

// What the program carries: its package, its version, the pinned keys and
// the feed addresses of its operator document.
struct UpdateSetup {
    std::string product;
    Version running;
    PinnedKeys keys;
    std::vector<std::string> feeds;
    // The feed's counter when the program was built: no manifest below it
    // is believed, even by a fresh install.
    uint64_t feedCounter = 0;
};

// Checks run every kCheckIntervalMs ± kCheckJitterMs (each draw uniform).
constexpr uint64_t kCheckIntervalMs = 6ull * 3600 * 1000;
constexpr uint64_t kCheckJitterMs = 30ull * 60 * 1000;
// Each fetch gives up after this long.
constexpr unsigned kFetchTimeoutSeconds = 30;

class UpdateClient {
public:
    using Log = std::function<void(const std::string& line)>;

    // Null when updates are not configured (no feed, no key, no valid
    // package name) or the platform has no update services; a feed without
    // a key says so once on the log.
    static std::unique_ptr<UpdateClient> Create(IUpdateServices* services, UpdateSetup setup, Log log);

    // At start (GUI thread): the stored manifest and signature checked as a
    // fetched one would be, against the floor (an expired one included). Its
    // addresses are the ones to use, and its feeds are asked before the
    // program's. Nothing when there is no stored copy; one log line when
    // there is one that fails. Checked once per run: start-up asks more than
    // once, and a refusal is said once.
    std::optional<Manifest> LoadStored();

    // One pass over every feed: the accepted, unexpired manifest with the
    // highest counter is adopted and stored with its signature, and
    // returned; otherwise the last refusal. Any thread; one pass at a time.
    // Refusals and failures are logged, one line each.
    Verdict CheckFeeds();

    // GUI thread: a pass off the GUI thread `firstDelayMs` from now, then one
    // every interval. `accepted` runs on the GUI thread after a pass that
    // accepted a manifest.
    void StartChecks(uint64_t firstDelayMs, std::function<void(const Verdict&)> accepted);

    // GUI thread, before StartChecks: `query` runs on the GUI thread before
    // each pass and gives what is added to its manifest requests (a health
    // report; "" for nothing); `accepted` runs on the GUI thread after a pass
    // that adopted a manifest.
    void SetRequestQuery(std::function<std::string()> query, std::function<void()> accepted);

    // The delay before the next pass: the interval with a random shift.
    uint64_t NextDelayMs();

    // The install's rollout bucket, 0..99: drawn and stored on first use.
    int RolloutBucket();

    // The feeds a pass asks, in order: the stored (or last adopted)
    // manifest's, then the compiled-in ones not among them.
    const std::vector<std::string>& Feeds() const { return m_feeds; }
    UpdateState LoadState();
    bool SaveState(const UpdateState& state);
    WString DataFile(const char* name) const;

private:
    UpdateClient(IUpdateServices& services, UpdateSetup setup, Log log, WString folder);
    // The stored manifest's feeds followed by the compiled-in ones.
    void AskFeedsOf(const Manifest& manifest);
    uint64_t Floor(const UpdateState& state) const;
    void ScheduleNext();
    void RunPass();

    IUpdateServices& m_services;
    UpdateSetup m_setup;
    Log m_log;
    WString m_folder;
    std::vector<std::string> m_feeds;
    bool m_storedChecked = false;
    std::optional<Manifest> m_stored;
    std::function<void(const Verdict&)> m_accepted;
    std::function<std::string()> m_queryOf;
    std::function<void()> m_queryAccepted;
    std::string m_query;  // the running pass's
};

}  // namespace kavo::update
