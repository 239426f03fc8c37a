#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavo {

enum class FileReadStatus {
    Ok,
    CannotOpen,  // missing, unreadable, or not a regular file
    TooLarge,
    ReadError,
};

// Reads the whole file at `utf8Path` if it is a regular file of at most
// `maxBytes`. Folders, pipes and devices are refused before they are opened:
// a name that happens to be a pipe must not block the reader.
FileReadStatus ReadWholeFile(const std::string& utf8Path, uint64_t maxBytes,
                             std::vector<uint8_t>& bytes);

}  // namespace kavo
