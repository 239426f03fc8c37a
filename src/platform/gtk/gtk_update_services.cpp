/*
 * Implements the update services on GTK: hashing and signature checks through OpenSSL, HTTP
 * through libsoup, bounded file reads and atomic writes through POSIX calls, and background work
 * on detached threads. A download starts with Send, which fills an Exchange with the session, the
 * message and the body stream, follows each checked redirect and returns the final answer.
 * ReadPiece then drains that stream in chunks. One Deadline per Exchange cancels the whole
 * transfer from a watchdog thread once its time is up. RunOffGuiThread loads the web engine before
 * starting a thread, and the work's completion comes back through GLib's main context.
 */
#include "platform/gtk/gtk_update_services.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/gtk/gtk_guard.h"
#include "platform/gtk/web_engine.h"

namespace kavo::gtk {

namespace {

// One 64 KiB buffer size, shared by file reads and network reads.
constexpr size_t kReadChunk = 64 * 1024;

// Reads `fd` to its end, handing each chunk to `take`; false on a read error
// or when `take` refuses a chunk.
template <typename Take>
bool ReadChunks(int fd, Take take) {
    // The buffer is allocated once and reused for every read; `take` sees only the first n bytes
    // of each chunk.
    std::string buffer(kReadChunk, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // An interrupted read is retried, not reported as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!take(buffer.data(), static_cast<size_t>(n))) return false;
    }
}

// Adapts a C free function to a unique_ptr deleter; a null pointer is never passed to it.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const {
        if (p) Free(p);
    }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

// Drops one GObject reference when the owning unique_ptr goes out of scope.
struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct ErrorFree {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};

// The UTF-8 form of the path is the byte string handed to the POSIX calls.
std::string Path(const WString& path) {
    return path.ToUtf8();
}

// A file descriptor closed on scope exit.
class Fd {
public:
    // Takes ownership of the descriptor; a negative value, meaning the open failed, is never
    // closed.
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A write may store fewer bytes than asked, so this loops until all are written; a zero return
// counts as a failure, so the loop cannot spin for ever.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A session that gives up on a silent connection after `timeoutSeconds` and
// decodes compressed answers (whose decoded size the readers bound).
GPtr<SoupSession> NewSession(unsigned timeoutSeconds) {
    // Both the connect/read timeout and the idle timeout are set to the same number of seconds.
    SoupSession* session = soup_session_new_with_options("timeout", timeoutSeconds, "idle-timeout",
                                                         timeoutSeconds, "user-agent", "kavo-update", nullptr);
    return GPtr<SoupSession>(session);
}

bool IsWebScheme(const char* address) {
    return g_str_has_prefix(address, "http://") || g_str_has_prefix(address, "https://");
}

// A whole transfer's deadline: connection, headers and body. The network
// library's own timeout is per read, so a server that trickles a byte at a
// time would hold a transfer for ever; past the deadline a watchdog cancels
// whatever the transfer is waiting on.
class Deadline {
public:
    // m_watch is declared last, so the thread starts only after the mutex, the flag and m_seconds
    // that Watch reads are constructed.
    explicit Deadline(unsigned seconds)
        : m_cancellable(g_cancellable_new()), m_seconds(seconds), m_watch([this] { Watch(); }) {}
    // Setting m_over under the lock and waking the watcher lets Watch return early; join then
    // waits for it, so the thread never outlives the object.
    ~Deadline() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_over = true;
        }
        m_wake.notify_all();
        m_watch.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* Cancellable() const { return m_cancellable.get(); }
    // The error to report for a failure: the deadline's when it struck.
    std::string Explain(const char* error) const {
        // m_passed is atomic because the watchdog thread sets it while the transfer thread reads
        // it. With 30 seconds this gives "no complete answer within 30 s".
        if (m_passed) return "no complete answer within " + std::to_string(m_seconds) + " s";
        return error ? error : "no answer";
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers spurious wakeups; a true result means the object ended before the
        // time ran out, so nothing is cancelled.
        if (m_wake.wait_for(lock, std::chrono::seconds(m_seconds), [this] { return m_over; })) return;
        m_passed = true;
        // Cancelling makes the pending soup_session_send or g_input_stream_read fail, and Explain
        // then reports the deadline instead of that error.
        g_cancellable_cancel(m_cancellable.get());
    }

