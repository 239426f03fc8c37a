// kavo-skin lint: the mistakes in a skin's layouts that the client ignores
// without a word, one "file:line: message" a line.

#include <cstdio>

#include "skin/skin_lint.h"
#include "skin/skin_preview.h"
#include "skin/wstring.h"
#include "verbs.h"

namespace kavo::tool {
namespace {

// Exit codes: 0 clean, 1 findings, 2 the skin could not be read or the
// arguments are wrong.
int Lint(const Args& args) {
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "error: expected a skin folder or archive, and at most one layout\n");
        return 2;
    }
    SkinSource skin;
    std::string error;
    if (!skin.Open(args[0], error)) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return 2;
    }
    std::vector<LintFinding> findings =
        args.size() == 2 ? LintLayout(skin.GetArchive(), WString::FromUtf8(args[1]).view())
                         : LintSkin(skin.GetArchive());
    for (const LintFinding& finding : findings) std::printf("%s\n", FormatFinding(finding).c_str());
    return findings.empty() ? 0 : 1;
}

}  // namespace

KAVO_VERB("lint", "SKIN [LAYOUT]   report layout mistakes as file:line: message (exit 1 if any)",
          Lint);

}  // namespace kavo::tool
