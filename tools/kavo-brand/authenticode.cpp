/*
 * Signs Windows executables with osslsigncode and reads back who signed one. SignWindowsFile
 * builds osslsigncode's arguments from SigningOptions and writes the signed copy beside the file.
 * It then renames that copy over the original and restores the original's permissions.
 * WindowsFileSigner parses the PKCS#7 blob from PeSignature and finds the first signer's
 * certificate. It returns the certificate's subject, organisation, common name and a SHA-256 of
 * its public key. SigningEnvironment and SigningFromEnvironment carry the options to a child
 * process through five environment variables, one per field.
 */
#include "authenticode.h"

#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>

#include "pe_image.h"
#include "process.h"
#include "update_keys.h"

namespace kavo::brand {

namespace fs = std::filesystem;

namespace {

// Both SigningEnvironment and SigningFromEnvironment use these names, so the two sides must agree
// on the same strings.
constexpr const char* kCertificateVariable = "KAVO_BRAND_SIGN_CERTIFICATE";
constexpr const char* kPasswordVariable = "KAVO_BRAND_SIGN_PASSWORD_FILE";
constexpr const char* kTimestampVariable = "KAVO_BRAND_SIGN_TIMESTAMP";
constexpr const char* kNameVariable = "KAVO_BRAND_SIGN_NAME";
constexpr const char* kUrlVariable = "KAVO_BRAND_SIGN_URL";

// Deleters that let unique_ptr free the OpenSSL objects on every return path.
struct Pkcs7Free {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// Only the first entry with that NID is read; a missing entry or a failed UTF-8 conversion gives
// an empty string. ASN1_STRING_to_UTF8 allocates the text, which is freed after it is copied.
std::string NameEntry(X509_NAME* name, int nid) {
    const int at = X509_NAME_get_index_by_NID(name, nid, -1);
    if (at < 0) return {};
    unsigned char* text = nullptr;
    const int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    if (length < 0) return {};
    std::string out(reinterpret_cast<char*>(text), static_cast<size_t>(length));
    OPENSSL_free(text);
    return out;
}

// An unset variable reads as empty, the same as one set to nothing.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

bool SignWindowsFile(const SigningOptions& options, const fs::path& file, const fs::path& work,
                     std::string& error) {
    const std::string tool = FindProgram("osslsigncode");
    if (tool.empty()) {
        error = "osslsigncode not found: signing needs it (Debian: apt install osslsigncode)";
        return false;
    }
    // Beside the file, so that it replaces it in one rename.
    fs::path signedCopy = file;
    signedCopy += ".signed";
    std::error_code ec;
    // A leftover .signed file from an earlier run is removed, so the exists check below can only
    // see what this run made.
    fs::remove(signedCopy, ec);
    // Paths are made absolute because osslsigncode runs in `work`.
    std::vector<std::string> argv = {tool, "sign", "-pkcs12", fs::absolute(options.certificate).string()};
    if (!options.passwordFile.empty())
        argv.insert(argv.end(), {"-readpass", fs::absolute(options.passwordFile).string()});
    argv.insert(argv.end(), {"-h", "sha256"});
    if (!options.programName.empty()) argv.insert(argv.end(), {"-n", options.programName});
    if (!options.infoUrl.empty()) argv.insert(argv.end(), {"-i", options.infoUrl});
    if (!options.timestampUrl.empty()) argv.insert(argv.end(), {"-ts", options.timestampUrl});
    argv.insert(argv.end(), {"-in", fs::absolute(file).string(), "-out", fs::absolute(signedCopy).string()});
    std::string output;
    if (RunProgram(argv, work, output) != 0 || !fs::exists(signedCopy)) {
        error = "osslsigncode could not sign " + file.u8string() + ":\n" + output;
        return false;
    }
    // The mode is read before the rename and put back after it, because the signed copy is a new
    // file that osslsigncode created.
    const fs::perms mode = fs::status(file, ec).permissions();
    fs::rename(signedCopy, file, ec);
    if (!ec) fs::permissions(file, mode, ec);
    if (ec) {
        error = "cannot replace " + file.u8string() + ": " + ec.message();
        return false;
    }
    return true;
}

bool WindowsFileSigner(const std::string& executable, Signer& signer, std::string& error) {
    signer = {};
    std::string signature;
    if (!PeSignature(executable, signature, &error)) return false;
    // An unsigned executable returns true with every field empty.
    if (signature.empty()) return true;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(signature.data());
    // A null result, or a type other than signed, means the signature does not read.
    std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &at, static_cast<long>(signature.size())));
    if (!p7 || !PKCS7_type_is_signed(p7.get())) {
        error = "the executable's signature does not read";
        return false;
    }
    // With no extra certificates and flags 0, the signers are looked up among the certificates the
    // PKCS#7 carries. Freeing the stack leaves the certificates owned by p7, so `cert` stays valid
    // while p7 lives.
    STACK_OF(X509)* signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
    X509* cert = signers && sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
    sk_X509_free(signers);
    if (!cert) {
        error = "the executable's signature does not carry its signer's certificate";
        return false;
    }
    X509_NAME* subject = X509_get_subject_name(cert);
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // RFC 2253, with UTF-8 left as it is rather than escaped byte by byte.
    if (!bio || X509_NAME_print_ex(bio.get(), subject, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
        error = "the signer's name does not read";
        return false;
    }
    char* text = nullptr;
    // The memory BIO's data is not null-terminated, so its length bounds the copy.
    const long length = BIO_get_mem_data(bio.get(), &text);
    signer.subject.assign(text, static_cast<size_t>(length));
    signer.organization = NameEntry(subject, NID_organizationName);
    signer.commonName = NameEntry(subject, NID_commonName);
    unsigned char* der = nullptr;
    // With a null output pointer, i2d allocates the DER buffer, which is freed after hashing.
    const int derLength = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    if (derLength <= 0) {
        error = "the signer's public key does not read";
        return false;
    }
    signer.publicKeySha256 = Sha256Hex(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(derLength)));
    OPENSSL_free(der);
    return true;
}

std::vector<std::pair<std::string, std::string>> SigningEnvironment(const SigningOptions& options) {
    // Empty paths stay empty; others become absolute, so they do not depend on the child's working
    // directory.
    auto absolute = [](const std::string& path) { return path.empty() ? path : fs::absolute(path).string(); };
    return {{kCertificateVariable, absolute(options.certificate)},
            {kPasswordVariable, absolute(options.passwordFile)},
            {kTimestampVariable, options.timestampUrl},
            {kNameVariable, options.programName},
            {kUrlVariable, options.infoUrl}};
}

SigningOptions SigningFromEnvironment() {
    SigningOptions options;
    options.certificate = Variable(kCertificateVariable);
    options.passwordFile = Variable(kPasswordVariable);
    options.timestampUrl = Variable(kTimestampVariable);
    options.programName = Variable(kNameVariable);
    options.infoUrl = Variable(kUrlVariable);
    return options;
}

}  // namespace kavo::brand