    GPtr<GCancellable> m_cancellable;
    unsigned m_seconds;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_over = false;
    std::atomic<bool> m_passed{false};
    std::thread m_watch;  // last: it starts once the rest is set
};

// One GET under way: the answer's status and headers are in, the body is
// read from `stream`.
struct Exchange {
    // One deadline covers every redirect hop and the whole body, not each request separately.
    explicit Exchange(unsigned timeoutSeconds) : deadline(timeoutSeconds) {}
    Deadline deadline;
    GPtr<SoupSession> session;
    GPtr<SoupMessage> message;
    GPtr<GInputStream> stream;
    int status = 0;
    // After redirects these are the headers of the last answer, the one Send returned.
    SoupMessageHeaders* Headers() const { return soup_message_get_response_headers(message.get()); }
};

// The redirect counter runs from 0, so five redirects are followed and a sixth redirect answer
// fails.
constexpr int kMaxRedirects = 5;

// Sends a GET of `url` (http or https only), following redirects that
// MayRedirect allows; `prepare` may adjust the session and each request
// first. False with `error` when there is no answer.
template <typename Prepare>
bool Send(const std::string& url, unsigned timeoutSeconds, Prepare&& prepare, Exchange& exchange,
          std::string& error) {
    if (!IsWebScheme(url.c_str())) {
        error = "not an http(s) address";
        return false;
    }
    // One session serves every hop of this transfer.
    exchange.session = NewSession(timeoutSeconds);
    std::string address = url;
    for (int redirects = 0;; ++redirects) {
        // Each hop gets a new message; the reset releases the previous one.
        exchange.message.reset(soup_message_new("GET", address.c_str()));
        if (!exchange.message) {
            error = "not a valid address";
            return false;
        }
        // Redirects are followed here, where each one is checked first.
        soup_message_add_flags(exchange.message.get(), SOUP_MESSAGE_NO_REDIRECT);
        // `prepare` runs for every hop, so session changes and request headers apply to each
        // redirect target too.
        prepare(exchange.session.get(), soup_message_get_request_headers(exchange.message.get()));
        GError* failure = nullptr;
        exchange.stream.reset(soup_session_send(exchange.session.get(), exchange.message.get(),
                                                exchange.deadline.Cancellable(), &failure));
        // The owner frees the GError on every return path below.
        std::unique_ptr<GError, ErrorFree> owner(failure);
        if (!exchange.stream) {
            error = exchange.deadline.Explain(failure ? failure->message : nullptr);
            return false;
        }
        exchange.status = static_cast<int>(soup_message_get_status(exchange.message.get()));
        const char* location = soup_message_headers_get_one(exchange.Headers(), "Location");
        const bool redirect = exchange.status == 301 || exchange.status == 302 || exchange.status == 303 ||
                              exchange.status == 307 || exchange.status == 308;
        // A 3xx answer without a Location header is returned as the answer, with its redirect
        // status.
        if (!redirect || !location) return true;
        GUri* next = g_uri_parse_relative(soup_message_get_uri(exchange.message.get()), location,
                                          static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
        if (!next) {
            error = "redirected to an address that does not parse";
            return false;
        }
        gchar* text = g_uri_to_string(next);
        g_uri_unref(next);
        const std::string target = text ? text : "";
        g_free(text);
        // Each hop is checked against the address just requested, not against the first one.
        if (!MayRedirect(address, target, error)) return false;
        if (redirects == kMaxRedirects) {
            error = "more than " + std::to_string(kMaxRedirects) + " redirects";
            return false;
        }
        // The redirect's own body is closed before the next request is sent.
        g_input_stream_close(exchange.stream.get(), exchange.deadline.Cancellable(), nullptr);
        address = target;
    }
}

// The next piece of the body into `buffer`: its length, 0 at the end, -1
// with `error` when the transfer broke off or its deadline passed.
gssize ReadPiece(Exchange& exchange, std::string& buffer, std::string& error) {
    // g_input_stream_read returns the byte count, 0 at the end of the body, or -1 with `failure`
    // set.
    GError* failure = nullptr;
    const gssize n = g_input_stream_read(exchange.stream.get(), buffer.data(), buffer.size(),
                                         exchange.deadline.Cancellable(), &failure);
    std::unique_ptr<GError, ErrorFree> owner(failure);
    if (n < 0) error = exchange.deadline.Explain(failure ? failure->message : "read failed");
    return n;
}

class GtkUpdateServices : public IUpdateServices {
public:
    // One-shot digest; it succeeds only if OpenSSL reports success and wrote exactly the 32 bytes
    // the digest holds.
    bool Sha256(std::string_view bytes, Sha256Digest& digest) override {
        unsigned length = 0;
        return EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) == 1 &&
               length == digest.size();
    }

    bool Sha256OfFile(const WString& path, Sha256Digest& digest) override {
        // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
        Fd fd(::open(Path(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (fd.get() < 0) return false;
        MdCtxPtr ctx(EVP_MD_CTX_new());
        if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return false;
        if (!ReadChunks(fd.get(), [&ctx](const char* data, size_t size) {
                return EVP_DigestUpdate(ctx.get(), data, size) == 1;
            }))
            return false;
        unsigned length = 0;
        return EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) == 1 && length == digest.size();
    }

    bool VerifySignature(std::string_view publicKeyPem, std::string_view data,
                         std::string_view derSignature) override {
        // An empty key or signature is rejected, and the 16 KiB cap also keeps the size within the
        // int that BIO_new_mem_buf takes.
        if (publicKeyPem.empty() || derSignature.empty() || publicKeyPem.size() > 16 * 1024) return false;
        BioPtr bio(BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())));
        if (!bio) return false;
        PkeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
        // Only EC keys are accepted, and the group check below limits them to the P-256 curve
        // (OpenSSL's name prime256v1); the signature is DER-encoded ECDSA over SHA-256.
        if (!key || !EVP_PKEY_is_a(key.get(), "EC")) return false;
        char group[64] = {};
        size_t groupLength = 0;
        if (EVP_PKEY_get_group_name(key.get(), group, sizeof group, &groupLength) != 1 ||
            std::strcmp(group, "prime256v1") != 0)
            return false;
        MdCtxPtr ctx(EVP_MD_CTX_new());
        if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
        // Exactly 1 is a good signature; 0 a bad one and anything else an error.
        return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(derSignature.data()),
                                derSignature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                                data.size()) == 1;
    }

