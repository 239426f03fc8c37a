// The Linux update services against a real web server on 127.0.0.1: bounded
// GETs and the resumable download's ranges, cut transfers and changed files,
// deadlines against a server that trickles, and the redirects followed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/gtk/gtk_update_services.h"
#include "update_fixture.h"

namespace kavo::update {
namespace {

using namespace kavo::update::testing;

// tests/update/range_server.py serving `file`, stopped with the test.
class RangeServer {
public:
    // Forks a child that runs range_server.py on `file`, passing `cut` through as the text after
    // --cut. The parent reads the first line the child prints as its port. If the script cannot
    // start or prints nothing usable, m_port stays 0, which each test checks with ASSERT_GT before
    // using the server.
    RangeServer(const fs::path& file, int cut, const fs::path& log) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        m_pid = fork();
        if (m_pid == 0) {
            // The child's stdout becomes the pipe's write end, so the port line the script prints
            // is what the parent's fgets reads.
            dup2(out[1], 1);
            // The child's stderr goes to the log file, truncated on each start, so Log() shows
            // only this server's requests, including the Range and If-Range headers checked below.
            const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            const std::string script = KAVO_SOURCE_DIR "/tests/update/range_server.py";
            const std::string cutText = std::to_string(cut);
            execlp("python3", "python3", script.c_str(), file.c_str(), "--cut", cutText.c_str(), nullptr);
            // Reached only if execlp fails. _exit skips the atexit handlers and stdio flushing
            // that the forked copy of the test process would otherwise run a second time.
            _exit(127);
        }
        // The parent closes its copy of the write end so that fgets sees end-of-file if the child
        // exits without printing, instead of waiting forever.
        close(out[1]);
        char line[32] = {};
        FILE* in = fdopen(out[0], "r");
        // atoi yields 0 for text that is not a number, which leaves the port at the value the
        // tests refuse.
        if (in && fgets(line, sizeof line, in)) m_port = std::atoi(line);
        if (in) fclose(in);
        m_log = log;
    }
    // SIGTERM stops the server, and waitpid reaps it before the next test starts its own server.
    ~RangeServer() {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::string Log() const { return ReadFile(m_log); }
    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    fs::path m_log;
};

class LinuxServices : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = NewTestFolder("services");
        // 300000 letters from (i * 7 + i / 13) % 26, so the text does not repeat in a short cycle
        // and a byte range written at the wrong offset shows up as different content. The even
        // size makes the cut at half fall at 150000, the offset the server log is checked for.
        for (int i = 0; i < 300000; ++i) m_data += static_cast<char>('a' + (i * 7 + i / 13) % 26);
        WriteFile(m_dir / "setup.exe", m_data);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    // Every request writes to the same "partial" file, with a limit equal to the file's size so
    // the whole file just fits. Offset and etag keep their defaults until a test sets them.
    RangeRequest Request(const RangeServer& server, const std::string& path) {
        RangeRequest r;
        r.url = server.Url(path);
        r.path = WString::FromUtf8((m_dir / "partial").string());
        r.limit = m_data.size();
        r.timeoutSeconds = 10;
        return r;
    }

