#include "update_keys.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

namespace kavo::brand {

namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const {
        if (p) Free(p);
    }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

std::string OpensslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code) return "OpenSSL failed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

bool IsP256(EVP_PKEY* key) {
    char group[64] = {};
    size_t length = 0;
    return EVP_PKEY_is_a(key, "EC") && EVP_PKEY_get_group_name(key, group, sizeof group, &length) == 1 &&
           std::strcmp(group, "prime256v1") == 0;
}

BioPtr MemoryBio(const std::string& text) {
    return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

PkeyPtr ReadPublic(const std::string& pem) {
    BioPtr bio = MemoryBio(pem);
    return PkeyPtr(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

PkeyPtr ReadPrivate(const std::string& pem, const std::string& passphrase) {
    BioPtr bio = MemoryBio(pem);
    // No pass phrase callback: the passphrase is the one given, never asked
    // for on a terminal (publish runs from cron).
    return PkeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(passphrase.c_str()))
                       : nullptr);
}

bool WritePublic(EVP_PKEY* key, std::string& pem) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1) return false;
    pem = BioText(bio.get());
    return true;
}

}  // namespace

bool GenerateUpdateKey(std::string& privatePem, std::string& publicPem, std::string& error,
                       const std::string& passphrase) {
    PkeyPtr key(EVP_EC_gen("P-256"));
    BioPtr bio(BIO_new(BIO_s_mem()));
    const EVP_CIPHER* cipher = passphrase.empty() ? nullptr : EVP_aes_256_cbc();
    if (!key || !bio ||
        PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), cipher, passphrase.empty() ? nullptr : passphrase.data(),
                                      static_cast<int>(passphrase.size()), nullptr, nullptr) != 1 ||
        !WritePublic(key.get(), publicPem)) {
        error = OpensslError();
        return false;
    }
    privatePem = BioText(bio.get());
    return true;
}

bool IsUpdatePublicKey(const std::string& publicPem, std::string& error) {
    PkeyPtr key = ReadPublic(publicPem);
    if (!key) {
        ERR_clear_error();
        error = "is not a public key PEM (SubjectPublicKeyInfo, \"BEGIN PUBLIC KEY\")";
        return false;
    }
    if (!IsP256(key.get())) {
        error = "is not an ECDSA P-256 key";
        return false;
    }
    return true;
}

bool IsEncryptedKey(const std::string& privatePem) {
    return privatePem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos;
}

bool PublicKeyOf(const std::string& privatePem, std::string& publicPem, std::string& error,
                 const std::string& passphrase) {
    PkeyPtr key = ReadPrivate(privatePem, passphrase);
    if (!key) {
        ERR_clear_error();
        if (!IsEncryptedKey(privatePem))
            error = "is not a private key PEM";
        else if (passphrase.empty())
            error = "is encrypted: give its passphrase with --key-passphrase-file FILE or --key-passphrase-env NAME";
        else
            error = "does not open with the passphrase given";
        return false;
    }
    if (!IsP256(key.get())) {
        error = "is not an ECDSA P-256 key";
        return false;
    }
    if (!WritePublic(key.get(), publicPem)) {
        error = OpensslError();
        return false;
    }
    return true;
}

bool SamePublicKey(const std::string& a, const std::string& b) {
    PkeyPtr ka = ReadPublic(a), kb = ReadPublic(b);
    ERR_clear_error();
    return ka && kb && EVP_PKEY_eq(ka.get(), kb.get()) == 1;
}

std::string PublicKeyHash(const std::string& publicPem) {
    PkeyPtr key = ReadPublic(publicPem);
    unsigned char* der = nullptr;
    const int length = key ? i2d_PUBKEY(key.get(), &der) : -1;
    ERR_clear_error();
    if (length <= 0) return {};
    std::string hash = Sha256Hex(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length)));
    OPENSSL_free(der);
    return hash;
}

bool VerifyBytes(const std::string& publicPem, const std::string& bytes, const std::string& signature) {
    PkeyPtr key = ReadPublic(publicPem);
    MdCtxPtr ctx(EVP_MD_CTX_new());
    const bool ok = key && ctx && IsP256(key.get()) &&
                    EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                     signature.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                     bytes.size()) == 1;
    ERR_clear_error();
    return ok;
}

bool SignBytes(const std::string& privatePem, const std::string& bytes, std::string& signature,
               std::string& error, const std::string& passphrase) {
    PkeyPtr key = ReadPrivate(privatePem, passphrase);
    MdCtxPtr ctx(EVP_MD_CTX_new());
    size_t length = 0;
    if (!key || !IsP256(key.get()) || !ctx ||
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size()) != 1) {
        error = key ? OpensslError() : "the key is not a P-256 private key";
        return false;
    }
    signature.assign(length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
        error = OpensslError();
        return false;
    }
    signature.resize(length);
    return true;
}

std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace kavo::brand