    HttpResult HttpGet(const std::string& url, uint64_t maxBytes, unsigned timeoutSeconds) override {
        HttpResult result;
        Exchange exchange(timeoutSeconds);
        if (!Send(url, timeoutSeconds, [](SoupSession*, SoupMessageHeaders*) {}, exchange, result.error))
            return result;
        result.httpStatus = exchange.status;
        // Any status outside 200..299, including a redirect with no Location, becomes kHttpError
        // with text such as "HTTP 404".
        if (result.httpStatus < 200 || result.httpStatus > 299) {
            result.status = HttpResult::Status::kHttpError;
            result.error = "HTTP " + std::to_string(result.httpStatus);
            return result;
        }
        // A declared length over the limit fails before any body is read: with maxBytes 1000 and
        // Content-Length 1500 the result is kTooLarge. A missing or zero length falls through to
        // counting.
        const goffset declared = soup_message_headers_get_content_length(exchange.Headers());
        if (declared > 0 && static_cast<uint64_t>(declared) > maxBytes) {
            result.status = HttpResult::Status::kTooLarge;
            return result;
        }
        std::string body;
        std::string buffer(kReadChunk, '\0');
        for (;;) {
            const gssize n = ReadPiece(exchange, buffer, result.error);
            // A broken read returns with the error text set and no body.
            if (n < 0) return result;
            if (n == 0) break;
            // Counting also bounds bodies whose length was undeclared or understated.
            if (body.size() + static_cast<size_t>(n) > maxBytes) {
                result.status = HttpResult::Status::kTooLarge;
                return result;
            }
            body.append(buffer.data(), static_cast<size_t>(n));
        }
        result.status = HttpResult::Status::kOk;
        result.body = std::move(body);
        return result;
    }

