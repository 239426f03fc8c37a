#pragma once

// Runs the built kavo-skin tool in a scratch folder of the test's own.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kavo::testing {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class KavoSkinToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Per process too: other checkouts may be testing at the same time.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::path(::testing::TempDir()) /
                (std::string("kavo_skin_") + info->test_suite_name() + "_" +
                 std::to_string(getpid()) + "_" + info->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    ToolRun Tool(const std::vector<std::string>& args) const {
        const std::string out = (m_dir / "tool.out").string(), err = (m_dir / "tool.err").string();
        std::string command = Quote(KAVO_BINARY_DIR "/tools/kavo-skin");
        for (const std::string& a : args) command += " " + Quote(a);
        command += " >" + Quote(out) + " 2>" + Quote(err);
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
    }

    std::filesystem::path m_dir;

private:
    // Arguments are test-made paths and words without single quotes.
    static std::string Quote(const std::string& s) { return "'" + s + "'"; }
};

}  // namespace kavo::testing
