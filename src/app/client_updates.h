#pragma once

// Start-up's part of the update feed. A program whose operator document
// names no feed gets none of it: no thread, no file, no output.

#include <string>
#include <vector>

#include "update/program_update.h"
#include "update/update_client.h"
#include "windows/client_settings.h"

namespace kavo {

class Platform;
class XmlDocument;

// The update feeds the operator document names (updateFeed elements, in order).
std::vector<std::string> ReadUpdateFeeds(const XmlDocument& document);

// What the running program carries: package, version and feeds from its
// operator document, the pinned keys from its resources.
update::UpdateSetup ReadUpdateSetup(Platform& platform);

// The updates of this run: null without a feed. When there is a stored
// manifest that passes its checks again, its addresses replace the login
// page's in `config` and the link buttons' in `urls`.
update::UpdateClient* StartClientUpdates(Platform& platform, CClientConfig& config, OperatorUrls& urls);

// The program's own update (an installed Windows version,
// platform/update_services.h): null where the platform installs no setups.
update::ProgramUpdate* StartProgramUpdate(Platform& platform, update::UpdateClient& updates);

// Before any window: a setup downloaded by an earlier run that ended before
// installing it, or, for a program below the manifest's minimum version,
// the required version fetched now with a window showing progress, is
// installed and the new version started. True: this process ends. A
// version below the minimum does not run: when the required one cannot be
// fetched (no feed gives it, the player cancels, or kRequiredUpdateBudgetMs
// pass) or does not install, the player is told in one sentence and the
// process ends; the next start tries again, resuming the download.
constexpr uint64_t kRequiredUpdateBudgetMs = 10 * 60 * 1000;
constexpr char16_t kRequiredUpdateFailed[] = u"必需的更新未能完成，请稍后重新启动。";
bool UpdateBeforeStart(Platform& platform, update::UpdateClient& updates, update::ProgramUpdate& program,
                       const WString& clientName);

// The login window is on screen: `kStartConfirmedAfterMs` later this start
// counts as good, so the install keeps this version (an install whose
// versions never confirm would set each one aside after two starts).
constexpr uint64_t kStartConfirmedAfterMs = 2000;
void ConfirmStartLater(Platform& platform);

// Starts the passes over the feed, the first one `kFirstCheckDelayMs` after
// the login window is shown (its first frame and the web engine come first).
// A higher version a pass finds is downloaded by `program` (when there is
// one) and installed when the program ends.
constexpr uint64_t kFirstCheckDelayMs = 3000;
void StartUpdateChecks(update::UpdateClient& updates, update::ProgramUpdate* program);

// The program is ending on its own: a downloaded setup installs now.
void FinishUpdates(Platform& platform);

}  // namespace kavo
