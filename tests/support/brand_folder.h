#pragma once

// Brand folders for kavo-brand's tests: a fresh copy of the demo brand, and
// reading and editing its files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kavo::test {

inline std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Replaces the one occurrence of `from` in the file.
inline void Edit(const std::filesystem::path& path, const std::string& from, const std::string& to) {
    std::string text = Read(path);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    Write(path, text.replace(at, from.size(), to));
}

// The shipped demo brand's files copied into `dir` (made afresh).
inline void CopyDemoBrand(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path demo = KAVO_SOURCE_DIR "/resources";
    for (const char* file : {"config.xml", "operator.xml", "app.ico", "app.png", "tray_menu.xml"})
        fs::copy_file(demo / file, dir / file);
    fs::copy(demo / "skin", dir / "skin");
}

}  // namespace kavo::test