    RangeResult DownloadRange(const RangeRequest& request) override {
        RangeResult result;
        const std::string path = Path(request.path);
        // A resume point beyond the expected size cannot be requested.
        if (request.offset > request.limit) {
            result.error = "an offset past the size";
            return result;
        }
        Exchange exchange(request.timeoutSeconds);
        // Runs for each hop: compressed transfer is switched off, and a resume asks for
        // "bytes=offset-".
        auto ranged = [&request](SoupSession* session, SoupMessageHeaders* headers) {
            // Compressed bytes would not line up with the ranges of the file.
            soup_session_remove_feature_by_type(session, SOUP_TYPE_CONTENT_DECODER);
            if (request.offset == 0) return;
            soup_message_headers_set_range(headers, static_cast<goffset>(request.offset), -1);
            // With If-Range, a server whose file no longer matches the ETag sends the whole file
            // with 200 instead of a part.
            if (!request.etag.empty()) soup_message_headers_replace(headers, "If-Range", request.etag.c_str());
        };
        if (!Send(request.url, request.timeoutSeconds, ranged, exchange, result.error)) return result;
        result.httpStatus = exchange.status;
        SoupMessageHeaders* answer = exchange.Headers();
        if (const char* etag = soup_message_headers_get_one(answer, "ETag")) result.etag = etag;
        uint64_t start = 0;
        // A 206 is accepted only for a resume whose Content-Range starts exactly at the requested
        // offset. A 206 for offset 0 falls to the error branch.
        if (result.httpStatus == 206 && request.offset > 0) {
            goffset first = 0, last = 0, total = 0;
            if (!soup_message_headers_get_content_range(answer, &first, &last, &total) ||
                static_cast<uint64_t>(first) != request.offset) {
                result.error = "the server answered another range";
                return result;
            }
            start = request.offset;
        } else if (result.httpStatus == 200) {
            result.restarted = request.offset > 0;
        } else {
            result.error = "HTTP " + std::to_string(result.httpStatus);
            return result;
        }
        // The file is opened without O_TRUNC and then cut to `start`: a resume keeps bytes before
        // the offset, and a 200 empties the file.
        Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() < 0 || ::ftruncate(fd.get(), static_cast<off_t>(start)) != 0 ||
            ::lseek(fd.get(), static_cast<off_t>(start), SEEK_SET) < 0) {
            result.error = "cannot write " + path;
            return result;
        }
        uint64_t size = start;
        std::string buffer(kReadChunk, '\0');
        for (;;) {
            const gssize n = ReadPiece(exchange, buffer, result.error);
            // Both the end of the body and a broken read stop the loop; the bytes written so far
            // stay, with the error text set in the second case.
            if (n <= 0) break;
            // The check comes before the write, so the file never grows past `limit`.
            if (size + static_cast<uint64_t>(n) > request.limit) {
                // Emptied, so that no later step resumes from what overran.
                result.status = RangeResult::Status::kTooLarge;
                // The reported size is 0 when the truncation worked, otherwise the bytes still in
                // the file.
                result.fileSize = ::ftruncate(fd.get(), 0) == 0 ? 0 : size;
                return result;
            }
            if (!WriteAll(fd.get(), buffer.data(), static_cast<size_t>(n))) {
                result.error = "cannot write " + path;
                result.fileSize = size;
                return result;
            }
            size += static_cast<uint64_t>(n);
        }
        ::fsync(fd.get());
        result.fileSize = size;
        // Only an exact match is complete: with a limit of 5000 and 3000 bytes received, the
        // status is kPartial.
        result.status = size == request.limit ? RangeResult::Status::kComplete : RangeResult::Status::kPartial;
        return result;
    }

    // Gives the XDG user data folder joined with the package name, or an empty string when either
    // part is missing.
    WString DataFolder(std::string_view package) override {
        const char* base = g_get_user_data_dir();
        if (!base || !*base || package.empty()) return {};
        return WString::FromUtf8(std::string(base) + "/" + std::string(package));
    }

    bool ReadFileBounded(const WString& path, uint64_t maxBytes, std::string& bytes) override {
        bytes.clear();
        Fd fd(::open(Path(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        struct stat info {};
        // S_ISREG turns away directories, devices and pipes; the size test refuses a file already
        // too big before reading it.
        if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            static_cast<uint64_t>(info.st_size) > maxBytes)
            return false;
        std::string data;
        // Counting again during the read bounds a file that grows after fstat.
        if (!ReadChunks(fd.get(), [&data, maxBytes](const char* chunk, size_t size) {
                if (data.size() + size > maxBytes) return false;
                data.append(chunk, size);
                return true;
            }))
            return false;
        bytes = std::move(data);
        return true;
    }

    // The temporary file sits beside the target, so rename replaces the target in one step on the
    // same file system and readers see either the old or the new content.
    bool WriteFileAtomically(const WString& path, std::string_view bytes) override {
        const std::string target = Path(path);
        gchar* dir = g_path_get_dirname(target.c_str());
        // Missing parent folders are created with mode 0700; a folder that already exists also
        // counts as success.
        const bool made = g_mkdir_with_parents(dir, 0700) == 0;
        g_free(dir);
        if (!made) return false;
        std::string temporary = target + ".XXXXXX";
        // mkstemp replaces the XXXXXX in `temporary` in place, so the string then names the
        // created file.
        const int raw = ::mkstemp(temporary.data());  // mode 0600
        if (raw < 0) return false;
        bool ok;
        {
            Fd fd(raw);
            ok = WriteAll(fd.get(), bytes.data(), bytes.size()) && ::fsync(fd.get()) == 0;
        }
        ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
        // On any failure the temporary file is removed and the target is left untouched.
        if (!ok) ::unlink(temporary.c_str());
        return ok;
    }

    bool RemoveFile(const WString& path) override {
        // A file that was already absent counts as removed.
        return ::unlink(Path(path).c_str()) == 0 || errno == ENOENT;
    }

    // Wall-clock microseconds divided down to whole seconds since the epoch.
    int64_t UnixTime() override { return g_get_real_time() / G_USEC_PER_SEC; }

    uint32_t RandomNumber() override {
        uint32_t value = 0;
        // When OpenSSL cannot supply random bytes, GLib's generator is used instead.
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) value = g_random_int();
        return value;
    }

    void RunOffGuiThread(std::function<void()> work, std::function<void()> done) override {
        // The network library comes with the web engine, which the program
        // loads itself (web_engine.h); loading is the GUI thread's to do.
        LoadWebEngine();
        // Ownership of Pending passes across threads as a raw pointer; DoneThunk takes it back and
        // frees it.
        auto* pending = new Pending{std::move(work), std::move(done)};
        std::thread([pending] {
            // `done` is queued to the default main context after Guarded returns, so it runs on
            // the GUI thread after `work`.
            Guarded("update work", [pending] { pending->work(); });
            g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, DoneThunk, pending, nullptr);
        }).detach();
    }

    void CallOnGuiThreadLater(uint64_t milliseconds, std::function<void()> call) override {
        // The delay is clamped to the largest guint, the most milliseconds a GLib timeout takes.
        const guint delay = static_cast<guint>(std::min<uint64_t>(milliseconds, G_MAXUINT));
        // The callback returns G_SOURCE_REMOVE, so it runs once; GLib then calls DeleteCall to
        // free the heap-held function.
        g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, delay, CallThunk, new std::function<void()>(std::move(call)),
                           DeleteCall);
    }

