/*
 * Decides whether a downloaded setup may run by comparing its Authenticode signer with this
 * program's own. SetupSignedLikeProgram first reads this program's signature through
 * ReadFileSignature, falling back to EmbeddedSigner when the system cannot verify it. It then
 * checks the setup, using the handle it is held open by, against the manifest's key or that
 * signer's key. Signers are compared by SubjectPublicKeyHash, not by name. TrustCheck keeps
 * WinVerifyTrust's state open so the signer certificate can still be read after verification; the
 * state is released when the object goes.
 */
#include "platform/win32/setup_signer.h"

#include "platform/win32/win32_headers.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <vector>

#include "platform/win32/cng_crypto.h"

namespace kavo::win32 {

namespace {

// Eight hex digits after "0x", so a code of -1 prints as 0xffffffff.
std::string Hex(long code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(code));
    return text;
}

// The first call only measures the UTF-8 size; the second fills the buffer. Passing an explicit
// length keeps a terminator out of the result, and a failed conversion gives an empty string.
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
    // `path` is kept only as a pointer, so it must outlive the object. The handle may already have
    // been read to its end (AcceptStagedSetup hashes it first), so it is rewound before
    // WinVerifyTrust reads the bytes through it.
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
        // With WTD_STATEACTION_VERIFY, the state handle stays open in m_data after the call, so
        // Signer can still walk the chain.
        m_code = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &m_action, &m_data);
    }
    // Closing the state frees every pointer Signer returned, so a certificate must be used before
    // the TrustCheck goes.
    ~TrustCheck() {
        m_data.dwStateAction = WTD_STATEACTION_CLOSE;
        ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &m_action, &m_data);
    }
    TrustCheck(const TrustCheck&) = delete;
    TrustCheck& operator=(const TrustCheck&) = delete;

    LONG Code() const { return m_code; }
    // Takes the first signer and the first certificate of its chain, which is the signing
    // certificate itself. Returns null when any step yields nothing; the result belongs to the
    // trust state.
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

// Names longer than 255 characters are cut off; a failed call leaves the zeroed buffer, which
// gives an empty name.
std::wstring DisplayName(PCCERT_CONTEXT cert) {
    wchar_t name[256] = {};
    ::CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
    return name;
}

}  // namespace

// Re-encodes the SubjectPublicKeyInfo to DER in a buffer the call allocates, which is freed with
// LocalFree once hashed. Each digest byte becomes two lower-case digits, so 0xA7 gives "a7" and
// the whole key gives 64 characters.
std::string SubjectPublicKeyHash(PCCERT_CONTEXT certificate) {
    if (!certificate || !certificate->pCertInfo) return {};
    BYTE* der = nullptr;
    DWORD size = 0;
    if (!::CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &certificate->pCertInfo->SubjectPublicKeyInfo,
                               CRYPT_ENCODE_ALLOC_FLAG, nullptr, &der, &size))
        return {};
    Digest256 digest{};
    const bool hashed = Sha256Bytes(std::string_view(reinterpret_cast<const char*>(der), size), digest);
    ::LocalFree(der);
    if (!hashed) return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

// Only a missing signature or a file form no trust provider handles counts as Unsigned. Every
// other failure keeps the default Unverifiable, with the code kept for the message.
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
        return result;
    }
    PCCERT_CONTEXT cert = check.Signer();
    result.signerKey = SubjectPublicKeyHash(cert);
    // Verified, yet no signer key to compare: not trusted.
    if (result.signerKey.empty()) return result;
    result.signerName = DisplayName(cert);
    result.status = SignatureStatus::Verified;
    return result;
}

// Nothing here is verified: status stays Unverifiable even when a signer is found, and becomes
// Unsigned only when no embedded PKCS#7 is found. The signer info's size is asked for first, then
// read.
FileSignature EmbeddedSigner(const std::wstring& path) {
    FileSignature result;
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    if (!::CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                            CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &store, &message,
                            nullptr)) {
        result.status = SignatureStatus::Unsigned;
        return result;
    }
    // The first signer, found in the message's certificates by its issuer
    // and serial number.
    DWORD size = 0;
    std::vector<BYTE> info;
    if (::CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size > 0) {
        info.resize(size);
        if (!::CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, info.data(), &size)) info.clear();
    }
    if (!info.empty()) {
        const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(info.data());
        CERT_INFO wanted{};
        wanted.Issuer = signer->Issuer;
        wanted.SerialNumber = signer->SerialNumber;
        PCCERT_CONTEXT cert = ::CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                           CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
        result.signerKey = SubjectPublicKeyHash(cert);
        if (cert) {
            result.signerName = DisplayName(cert);
            ::CertFreeCertificateContext(cert);
        }
    }
    ::CryptMsgClose(message);
    ::CertCloseStore(store, 0);
    return result;
}

// Checks run in order, and the first failure wins. With no manifest key, a program signed with key
// K accepts only a verified setup signed with K. A setup signed with any other key is refused, and
// the message names both signers. A manifest key makes the program's own key unneeded, so an
// unreadable own signer fails only when both are empty.
bool SetupSignedLikeProgram(const std::wstring& program, const std::wstring& setup, HANDLE setupFile,
                            const std::string& signerKey, std::string& why) {
    // A signed client whose own signature the system cannot verify (a
    // changed file, a chain this machine does not trust) is still held to
    // the signer it names.
    FileSignature own = ReadFileSignature(program);
    if (own.status == SignatureStatus::Unsigned) return true;
    if (own.status != SignatureStatus::Verified) own = EmbeddedSigner(program);
    if (signerKey.empty() && own.signerKey.empty()) {
        why = "this client is signed, but its signer's certificate cannot be read";
        return false;
    }
    const FileSignature other = ReadFileSignature(setup, setupFile);
    if (other.status == SignatureStatus::Unsigned) {
        why = "the setup is not signed, this client is signed by " + Narrow(own.signerName);
        return false;
    }
    if (other.status != SignatureStatus::Verified) {
        why = "the setup is signed, but its signature cannot be verified (" + Hex(other.code) + ")";
        return false;
    }
    if (!signerKey.empty() && other.signerKey != signerKey) {
        why = "the setup is signed by " + Narrow(other.signerName) +
              " with another key than the one the manifest names for its signer";
        return false;
    }
    if (signerKey.empty() && other.signerKey != own.signerKey) {
        why = "the setup is signed by " + Narrow(other.signerName) + " with another key than this client's signer, " +
              Narrow(own.signerName);
        return false;
    }
    return true;
}

// When the path does not fit, GetModuleFileNameW returns the full buffer length, so the buffer is
// doubled and the call retried (260, 520, 1040...). A return of 0 means failure and gives an empty
// path.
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
