// The layout lint on any document, checked against the shipped skin: every
// finding names the layout and a line within it.
#include <algorithm>

#include "fuzz_common.h"
#include "skin/skin_lint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kavo::fuzz::ShippedSkin skin;
    const std::vector<uint8_t> bytes(data, data + size);
    const int lines = 1 + static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
    for (const kavo::LintFinding& f : kavo::LintLayoutBytes(skin.archive, "fuzz.xml", bytes)) {
        kavo::fuzz::Require(f.file == "fuzz.xml" && !f.message.empty());
        kavo::fuzz::Require(f.line >= 0 && f.line <= lines);
    }
    return 0;
}
