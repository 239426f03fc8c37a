/*
 * Declares the Windows implementation of every IUpdateServices call, with a private queue of calls
 * that the message-only window runs by id. Copying is deleted because the window's user data holds
 * this object's address, and a copy would not be found through it.
 */
#pragma once

// The update services on Windows: CNG for hashes and signatures, WinHTTP for
// the feed and the setup, the install layout (install_layout.h) for the
// versions, and a message-only window that brings work done on other threads
// back to the GUI thread.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/update_services.h"
#include "platform/win32/handles.h"

namespace kavo::win32 {

class Win32UpdateServices final : public IUpdateServices {
public:
    explicit Win32UpdateServices(HINSTANCE instance);
    ~Win32UpdateServices() override;
    Win32UpdateServices(const Win32UpdateServices&) = delete;
    Win32UpdateServices& operator=(const Win32UpdateServices&) = delete;

    bool Sha256(std::string_view bytes, Sha256Digest& digest) override;
    bool Sha256OfFile(const WString& path, Sha256Digest& digest) override;
    bool VerifySignature(std::string_view publicKeyPem, std::string_view data,
                         std::string_view derSignature) override;
    HttpResult HttpGet(const std::string& url, uint64_t maxBytes, unsigned timeoutSeconds) override;
    RangeResult DownloadRange(const RangeRequest& request) override;
    WString DataFolder(std::string_view package) override;
    bool ReadFileBounded(const WString& path, uint64_t maxBytes, std::string& bytes) override;
    bool WriteFileAtomically(const WString& path, std::string_view bytes) override;
    bool RemoveFile(const WString& path) override;
    int64_t UnixTime() override;
    uint32_t RandomNumber() override;
    void RunOffGuiThread(std::function<void()> work, std::function<void()> done) override;
    void CallOnGuiThreadLater(uint64_t milliseconds, std::function<void()> call) override;

    bool CanInstallSetups() override;
    std::vector<std::string> SetAsideVersions() override;
    void ConfirmStarted(std::string_view package) override;
    bool InstallSetup(const WString& path, uint64_t size, const Sha256Digest& sha256, const std::string& signerKey,
                      const std::string& version, bool wait, std::string& error) override;
    bool StartInstalledProgram() override;
    void SetExitWork(std::function<void()> work) override;
    void RunExitWork() override;

private:
    // Static because the window class needs a plain function. It finds the object through the
    // window's user data.
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void RunCall(uintptr_t id);
    uintptr_t AddCall(std::function<void()> call);

    // The message-only window; kRunCallMessage posts and timers sent to it run calls from m_calls.
    HWND m_window = nullptr;
    SRWLOCK m_lock = SRWLOCK_INIT;
    // The next id to hand out, starting at 1; guarded by m_lock.
    uintptr_t m_nextId = 1;
    // Pending calls by id, each removed as it runs; guarded by m_lock.
    std::map<uintptr_t, std::function<void()>> m_calls;
    // Set by SetExitWork and emptied by RunExitWork.
    std::function<void()> m_exitWork;
};

}  // namespace kavo::win32
