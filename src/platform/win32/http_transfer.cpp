#include "platform/win32/http_transfer.h"

#include "platform/win32/handles.h"

#include <winhttp.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kavo::win32 {

namespace {

struct InternetTraits {
    static HINTERNET Invalid() { return nullptr; }
    static bool IsValid(HINTERNET h) { return h != nullptr; }
    static void Close(HINTERNET h) { ::WinHttpCloseHandle(h); }
};
using Internet = UniqueHandle<HINTERNET, InternetTraits>;

constexpr DWORD kReadChunk = 64 * 1024;

std::string ErrorLine(const std::string& step) {
    return step + " failed (error " + std::to_string(::GetLastError()) + ")";
}

// Runs an exchange's blocking WinHTTP calls on a thread of its own, so that
// the exchange can stop waiting at its deadline whatever the server does:
// WinHTTP's own timeouts bound each network operation, and a server that
// trickles its headers or its body a byte at a time never trips them. A
// call still running at the deadline is left behind; what it uses (the
// headers, the buffer) is shared with its thread and freed by the last of
// the two to let go. Closing the request then ends the call on Windows;
// Wine ends it at its next network timeout.
class BlockingCalls {
public:
    enum class Call { kSend, kRead };

    BlockingCalls() : m_shared(new Shared) {
        m_shared->go = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_shared->done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE thread = m_shared->go && m_shared->done ? ::CreateThread(nullptr, 0, Loop, m_shared, 0, nullptr) : nullptr;
        if (thread) {
            ::InterlockedIncrement(&m_shared->references);
            ::CloseHandle(thread);
        }
        m_running = thread != nullptr;
    }
    ~BlockingCalls() {
        m_shared->quit = 1;
        ::SetEvent(m_shared->go);
        Release(m_shared);
    }
    BlockingCalls(const BlockingCalls&) = delete;
    BlockingCalls& operator=(const BlockingCalls&) = delete;

    // kSend: sends the request with `headers` and waits for the answer's
    // headers. kRead: waits for the next bytes of the body and takes at most
    // a chunk of them (none at its end). Waits until `deadline`
    // (GetTickCount64): false with `timedOut` past it, false with the
    // call's last error when it fails.
    bool Run(Call call, HINTERNET request, const std::wstring& headers, uint64_t deadline, bool& timedOut,
             DWORD& error) {
        timedOut = false;
        if (!m_running) {
            error = ERROR_NOT_ENOUGH_MEMORY;
            return false;
        }
        m_shared->call = call;
        m_shared->request = request;
        m_shared->headers = headers;
        ::SetEvent(m_shared->go);
        const uint64_t now = ::GetTickCount64();
        const DWORD wait = now >= deadline ? 0 : static_cast<DWORD>(std::min<uint64_t>(deadline - now, 0x7FFFFFFF));
        if (::WaitForSingleObject(m_shared->done, wait) != WAIT_OBJECT_0) {
            // Left behind: the thread ends after this call.
            m_running = false;
            timedOut = true;
            return false;
        }
        error = m_shared->error;
        return m_shared->result != FALSE;
    }

    // What the last kRead took.
    const char* Bytes() const { return m_shared->buffer.data(); }
    DWORD Count() const { return m_shared->count; }

private:
    struct Shared {
        LONG references = 1;
        HANDLE go = nullptr, done = nullptr;
        volatile LONG quit = 0;
        Call call = Call::kSend;
        HINTERNET request = nullptr;
        std::wstring headers;
        std::vector<char> buffer = std::vector<char>(kReadChunk);
        DWORD count = 0;
        BOOL result = FALSE;
        DWORD error = 0;
    };

    static void Release(Shared* shared) {
        if (::InterlockedDecrement(&shared->references) != 0) return;
        if (shared->go) ::CloseHandle(shared->go);
        if (shared->done) ::CloseHandle(shared->done);
        delete shared;
    }

    static BOOL Perform(Shared& s) {
        if (s.call == Call::kSend)
            return ::WinHttpSendRequest(s.request, s.headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : s.headers.c_str(),
                                        s.headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0,
                                        0) &&
                   ::WinHttpReceiveResponse(s.request, nullptr);
        DWORD available = 0;
        s.count = 0;
        if (!::WinHttpQueryDataAvailable(s.request, &available)) return FALSE;
        if (available == 0) return TRUE;
        if (!::WinHttpReadData(s.request, s.buffer.data(), available < kReadChunk ? available : kReadChunk, &s.count))
            return FALSE;
        if (s.count > 0) return TRUE;
        // Bytes were announced and none came: the connection ended.
        ::SetLastError(ERROR_HANDLE_EOF);
        return FALSE;
    }

    static DWORD WINAPI Loop(void* parameter) {
        auto* shared = static_cast<Shared*>(parameter);
        while (::WaitForSingleObject(shared->go, INFINITE) == WAIT_OBJECT_0 && !shared->quit) {
            shared->result = Perform(*shared);
            shared->error = ::GetLastError();
            ::SetEvent(shared->done);
        }
        Release(shared);
        return 0;
    }

