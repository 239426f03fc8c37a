#include "platform/win32/staged_setup.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/win32/cng_crypto.h"
#include "platform/win32/setup_signer.h"
#include "platform/win32/start_program.h"

namespace kavo::win32 {

namespace {

// "D:P(A;OICI;FA;;;<user>)": a protected list granting the user full
// control of the folder and everything made in it.
std::wstring UserOnlyDescriptor() {
    HANDLE tokenHandle = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &tokenHandle)) return {};
    KernelHandle token(tokenHandle);
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return {};
    wchar_t* sid = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) return {};
    std::wstring descriptor = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
    ::LocalFree(sid);
    return descriptor;
}

}  // namespace

bool MakeUserOnlyFolder(const WString& folder) {
    const std::wstring text = UserOnlyDescriptor();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (text.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                                &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // Parents first (they keep what they inherit).
    const std::u16string& path = folder.str();
    for (size_t at = path.find_first_of(u"\\/", 3); at != std::u16string::npos;
         at = path.find_first_of(u"\\/", at + 1))
        ::CreateDirectoryW(Wide(WString(path.substr(0, at))), nullptr);
    bool ok = ::CreateDirectoryW(Wide(folder), &attributes) != 0;
    if (!ok && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        const DWORD a = ::GetFileAttributesW(Wide(folder));
        ok = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT) &&
             ::SetFileSecurityW(Wide(folder), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                descriptor);
    }
    ::LocalFree(descriptor);
    return ok;
}

bool AcceptStagedSetup(const WString& path, uint64_t size, const Sha256Digest& sha256, AcceptedSetup& accepted,
                       std::string& error) {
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
    // A client signed by the operator runs only a setup signed by the same
    // signer, checked on the bytes held open.
    if (!SetupSignedLikeProgram(ThisProgramPath(), std::wstring(Wide(path)), file.Get(), error)) return false;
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
