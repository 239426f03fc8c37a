// The bounded GET and the resumable download step against a scripted server
// on the loopback address: each connection gets the next scripted answer,
// written byte for byte, so cut-off transfers, wrong ranges and oversized
// bodies are exactly what a bad network or a bad mirror would send.

#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/http_transfer.h"
#include "test_support.h"
#include "tiny_test.h"

namespace kavo::wintest {

namespace {

const std::string kSlow = "<slow>";

class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<std::string> answers) : m_answers(std::move(answers)) {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_socket, 4);
        m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedServer() {
        m_stop = true;
        ::closesocket(m_socket);
        m_thread.join();
        ::WSACleanup();
    }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    void Serve() {
        for (const std::string& answer : m_answers) {
            SOCKET client = ::accept(m_socket, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, got);
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            // "HOLD" answers nothing until the client gives up.
            if (answer == "HOLD") {
                while (::recv(client, buffer, sizeof buffer, 0) > 0) {
                }
            } else {
                // What follows kSlow goes a byte every 100 ms, until the
                // client or the test gives up.
                const size_t slow = answer.find(kSlow);
                const std::string fast = answer.substr(0, slow);
                ::send(client, fast.data(), static_cast<int>(fast.size()), 0);
                for (size_t i = slow == std::string::npos ? answer.size() : slow + kSlow.size();
                     i < answer.size() && !m_stop; ++i) {
                    ::Sleep(100);
                    if (::send(client, answer.data() + i, 1, 0) != 1) break;
                }
            }
            ::shutdown(client, SD_BOTH);
            ::closesocket(client);
        }
    }

    std::vector<std::string> m_answers;
    std::atomic<bool> m_stop{false};
    SOCKET m_socket;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

std::string Answer(const std::string& status, const std::string& headers, const std::string& body,
                   size_t declaredLength) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(declaredLength) +
           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}
std::string Answer(const std::string& status, const std::string& headers, const std::string& body) {
    return Answer(status, headers, body, body.size());
}

std::string Body(size_t size, char seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 31);
    return s;
}

std::string FileBytes(const std::wstring& path) {
    HANDLE f = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes(1 << 20, '\0');
    DWORD got = 0;
    ::ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    ::CloseHandle(f);
    bytes.resize(got);
    return bytes;
}

bool HasLine(const std::string& request, const std::string& line) {
    return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

}  // namespace

KT_TEST(BoundedGetAnswers) {
    const std::string body = "<kavoUpdate/>";
    ScriptedServer server({
        Answer("200 OK", "", body),
        Answer("200 OK", "", Body(5000, 'a')),
        Answer("404 Not Found", "", "no"),
        "HOLD",
    });
    HttpResult ok = win32::HttpGetBounded(server.Url("/feed/manifest.xml"), 4096, 10);
    KT_CHECK(ok.status == HttpResult::Status::kOk);
    KT_CHECK_EQ(ok.body, body);
    KT_CHECK_EQ(server.Requests()[0].substr(0, 27), std::string("GET /feed/manifest.xml HTTP"));

    HttpResult large = win32::HttpGetBounded(server.Url("/big"), 4096, 10);
    KT_CHECK(large.status == HttpResult::Status::kTooLarge);
    KT_CHECK(large.body.empty());

    HttpResult missing = win32::HttpGetBounded(server.Url("/missing"), 4096, 10);
    KT_CHECK(missing.status == HttpResult::Status::kHttpError);
    KT_CHECK_EQ(missing.httpStatus, 404);

    const DWORD start = ::GetTickCount();
    HttpResult silent = win32::HttpGetBounded(server.Url("/silent"), 4096, 2);
    KT_CHECK(silent.status == HttpResult::Status::kFailed);
    KT_CHECK(::GetTickCount() - start < 15000);

    KT_CHECK(win32::HttpGetBounded("ftp://127.0.0.1/x", 4096, 2).status == HttpResult::Status::kFailed);
    KT_CHECK(win32::HttpGetBounded("http://127.0.0.1:1/x", 4096, 2).status == HttpResult::Status::kFailed);
}

KT_TEST(ADownloadCutOffResumesWithItsValidator) {
    const std::string whole = Body(1000, 'x');
    ScriptedServer server({
        // The first transfer announces the whole file and stops halfway.
        Answer("200 OK", "ETag: \"v1\"\r\n", whole.substr(0, 500), whole.size()),
        Answer("206 Partial Content", "ETag: \"v1\"\r\nContent-Range: bytes 500-999/1000\r\n", whole.substr(500)),
    });
    const std::wstring path = ScratchFolder(L"kavo-download") + L"resume.part";
    ::DeleteFileW(path.c_str());
    RangeRequest request;
    request.url = server.Url("/setup.exe");
    request.path = win32::FromWide(path.c_str());
    request.limit = whole.size();
    request.timeoutSeconds = 10;

    RangeResult first = win32::DownloadRangeStep(request);
    KT_CHECK(first.status == RangeResult::Status::kPartial);
    KT_CHECK_EQ(first.fileSize, 500u);
    KT_CHECK_EQ(first.etag, std::string("\"v1\""));
    KT_CHECK(server.Requests()[0].find("Range:") == std::string::npos);

    request.offset = first.fileSize;
    request.etag = first.etag;
    RangeResult second = win32::DownloadRangeStep(request);
    KT_CHECK(second.status == RangeResult::Status::kComplete);
    KT_CHECK_EQ(second.fileSize, 1000u);
    KT_CHECK(FileBytes(path) == whole);
    const std::string asked = server.Requests().at(1);
    KT_CHECK(HasLine(asked, "Range: bytes=500-"));
    KT_CHECK(HasLine(asked, "If-Range: \"v1\""));
}