    Shared* m_shared;
    bool m_running = false;
};

// One request on its way: session, connection and request handles, and the
// deadline of the whole transfer.
class Exchange {
public:
    // Sends GET `url` with `headers` (CRLF-separated, may be empty) and
    // waits for the answer's headers.
    bool Start(const std::string& url, const std::wstring& headers, unsigned timeoutSeconds, std::string& error) {
        m_seconds = timeoutSeconds;
        m_deadline = ::GetTickCount64() + uint64_t(timeoutSeconds) * 1000;
        const WString wideUrl = WString::FromUtf8(url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
            static_cast<DWORD>(-1);
        if (!::WinHttpCrackUrl(Wide(wideUrl), 0, 0, &parts) ||
            (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
            error = "not an http(s) address: " + url;
            return false;
        }
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (path.empty()) path = L"/";

        m_session.Reset(::WinHttpOpen(L"Kavo", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0));
        if (!m_session) return (error = ErrorLine("WinHttpOpen")), false;
        const int ms = static_cast<int>(timeoutSeconds * 1000);
        ::WinHttpSetTimeouts(m_session.Get(), ms, ms, ms, ms);
        // Redirects stay on http(s) (WinHTTP knows no other scheme) and never
        // go from https down to http.
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
        ::WinHttpSetOption(m_session.Get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
        m_connection.Reset(::WinHttpConnect(m_session.Get(), host.c_str(), parts.nPort, 0));
        if (!m_connection) return (error = ErrorLine("WinHttpConnect")), false;
        m_request.Reset(::WinHttpOpenRequest(m_connection.Get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES,
                                             parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
        if (!m_request) return (error = ErrorLine("WinHttpOpenRequest")), false;
        // On the request too: not every WinHTTP hands the session's on.
        ::WinHttpSetTimeouts(m_request.Get(), ms, ms, ms, ms);
        DWORD responseTimeout = static_cast<DWORD>(ms);
        ::WinHttpSetOption(m_request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                           sizeof responseTimeout);
        // Connection, request and the answer's headers, within the deadline.
        return Blocking(BlockingCalls::Call::kSend, headers, "the request for " + url, error);
    }

    int Status() {
        DWORD status = 0, size = sizeof status;
        if (!::WinHttpQueryHeaders(m_request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return 0;
        return static_cast<int>(status);
    }

    // A header's value in ASCII, empty when absent.
    std::string Header(DWORD which) {
        DWORD size = 0;
        ::WinHttpQueryHeaders(m_request.Get(), which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                              WINHTTP_NO_HEADER_INDEX);
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0 || size > 4096) return {};
        std::vector<wchar_t> value(size / sizeof(wchar_t) + 1);
        if (!::WinHttpQueryHeaders(m_request.Get(), which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                                   WINHTTP_NO_HEADER_INDEX))
            return {};
        std::string out;
        for (size_t i = 0; i < size / sizeof(wchar_t); ++i)
            out += (value[i] > 0 && value[i] < 0x7F) ? static_cast<char>(value[i]) : '?';
        return out;
    }

    // The next piece of the body: false on a failure or past the deadline,
    // true with an empty `piece` at its end.
    bool Read(std::vector<char>& piece, std::string& error) {
        piece.clear();
        if (!Blocking(BlockingCalls::Call::kRead, std::wstring(), "reading the answer", error)) return false;
        piece.assign(m_calls.Bytes(), m_calls.Bytes() + m_calls.Count());
        return true;
    }

private:
    bool Blocking(BlockingCalls::Call call, const std::wstring& headers, const std::string& step, std::string& error) {
        bool timedOut = false;
        DWORD code = 0;
        if (m_calls.Run(call, m_request.Get(), headers, m_deadline, timedOut, code)) return true;
        if (timedOut) {
            // Ends the call left behind, where the system can.
            m_request.Reset();
            error = "the transfer took longer than " + std::to_string(m_seconds) + " s";
        } else if (code == ERROR_HANDLE_EOF) {
            error = "the connection closed early";
        } else {
            error = step + " failed (error " + std::to_string(code) + ")";
        }
        return false;
    }

    Internet m_session, m_connection, m_request;
    BlockingCalls m_calls;
    uint64_t m_deadline = 0;
    unsigned m_seconds = 0;
};

// The first byte and the whole size of a "bytes FIRST-LAST/SIZE" answer
// (size -1 for "*").
bool ParseContentRange(const std::string& text, uint64_t& first, int64_t& size) {
    if (text.compare(0, 6, "bytes ") != 0) return false;
    const char* p = text.c_str() + 6;
    char* end = nullptr;
    first = std::strtoull(p, &end, 10);
    if (end == p || *end != '-') return false;
    p = end + 1;
    std::strtoull(p, &end, 10);
    if (end == p || *end != '/') return false;
    p = end + 1;
    if (*p == '*' && p[1] == '\0') {
        size = -1;
        return true;
    }
    size = static_cast<int64_t>(std::strtoull(p, &end, 10));
    return end != p && *end == '\0';
}

bool SetFileSize(HANDLE file, uint64_t size) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

uint64_t FileSize(HANDLE file) {
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(file, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

}  // namespace

HttpResult HttpGetBounded(const std::string& url, uint64_t maxBytes, unsigned timeoutSeconds) {
    HttpResult result;
    Exchange exchange;
    if (!exchange.Start(url, std::wstring(), timeoutSeconds, result.error)) return result;
    result.httpStatus = exchange.Status();
    if (result.httpStatus < 200 || result.httpStatus > 299) {
        result.status = HttpResult::Status::kHttpError;
        result.error = "the server answered " + std::to_string(result.httpStatus) + " for " + url;
        return result;
    }
    std::vector<char> piece;
    for (;;) {
        if (!exchange.Read(piece, result.error)) {
            result.body.clear();
            return result;
        }
        if (piece.empty()) break;
        if (result.body.size() + piece.size() > maxBytes) {
            result.body.clear();
            result.status = HttpResult::Status::kTooLarge;
            result.error = url + " is larger than " + std::to_string(maxBytes) + " bytes";
            return result;
        }
        result.body.append(piece.data(), piece.size());
    }
    result.status = HttpResult::Status::kOk;
    return result;
}

RangeResult DownloadRangeStep(const RangeRequest& request) {
    RangeResult result;
    KernelHandle file(::CreateFileW(Wide(request.path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        result.error = ErrorLine("opening the download");
        return result;
    }
    // The file holds at most the bytes the bookkeeping vouches for.
    uint64_t offset = request.offset;
    if (FileSize(file.Get()) < offset || offset > request.limit) offset = 0;
    if (!SetFileSize(file.Get(), offset)) {
        result.error = ErrorLine("preparing the download");
        return result;
    }
    result.fileSize = offset;
    if (offset == request.limit) {
        result.status = RangeResult::Status::kComplete;
        result.etag = request.etag;
        return result;
    }

    std::wstring headers;
    if (offset > 0) {
        headers = L"Range: bytes=" + std::to_wstring(offset) + L"-";
        if (!request.etag.empty()) headers += L"\r\nIf-Range: " + std::wstring(request.etag.begin(), request.etag.end());
    }
    Exchange exchange;
    if (!exchange.Start(request.url, headers, request.timeoutSeconds, result.error)) return result;
    const int status = exchange.Status();
    result.httpStatus = status;
    result.etag = exchange.Header(WINHTTP_QUERY_ETAG);
    bool restarted = false;
    if (status == 200) {
        // The whole file: what the server holds now is another file than the
        // first bytes came from, or it takes no ranges.
        restarted = offset > 0;
        offset = 0;
        if (!SetFileSize(file.Get(), 0)) {
            result.error = ErrorLine("restarting the download");
            return result;
        }
    } else if (status == 206 && offset > 0) {
        uint64_t first = 0;
        int64_t size = 0;
        if (!ParseContentRange(exchange.Header(WINHTTP_QUERY_CONTENT_RANGE), first, size) || first != offset) {
            result.error = "the server answered another range than asked for";
            return result;
        }
        if (size >= 0 && static_cast<uint64_t>(size) > request.limit) {
            SetFileSize(file.Get(), 0);
            result.fileSize = 0;
            result.status = RangeResult::Status::kTooLarge;
            result.error = request.url + " is larger than its declared " + std::to_string(request.limit) + " bytes";
            return result;
        }
    } else {
        result.error = "the server answered " + std::to_string(status) + " for " + request.url;
        return result;
    }

    std::vector<char> piece;
    uint64_t size = offset;
    bool ended = true;
    for (;;) {
        if (!exchange.Read(piece, result.error)) {
            ended = false;
            break;
        }
        if (piece.empty()) break;
        if (size + piece.size() > request.limit) {
            SetFileSize(file.Get(), 0);
            result.fileSize = 0;
            result.status = RangeResult::Status::kTooLarge;
            result.error = request.url + " is larger than its declared " + std::to_string(request.limit) + " bytes";
            return result;
        }
        DWORD written = 0;
        if (!::WriteFile(file.Get(), piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr) ||
            written != piece.size()) {
            result.error = ErrorLine("writing the download");
            ended = false;
            break;
        }
        size += written;
    }
    ::FlushFileBuffers(file.Get());
    result.fileSize = size;
    result.restarted = restarted;
    result.status = size == request.limit ? RangeResult::Status::kComplete : RangeResult::Status::kPartial;
    if (ended && size != request.limit && result.error.empty())
        result.error = "the answer ended after " + std::to_string(size) + " of " + std::to_string(request.limit) + " bytes";
    return result;
}

}  // namespace kavo::win32
