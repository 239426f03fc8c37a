#pragma once

// Packing a skin folder into the skin archive the client carries: the one
// packing the build and the brand tool both use, so the same folder always
// gives the same bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace kavo {

// Packs every regular file of `dir` (sub-folders are skipped, each with a
// line in `warnings`). False with a one-line `error` when the folder cannot
// be read, a name is not UTF-8, two names differ only in case, or the
// archive would be too large.
bool PackSkinFolder(const std::string& dir, std::vector<uint8_t>& archive, std::string& error,
                    std::vector<std::string>* warnings = nullptr);

}  // namespace kavo
