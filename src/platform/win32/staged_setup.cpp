#include "platform/win32/staged_setup.h"

#include "platform/win32/cng_crypto.h"
#include "platform/win32/setup_signer.h"
#include "platform/win32/start_program.h"

namespace kavo::win32 {

bool AcceptStagedSetup(const WString& path, uint64_t size, const Sha256Digest& sha256, const std::string& signerKey,
                       AcceptedSetup& accepted, std::string& error) {
    // Shared for reading only: while it is held, nobody can write the file,
    // and it cannot be renamed or deleted.
    KernelHandle file(::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = "the staged setup cannot be opened (error " + std::to_string(::GetLastError()) + ")";
        return false;
    }
    LARGE_INTEGER actual{};
    if (!::GetFileSizeEx(file.Get(), &actual) || static_cast<uint64_t>(actual.QuadPart) != size) {
        error = "the staged setup is not " + std::to_string(size) + " bytes long";
        return false;
    }
    Digest256 digest{};
    if (!Sha256OfOpenFile(file.Get(), digest) || digest != sha256) {
        error = "the staged setup's SHA-256 does not match the manifest";
        return false;
    }
    // A client signed by the operator runs only a setup signed with the
    // operator's key, checked on the bytes held open.
    if (!SetupSignedLikeProgram(ThisProgramPath(), std::wstring(Wide(path)), file.Get(), signerKey, error))
        return false;
    accepted.path = path;
    accepted.file = std::move(file);
    return true;
}

bool RunAcceptedSetup(const AcceptedSetup& setup, const WString& installRoot, unsigned waitMilliseconds,
                      std::string& error) {
    if (!setup.file) {
        error = "no accepted setup";
        return false;
    }
    // NSIS takes the folder as the last argument, unquoted, spaces and all.
    std::wstring arguments = L"/S";
    if (!installRoot.IsEmpty()) arguments += L" /D=" + std::wstring(Wide(installRoot));
    const KernelHandle child = StartProgram(setup.path, arguments, WString());
    if (!child) {
        error = "the setup does not start (error " + std::to_string(::GetLastError()) + ")";
        return false;
    }
    if (waitMilliseconds == 0) return true;
    if (::WaitForSingleObject(child.Get(), waitMilliseconds) != WAIT_OBJECT_0) {
        error = "the setup did not finish in time";
        return false;
    }
    DWORD code = 1;
    ::GetExitCodeProcess(child.Get(), &code);
    if (code != 0) {
        error = "the setup ended with code " + std::to_string(code);
        return false;
    }
    return true;
}

}  // namespace kavo::win32