KT_TEST(ADownloadStepRefusesWhatItWasNotPromised) {
    const std::string whole = Body(1000, 'q');
    const std::string changed = Body(1000, 'r');
    struct Row {
        const char* what;
        std::string answer;
        uint64_t offset;
        RangeResult::Status status;
        std::string fileAfter;
    } rows[] = {
        {"the file changed on the server: it comes whole",
         Answer("200 OK", "ETag: \"v2\"\r\n", changed), 500, RangeResult::Status::kComplete, changed},
        {"more bytes than declared", Answer("200 OK", "", Body(1500, 'q')), 0, RangeResult::Status::kTooLarge, ""},
        {"more bytes than declared, no length given",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + Body(1500, 'q'), 0, RangeResult::Status::kTooLarge, ""},
        {"a range beyond the declared size",
         Answer("206 Partial Content", "Content-Range: bytes 500-1999/2000\r\n", Body(1500, 'q')), 500,
         RangeResult::Status::kTooLarge, ""},
        {"another range than asked for",
         Answer("206 Partial Content", "Content-Range: bytes 0-999/1000\r\n", whole), 500,
         RangeResult::Status::kFailed, whole.substr(0, 500)},
        {"an error status", Answer("416 Range Not Satisfiable", "", ""), 500, RangeResult::Status::kFailed,
         whole.substr(0, 500)},
    };
    const std::wstring path = ScratchFolder(L"kavo-download") + L"refuse.part";
    for (const Row& row : rows) {
        KT_SCOPE(row.what);
        HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        ::WriteFile(f, whole.data(), static_cast<DWORD>(row.offset), &written, nullptr);
        ::CloseHandle(f);
        ScriptedServer server({row.answer});
        RangeRequest request;
        request.url = server.Url("/setup.exe");
        request.path = win32::FromWide(path.c_str());
        request.offset = row.offset;
        request.etag = "\"v1\"";
        request.limit = whole.size();
        request.timeoutSeconds = 10;
        RangeResult result = win32::DownloadRangeStep(request);
        KT_CHECK_EQ(static_cast<int>(result.status), static_cast<int>(row.status));
        KT_CHECK(FileBytes(path) == row.fileAfter);
        KT_CHECK_EQ(result.fileSize, static_cast<uint64_t>(row.fileAfter.size()));
    }
}

KT_TEST(ATransferEndsAtItsDeadlineHoweverSlowlyTheServerSendsIt) {
    // A byte every 100 ms: the headers, or the body, would take a minute or
    // more, and no single network wait ever lasts long.
    const std::string padding(600, 'x');
    const std::string slowHeaders = "HTTP/1.1 200 OK\r\n" + kSlow + "X-Padding: " + padding + "\r\n\r\nbody";
    const std::string slowBody = Answer("200 OK", "", kSlow + Body(600, 'a'), 600);
    ScriptedServer server({slowHeaders, slowBody, slowHeaders, slowBody});
    struct Row {
        const char* what;
        bool download;
    } rows[] = {{"get, slow headers", false}, {"get, slow body", false},
                {"download, slow headers", true}, {"download, slow body", true}};
    const std::wstring path = ScratchFolder(L"kavo-download") + L"slow.part";
    for (const Row& row : rows) {
        KT_SCOPE(row.what);
        const ULONGLONG start = ::GetTickCount64();
        std::string error;
        if (row.download) {
            ::DeleteFileW(path.c_str());
            RangeRequest request;
            request.url = server.Url("/setup.exe");
            request.path = win32::FromWide(path.c_str());
            request.limit = 600;
            request.timeoutSeconds = 2;
            const RangeResult result = win32::DownloadRangeStep(request);
            KT_CHECK(result.status != RangeResult::Status::kComplete);
            KT_CHECK(result.fileSize < 600);
            error = result.error;
        } else {
            const HttpResult result = win32::HttpGetBounded(server.Url("/manifest.xml"), 4096, 2);
            KT_CHECK(result.status == HttpResult::Status::kFailed);
            KT_CHECK(result.body.empty());
            error = result.error;
        }
        KT_CHECK_EQ(error, std::string("the transfer took longer than 2 s"));
        // Well before the server would have finished (60 s and more).
        KT_CHECK(::GetTickCount64() - start < 15000);
    }
    ::DeleteFileW(path.c_str());
}

}  // namespace kavo::wintest
