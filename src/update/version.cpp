/*
 * Parses, compares and prints four-part versions. All three work on the same fixed array, with
 * absent trailing parts left at 0.
 */
#include "update/version.h"

namespace kavo::update {

bool ParseVersion(std::string_view text, Version& version) {
    Version parsed;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        uint32_t value = 0;
        const size_t start = at;
        // At most five digits are read per part, so value stays under 100000 before the 65535
        // check; a sixth digit then fails the dot test. "1.2" reaches the end after part 1 and
        // returns {1,2,0,0}.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 5) {
            value = value * 10 + static_cast<uint32_t>(text[at] - '0');
            ++at;
        }
        if (at == start || value > 65535) return false;
        parsed.parts[part] = static_cast<uint16_t>(value);
        if (at == text.size()) {
            version = parsed;
            return true;
        }
        if (text[at] != '.') return false;
        ++at;
    }
    return false;
}

int CompareVersions(const Version& a, const Version& b) {
    for (int i = 0; i < 4; ++i)
        if (a.parts[i] != b.parts[i]) return a.parts[i] < b.parts[i] ? -1 : 1;
    return 0;
}

std::string FormatVersion(const Version& version) {
    std::string out;
    const int count = version.parts[3] ? 4 : 3;
    for (int i = 0; i < count; ++i) out += (i ? "." : "") + std::to_string(version.parts[i]);
    return out;
}

}  // namespace kavo::update