    fs::path m_dir;
    std::string m_data;
};

TEST_F(LinuxServices, GetIsBoundedAndSaysWhatWentWrong) {
    RangeServer server(m_dir / "setup.exe", 0, m_dir / "server.log");
    ASSERT_GT(server.Port(), 0);
    IUpdateServices& services = testing::LinuxServices();
    HttpResult r = services.HttpGet(server.Url("/file"), m_data.size(), 10);
    EXPECT_EQ(r.status, HttpResult::Status::kOk) << r.error;
    EXPECT_EQ(r.body, m_data);
    // The limit is inclusive: exactly m_data.size() succeeds, and one byte less gives kTooLarge
    // with no body kept.
    r = services.HttpGet(server.Url("/file"), m_data.size() - 1, 10);
    EXPECT_EQ(r.status, HttpResult::Status::kTooLarge);
    EXPECT_TRUE(r.body.empty());
    r = services.HttpGet(server.Url("/missing"), 1000, 10);
    EXPECT_EQ(r.status, HttpResult::Status::kHttpError);
    EXPECT_EQ(r.httpStatus, 404);
    // A non-http scheme is a plain failure, not an HTTP error with a status.
    r = services.HttpGet("file:///etc/passwd", 1000, 10);
    EXPECT_EQ(r.status, HttpResult::Status::kFailed);
}

TEST_F(LinuxServices, ACutDownloadResumesWithARangeUnderItsETag) {
    RangeServer server(m_dir / "setup.exe", 1, m_dir / "server.log");
    ASSERT_GT(server.Port(), 0);
    IUpdateServices& services = testing::LinuxServices();
    RangeRequest request = Request(server, "/file");
    RangeResult r = services.DownloadRange(request);
    ASSERT_EQ(r.status, RangeResult::Status::kPartial) << r.error;
    EXPECT_EQ(r.fileSize, m_data.size() / 2);
    EXPECT_EQ(r.etag, "\"v1\"");

    // Resuming passes the bytes already on disk as the offset and the ETag from the cut answer.
    // The log must then show Range starting at 300000 / 2 = 150000 with If-Range "v1", answered
    // with a 206.
    request.offset = r.fileSize;
    request.etag = r.etag;
    r = services.DownloadRange(request);
    ASSERT_EQ(r.status, RangeResult::Status::kComplete) << r.error;
    EXPECT_EQ(r.httpStatus, 206);
    EXPECT_FALSE(r.restarted);
    EXPECT_EQ(ReadFile(m_dir / "partial"), m_data);
    EXPECT_NE(server.Log().find("/file range=bytes=150000- if-range=\"v1\""), std::string::npos) << server.Log();
    // Hashing the resumed file and the source text separately shows the two halves joined byte for
    // byte.
    Sha256Digest a{}, b{};
    ASSERT_TRUE(services.Sha256OfFile(request.path, a));
    ASSERT_TRUE(services.Sha256(m_data, b));
    EXPECT_EQ(a, b);
}

TEST_F(LinuxServices, AChangedFileStartsOverAndTooMuchIsCutOff) {
    RangeServer server(m_dir / "setup.exe", 0, m_dir / "server.log");
    ASSERT_GT(server.Port(), 0);
    IUpdateServices& services = testing::LinuxServices();
    // The partial file holds 1000 right bytes plus 5 wrong ones, with an old ETag. The server
    // answers under a different tag, so the download must restart from zero and replace the stale
    // tail rather than append to it.
    WriteFile(m_dir / "partial", m_data.substr(0, 1000) + "stale");
    RangeRequest request = Request(server, "/etag-changes");
    request.offset = 1005;
    request.etag = "\"v0\"";
    RangeResult r = services.DownloadRange(request);
    ASSERT_EQ(r.status, RangeResult::Status::kComplete) << r.error;
    EXPECT_TRUE(r.restarted);
    EXPECT_EQ(ReadFile(m_dir / "partial"), m_data);

    // The limit is one byte under the file's size. A download that would exceed it reports
    // kTooLarge and leaves an empty file rather than a truncated one.
    request = Request(server, "/file");
    request.limit = m_data.size() - 1;
    r = services.DownloadRange(request);
    EXPECT_EQ(r.status, RangeResult::Status::kTooLarge);
    EXPECT_EQ(r.fileSize, 0u);
    EXPECT_EQ(fs::file_size(m_dir / "partial"), 0u);
}

TEST_F(LinuxServices, ATransferEndsAtItsDeadlineHoweverSlowlyTheServerTrickles) {
    // A byte every 0.2 s: no single read ever waits long enough for the
    // network library's own timeout, and the whole answer would take hours.
    RangeServer server(m_dir / "setup.exe", 0, m_dir / "server.log");
    ASSERT_GT(server.Port(), 0);
    IUpdateServices& services = testing::LinuxServices();
    // The lambda captures the start time once, and each call returns the seconds elapsed since
    // then.
    auto seconds = [start = std::chrono::steady_clock::now()] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (const char* path : {"/trickle-headers", "/trickle-body"}) {
        SCOPED_TRACE(path);
        const double before = seconds();
        const HttpResult r = services.HttpGet(server.Url(path), m_data.size(), 2);
        EXPECT_EQ(r.status, HttpResult::Status::kFailed);
        EXPECT_EQ(r.error, "no complete answer within 2 s");
        // The 30 s bound only needs to separate a 2 s deadline from a transfer that would run for
        // hours.
        EXPECT_LT(seconds() - before, 30) << "the transfer outlived its deadline";
    }
    // A download step keeps what came before its deadline; the next resumes.
    RangeRequest request = Request(server, "/trickle-body");
    request.timeoutSeconds = 2;
    RangeResult r = services.DownloadRange(request);
    EXPECT_EQ(r.status, RangeResult::Status::kPartial);
    EXPECT_EQ(r.error, "no complete answer within 2 s");
    // The bytes that arrived before the deadline stay on disk as an exact prefix of the source, so
    // the next request can resume at r.fileSize.
    EXPECT_GT(r.fileSize, 0u);
    EXPECT_LT(r.fileSize, m_data.size());
    EXPECT_EQ(ReadFile(m_dir / "partial"), m_data.substr(0, r.fileSize));
    request = Request(server, "/trickle-headers");
    request.timeoutSeconds = 2;
    r = services.DownloadRange(request);
    // When even the headers do not arrive in time, a download step reports kFailed, not kPartial,
    // and carries the same deadline message.
    EXPECT_EQ(r.status, RangeResult::Status::kFailed);
    EXPECT_EQ(r.error, "no complete answer within 2 s");
}

TEST_F(LinuxServices, RedirectsAreFollowedToTheWebOnly) {
    RangeServer server(m_dir / "setup.exe", 0, m_dir / "server.log");
    ASSERT_GT(server.Port(), 0);
    IUpdateServices& services = testing::LinuxServices();
    const std::string self = server.Url("/file");
    // Both an absolute target and a relative one ("/file") resolve to the same server.
    HttpResult r = services.HttpGet(server.Url("/redirect?to=" + self), m_data.size(), 10);
    EXPECT_EQ(r.status, HttpResult::Status::kOk) << r.error;
    EXPECT_EQ(r.body, m_data);
    r = services.HttpGet(server.Url("/redirect?to=/file"), m_data.size(), 10);
    EXPECT_EQ(r.status, HttpResult::Status::kOk) << r.error;
    RangeRequest request = Request(server, "/redirect?to=/file");
    const RangeResult range = services.DownloadRange(request);
    EXPECT_EQ(range.status, RangeResult::Status::kComplete) << range.error;
    for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/file"}) {
        SCOPED_TRACE(target);
        r = services.HttpGet(server.Url(std::string("/redirect?to=") + target), 1000, 10);
        EXPECT_EQ(r.status, HttpResult::Status::kFailed);
        EXPECT_EQ(r.error, "redirected to an address that is not http(s): refused");
    }
    // A few hops are followed; a chain that never ends is cut off.
    r = services.HttpGet(server.Url("/redirect?to=/redirect%3Fto%3D/redirect%253Fto%253D/file"), m_data.size(), 10);
    EXPECT_EQ(r.status, HttpResult::Status::kOk) << r.error;
    r = services.HttpGet(server.Url("/loop"), 1000, 10);
    EXPECT_EQ(r.status, HttpResult::Status::kFailed);
    EXPECT_EQ(r.error, "more than 5 redirects");
}

