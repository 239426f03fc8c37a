#pragma once

// What the update module (src/update/) is handed by the platform: hashing and
// signature checks, bounded HTTP, the per-user data folder and its files, the
// clock, random numbers, and work off the GUI thread. The module decides; these
// only carry out. Every check here fails closed: a service that cannot do
// what it is asked answers "no" (false, an empty result), never a guess.
//
// Threads: RunOffGuiThread's work may call the hashing, signature, HTTP, file,
// clock and random services; everything else (and RunOffGuiThread,
// CallOnGuiThreadLater themselves) is called on the GUI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "skin/wstring.h"

namespace kavo {

using Sha256Digest = std::array<uint8_t, 32>;

// The answer to a bounded GET.
struct HttpResult {
    enum class Status {
        kOk,        // a 2xx answer whose body is in `body`
        kHttpError, // the server answered with another status (`httpStatus`)
        kTooLarge,  // the body went past the limit: cut off, `body` empty
        kFailed,    // no answer: name lookup, connection, TLS, timeout
    };
    Status status = Status::kFailed;
    int httpStatus = 0;
    std::string body;
    std::string error;  // one line for the log when not kOk
};

// One step of a resumable download: GET `url` from byte `offset` on (with
// Range and, when `etag` is not empty, If-Range), appending to `path`.
struct RangeRequest {
    std::string url;
    WString path;          // the partial file; created when missing
    uint64_t offset = 0;   // bytes already in the file that the server is asked to skip
    std::string etag;      // the validator the first bytes were fetched under
    uint64_t limit = 0;    // the whole file's declared size: never more bytes than this in the file
    unsigned timeoutSeconds = 30;
};

struct RangeResult {
    enum class Status {
        kComplete,  // the file now holds `limit` bytes
        kPartial,   // the transfer stopped early: ask again from `fileSize`
        kTooLarge,  // the server sent more than `limit`: cut off, the file emptied
        kFailed,    // no usable answer (`httpStatus` when the server gave one)
    };
    Status status = Status::kFailed;
    int httpStatus = 0;
    uint64_t fileSize = 0;   // bytes in the file afterwards
    bool restarted = false;  // the server sent the whole file (200): the file was refilled from 0
    std::string etag;        // the answer's ETag (empty when none)
    std::string error;
};

class IUpdateServices {
public:
    virtual ~IUpdateServices() = default;

    // ---- Crypto --------------------------------------------------------------
    virtual bool Sha256(std::string_view bytes, Sha256Digest& digest) = 0;
    virtual bool Sha256OfFile(const WString& path, Sha256Digest& digest) = 0;
    // ECDSA P-256 with SHA-256: whether `derSignature` (an ASN.1 DER
    // ECDSA-Sig-Value, as `openssl dgst -sha256 -sign` writes it) signs exactly
    // `data` under the SubjectPublicKeyInfo PEM `publicKeyPem`. False on any
    // failure, including a key that is not a P-256 public key.
    virtual bool VerifySignature(std::string_view publicKeyPem, std::string_view data,
                                 std::string_view derSignature) = 0;

    // ---- Network (off the GUI thread) ----------------------------------------
    // GET within `timeoutSeconds` for the whole transfer (connection,
    // headers and body: a server that trickles its answer is cut off there,
    // kFailed); redirects followed only to http(s), never from https to
    // http. More than `maxBytes` of body is kTooLarge.
    virtual HttpResult HttpGet(const std::string& url, uint64_t maxBytes, unsigned timeoutSeconds) = 0;
    // One resumable step (see RangeRequest), within its timeoutSeconds for
    // the whole transfer (what came before the deadline is kept: kPartial),
    // redirected as HttpGet is.
    virtual RangeResult DownloadRange(const RangeRequest& request) = 0;

    // ---- The user's data -----------------------------------------------------
    // The client's per-user data folder for `package` (a package name the
    // caller has checked): Linux $XDG_DATA_HOME/<package> (default
    // ~/.local/share/<package>), Windows %LOCALAPPDATA%\<package>. Not created
    // here; empty when it cannot be known.
    virtual WString DataFolder(std::string_view package) = 0;
    // Reads a whole file of at most `maxBytes`; false when missing, unreadable
    // or larger (then `bytes` is empty).
    virtual bool ReadFileBounded(const WString& path, uint64_t maxBytes, std::string& bytes) = 0;
    // Replaces a file at once (written beside it, then renamed over it),
    // creating its folder; both readable and writable only by the user.
    virtual bool WriteFileAtomically(const WString& path, std::string_view bytes) = 0;
    virtual bool RemoveFile(const WString& path) = 0;

    // ---- Clock and chance ------------------------------------------------------
    // Seconds since 1970-01-01 UTC.
    virtual int64_t UnixTime() = 0;
    // A number from the system's cryptographic generator.
    virtual uint32_t RandomNumber() = 0;

    // ---- Threads (GUI thread) ----------------------------------------------------
    // Runs `work` on another thread, then `done` on the GUI thread.
    virtual void RunOffGuiThread(std::function<void()> work, std::function<void()> done) = 0;
    // Runs `call` on the GUI thread once, `milliseconds` from now (0: as soon
    // as the queued events are handled).
    virtual void CallOnGuiThreadLater(uint64_t milliseconds, std::function<void()> call) = 0;

    // ---- The installed program (Windows) -------------------------------------------
    // A Windows install keeps each version in a folder of its own and starts
    // through an entry program that picks one (platform/win32/install_layout.h).
    // Elsewhere programs come from the system's packages and these do nothing.
    //
    // Whether this program is an installed version that a setup can replace.
    virtual bool CanInstallSetups() { return false; }
    // The versions this install set aside after failed starts: never installed again.
    virtual std::vector<std::string> SetAsideVersions() { return {}; }
    // This version has shown its login page: it stays, the versions below it go.
    virtual void ConfirmStarted(std::string_view /*package*/) {}
    // Accepts the setup waiting at `path` (exactly `size` bytes whose SHA-256
    // is `sha256`, read through the handle it then runs from) and runs it
    // silently into this install; with `wait`, until it ends. `signerKey` is
    // the manifest's record of the setup's signer (lower-case hex SHA-256 of
    // its certificate's SubjectPublicKeyInfo), empty when it names none: a
    // signed client then holds the setup to its own certificate's key.
    // `version` is the version the setup installs: one below this program
    // (offered in place of a pulled one) sets this version aside, so the
    // install runs the lower one from then on. False, with one line in
    // `error`, when it is not accepted or does not install.
    virtual bool InstallSetup(const WString& /*path*/, uint64_t /*size*/, const Sha256Digest& /*sha256*/,
                              const std::string& /*signerKey*/, const std::string& /*version*/, bool /*wait*/,
                              std::string& error) {
        error = "this program does not install setups";
        return false;
    }
    // Starts the install's entry program (it runs the newest version that may run).
    virtual bool StartInstalledProgram() { return false; }
    // Work for the end of the process, whichever way it ends on its own
    // (the platform's EndProcess included); run once.
    virtual void SetExitWork(std::function<void()> /*work*/) {}
    virtual void RunExitWork() {}
};

}  // namespace kavo
