/*
 * Loads a whole file into memory under a caller's size limit and reports the outcome as a status.
 * The output vector is cleared first and cleared again on a failed read, so it holds bytes only on
 * Ok.
 */
#include "skin/file_read.h"

#include <filesystem>
#include <fstream>

namespace kavo {

FileReadStatus ReadWholeFile(const std::string& utf8Path, uint64_t maxBytes,
                             std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::ifstream file;
    try {
        // Through a path so that non-ASCII names reach the system as they are.
        const std::filesystem::path path = std::filesystem::u8path(utf8Path);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return FileReadStatus::CannotOpen;
        file.open(path, std::ios::binary | std::ios::ate);
    } catch (...) {
        return FileReadStatus::CannotOpen;
    }
    if (!file) return FileReadStatus::CannotOpen;
    // The file was opened at its end (ate), so tellg gives its length; a negative value means the
    // position could not be told.
    const std::streamoff size = file.tellg();
    if (size < 0) return FileReadStatus::ReadError;
    // The size is checked before the buffer is sized, so an oversized file costs no allocation.
    if (static_cast<uint64_t>(size) > maxBytes) return FileReadStatus::TooLarge;
    file.seekg(0, std::ios::beg);
    bytes.resize(static_cast<size_t>(size));
    if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size)) {
        bytes.clear();
        return FileReadStatus::ReadError;
    }
    return FileReadStatus::Ok;
}

}  // namespace kavo
