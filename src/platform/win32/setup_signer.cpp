#include "platform/win32/setup_signer.h"

#include "platform/win32/win32_headers.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>

namespace kavo::win32 {

namespace {

std::string Hex(long code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(code));
    return text;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr,
                              nullptr);
    return out;
}

// Keeps WinVerifyTrust's state until its signer has been read.
class TrustCheck {
public:
    TrustCheck(const std::wstring& path, HANDLE file) {
        m_file.cbStruct = sizeof m_file;
        m_file.pcwszFilePath = path.c_str();
        m_file.hFile = file;
        if (file) {
            LARGE_INTEGER start{};
            ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
        }
        m_data.cbStruct = sizeof m_data;
        m_data.dwUIChoice = WTD_UI_NONE;
        m_data.fdwRevocationChecks = WTD_REVOKE_NONE;
        m_data.dwUnionChoice = WTD_CHOICE_FILE;
        m_data.pFile = &m_file;
        m_data.dwStateAction = WTD_STATEACTION_VERIFY;
        m_data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
        m_code = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &m_action, &m_data);
    }
    ~TrustCheck() {
        m_data.dwStateAction = WTD_STATEACTION_CLOSE;
        ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &m_action, &m_data);
    }
    TrustCheck(const TrustCheck&) = delete;
    TrustCheck& operator=(const TrustCheck&) = delete;

    LONG Code() const { return m_code; }
    PCCERT_CONTEXT Signer() const {
        CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(m_data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer = provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        CRYPT_PROVIDER_CERT* cert = signer && signer->csCertChain ? ::WTHelperGetProvCertFromChain(signer, 0) : nullptr;
        return cert ? cert->pCert : nullptr;
    }

private:
    GUID m_action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO m_file{};
    WINTRUST_DATA m_data{};
    LONG m_code = 0;
};

}  // namespace

FileSignature ReadFileSignature(const std::wstring& path, HANDLE file) {
    FileSignature result;
    TrustCheck check(path, file);
    result.code = check.Code();
    switch (static_cast<HRESULT>(check.Code())) {
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
        result.status = SignatureStatus::Unsigned;
        return result;
    case ERROR_SUCCESS:
        break;
    default:
        result.status = SignatureStatus::Failed;
        return result;
    }
    PCCERT_CONTEXT cert = check.Signer();
    if (!cert) return result;  // verified, yet no signer to name: not trusted
    const CERT_NAME_BLOB& subject = cert->pCertInfo->Subject;
    result.subject.assign(subject.pbData, subject.pbData + subject.cbData);
    wchar_t name[256] = {};
    ::CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
    result.signerName = name;
    result.status = SignatureStatus::Verified;
    return result;
}

bool SetupSignedLikeProgram(const std::wstring& program, const std::wstring& setup, HANDLE setupFile,
                            std::string& why) {
    const FileSignature own = ReadFileSignature(program);
    if (own.status != SignatureStatus::Verified) return true;
    const FileSignature other = ReadFileSignature(setup, setupFile);
    if (other.status == SignatureStatus::Unsigned) {
        why = "the setup is not signed, this client is signed by " + Narrow(own.signerName);
        return false;
    }
    if (other.status != SignatureStatus::Verified) {
        why = "the setup's signature does not verify (" + Hex(other.code) + ")";
        return false;
    }
    if (other.subject != own.subject) {
        why = "the setup is signed by " + Narrow(other.signerName) + ", this client by " + Narrow(own.signerName);
        return false;
    }
    return true;
}

std::wstring ThisProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace kavo::win32
