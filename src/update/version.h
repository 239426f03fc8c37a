#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavo::update {

// A program version: one to four numbers from 0 to 65535 joined by dots
// ("1.0.1"); missing trailing numbers count as 0, so "1.2" == "1.2.0.0".
struct Version {
    uint16_t parts[4] = {0, 0, 0, 0};
};

// False for anything else: empty parts, signs, spaces, a fifth number,
// numbers past 65535 or with more than five digits.
bool ParseVersion(std::string_view text, Version& version);

// <0, 0 or >0 as `a` is lower than, equal to or higher than `b`.
int CompareVersions(const Version& a, const Version& b);

// Three numbers, or four when the last is not 0: "1.0.1", "1.0.1.2".
std::string FormatVersion(const Version& version);

}  // namespace kavo::update