private:
    struct Pending {
        std::function<void()> work;
        std::function<void()> done;
    };

    // The unique_ptr frees Pending after `done` returns, and an empty `done` is skipped.
    static gboolean DoneThunk(gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        Guarded("update result", [&] {
            if (pending->done) pending->done();
        });
        return G_SOURCE_REMOVE;
    }

    static gboolean CallThunk(gpointer data) {
        Guarded("update timer", [data] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
    }

    static void DeleteCall(gpointer data) { delete static_cast<std::function<void()>*>(data); }
};

}  // namespace

// Checks the target, not the source: http to https passes, https to http is refused, and any other
// scheme is refused.
bool MayRedirect(const std::string& from, const std::string& to, std::string& error) {
    if (!IsWebScheme(to.c_str())) {
        error = "redirected to an address that is not http(s): refused";
        return false;
    }
    if (g_str_has_prefix(from.c_str(), "https://") && !g_str_has_prefix(to.c_str(), "https://")) {
        error = "redirected from https to http: refused";
        return false;
    }
    return true;
}

// The only way to obtain these services; the class itself stays in the anonymous namespace.
std::unique_ptr<IUpdateServices> CreateGtkUpdateServices() {
    return std::make_unique<GtkUpdateServices>();
}

}  // namespace kavo::gtk