// No https server here carries a certificate the machine trusts, so the
// rule the redirects above pass through is also checked on its own.
TEST(LinuxRedirects, NeverFromHttpsDownToHttp) {
    const struct {
        const char* from;
        const char* to;
        const char* error;  // null: followed
    } rows[] = {
        {"https://feed.example.org/kavo/manifest.xml", "https://mirror.example.net/kavo/manifest.xml", nullptr},
        {"http://feed.example.org/kavo/manifest.xml", "https://feed.example.org/kavo/manifest.xml", nullptr},
        {"http://feed.example.org/kavo/manifest.xml", "http://mirror.example.net/kavo/manifest.xml", nullptr},
        {"https://feed.example.org/kavo/manifest.xml", "http://feed.example.org/kavo/manifest.xml",
         "redirected from https to http: refused"},
        {"https://feed.example.org/kavo/manifest.xml", "HTTP://feed.example.org/kavo/manifest.xml",
         "redirected to an address that is not http(s): refused"},
        {"https://feed.example.org/kavo/manifest.xml", "file:///etc/passwd",
         "redirected to an address that is not http(s): refused"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.from) + " -> " + row.to);
        std::string error;
        EXPECT_EQ(gtk::MayRedirect(row.from, row.to, error), row.error == nullptr);
        EXPECT_EQ(error, row.error ? row.error : "");
    }
}

TEST_F(LinuxServices, DataFilesAreTheUsersOnlyAndReadsAreBounded) {
    IUpdateServices& services = testing::LinuxServices();
    // The data/kavo-demo folder does not exist yet, so the first atomic write must create it.
    const WString path = WString::FromUtf8((m_dir / "data/kavo-demo/state.xml").string());
    ASSERT_TRUE(services.WriteFileAtomically(path, "one"));
    ASSERT_TRUE(services.WriteFileAtomically(path, "two"));
    std::string bytes;
    EXPECT_TRUE(services.ReadFileBounded(path, 3, bytes));
    EXPECT_EQ(bytes, "two");
    // The bound is inclusive: 3 bytes read with a limit of 3. A limit of 2 fails and leaves the
    // output empty rather than holding a partial read.
    EXPECT_FALSE(services.ReadFileBounded(path, 2, bytes));
    EXPECT_TRUE(bytes.empty());
    // Masking with perms::all drops the file-type bits, so the checks are for exactly 0700 on the
    // folder and 0600 on the file.
    EXPECT_EQ(fs::status(m_dir / "data/kavo-demo").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(m_dir / "data/kavo-demo/state.xml").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // After two atomic writes, only state.xml may remain in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "data/kavo-demo"), fs::directory_iterator()), 1)
        << "no temporary file left behind";
    EXPECT_TRUE(services.RemoveFile(path));
    EXPECT_FALSE(services.ReadFileBounded(path, 3, bytes));
}

}  // namespace
}  // namespace kavo::update
