/*
 * Computes SHA-256 digests and checks ECDSA P-256 signatures through CNG, reading public keys out
 * of PEM text with crypt32. CNG handles are held in UniqueHandle types whose traits name the
 * matching close call. Sha256Stream does the hashing for both the byte and the file functions.
 * VerifyP256Signature chains the pieces: P256PointFromPem gives the key point, EcdsaDerToRaw gives
 * r||s, Sha256Bytes gives the digest, and the point is then imported as a CNG public-key blob to
 * check the signature against that digest. Any step that fails makes the result false.
 */
#include "platform/win32/cng_crypto.h"

#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>
#include <vector>

#include "platform/win32/handles.h"

namespace kavo::win32 {

namespace {

// CNG returns NTSTATUS; zero is success and every other value is treated as failure.
constexpr NTSTATUS kStatusSuccess = 0;

struct AlgorithmTraits {
    static BCRYPT_ALG_HANDLE Invalid() { return nullptr; }
    static bool IsValid(BCRYPT_ALG_HANDLE h) { return h != nullptr; }
    static void Close(BCRYPT_ALG_HANDLE h) { ::BCryptCloseAlgorithmProvider(h, 0); }
};
using Algorithm = UniqueHandle<BCRYPT_ALG_HANDLE, AlgorithmTraits>;

struct HashTraits {
    static BCRYPT_HASH_HANDLE Invalid() { return nullptr; }
    static bool IsValid(BCRYPT_HASH_HANDLE h) { return h != nullptr; }
    static void Close(BCRYPT_HASH_HANDLE h) { ::BCryptDestroyHash(h); }
};
using Hash = UniqueHandle<BCRYPT_HASH_HANDLE, HashTraits>;

struct KeyTraits {
    static BCRYPT_KEY_HANDLE Invalid() { return nullptr; }
    static bool IsValid(BCRYPT_KEY_HANDLE h) { return h != nullptr; }
    static void Close(BCRYPT_KEY_HANDLE h) { ::BCryptDestroyKey(h); }
};
using Key = UniqueHandle<BCRYPT_KEY_HANDLE, KeyTraits>;

// Memory crypt32 allocated with CRYPT_DECODE_ALLOC_FLAG.
struct LocalMemory {
    void* p = nullptr;
    ~LocalMemory() { ::LocalFree(p); }
};

// A running SHA-256.
class Sha256Stream {
public:
    // m_ok becomes true only once both the provider and the hash object are open. If construction
    // fails, every later Add and Finish returns false.
    Sha256Stream() {
        BCRYPT_ALG_HANDLE algorithm = nullptr;
        if (::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != kStatusSuccess)
            return;
        m_algorithm.Reset(algorithm);
        BCRYPT_HASH_HANDLE hash = nullptr;
        // Passing no hash-object buffer lets CNG allocate that memory itself.
        if (::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != kStatusSuccess) return;
        m_hash.Reset(hash);
        m_ok = true;
    }
    // BCryptHashData takes a ULONG length, so the input goes in chunks of at most 0x40000000
    // bytes; for example, 3 GiB becomes three 1 GiB calls. One failed chunk clears m_ok for good,
    // and a size of zero just returns the current state.
    bool Add(const void* bytes, size_t size) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        while (m_ok && size > 0) {
            const ULONG chunk = static_cast<ULONG>(size > 0x40000000u ? 0x40000000u : size);
            m_ok = ::BCryptHashData(m_hash.Get(), const_cast<PUCHAR>(p), chunk, 0) == kStatusSuccess;
            p += chunk;
            size -= chunk;
        }
        return m_ok;
    }
    // m_ok is cleared before finishing, so a stream yields one digest only; any later Add or
    // Finish returns false.
    bool Finish(Digest256& digest) {
        if (!m_ok) return false;
        m_ok = false;
        return ::BCryptFinishHash(m_hash.Get(), digest.data(), static_cast<ULONG>(digest.size()), 0) ==
               kStatusSuccess;
    }

private:
    Algorithm m_algorithm;
    Hash m_hash;
    bool m_ok = false;
};

// One DER INTEGER at `at` (advanced past it) as a 32-byte big-endian number.
bool ReadDerInteger(std::string_view der, size_t& at, uint8_t* out32) {
    // This needs the INTEGER tag 0x02 and a one-byte length.
    if (at + 2 > der.size() || static_cast<uint8_t>(der[at]) != 0x02) return false;
    const size_t length = static_cast<uint8_t>(der[at + 1]);
    // A P-256 number fits in 33 bytes (a leading zero keeps it positive), so
    // the length is always in the short form.
    if (length == 0 || length > 33 || at + 2 + length > der.size()) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(der.data() + at + 2);
    // A set top bit in the first content byte would make the number negative in DER.
    if (p[0] & 0x80) return false;                                 // negative
    // A leading zero byte is allowed only when the next byte has its top bit set: 00 80 is
    // accepted, 00 7F is refused as non-minimal.
    if (length > 1 && p[0] == 0 && !(p[1] & 0x80)) return false;   // not minimal
    // The sign byte is dropped, so a 33-byte 00-prefixed value leaves 32 digits. Anything still
    // longer than 32 bytes cannot be a P-256 number.
    size_t skip = (p[0] == 0 && length > 1) ? 1 : 0;
    const size_t digits = length - skip;
    if (digits > 32) return false;
    // The digits are right-aligned into the zeroed 32 bytes: a 31-byte value gets one leading zero
    // byte.
    std::memset(out32, 0, 32);
    std::memcpy(out32 + (32 - digits), p + skip, digits);
    at += 2 + length;
    return true;
}

}  // namespace

bool Sha256Bytes(std::string_view bytes, Digest256& digest) {
    Sha256Stream hash;
    return hash.Add(bytes.data(), bytes.size()) && hash.Finish(digest);
}

bool Sha256OfOpenFile(HANDLE file, Digest256& digest) {
    // The handle is rewound first, so earlier reads do not shorten the hash. A handle that cannot
    // seek gives false.
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
    Sha256Stream hash;
    // The file is read 64 KiB at a time until ReadFile reports zero bytes, which is the end of the
    // file.
    std::vector<uint8_t> buffer(1 << 16);
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) return false;
        if (read == 0) break;
        if (!hash.Add(buffer.data(), read)) return false;
    }
    return hash.Finish(digest);
}

bool Sha256OfPath(const WString& path, Digest256& digest) {
    // FILE_SHARE_READ lets other readers in but denies writers while the file is open.
    KernelHandle file(::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && Sha256OfOpenFile(file.Get(), digest);
}

bool EcdsaDerToRaw(std::string_view der, std::array<uint8_t, 64>& raw) {
    // SEQUENCE { INTEGER r, INTEGER s }: at most 2 * 35 content bytes, so
    // the sequence's length is in the short form too.
    if (der.size() < 2 || static_cast<uint8_t>(der[0]) != 0x30) return false;
    // A second byte below 0x80 is a short-form length, and it must cover exactly the rest of the
    // input.
    const size_t length = static_cast<uint8_t>(der[1]);
    if (length >= 0x80 || 2 + length != der.size()) return false;
    size_t at = 2;
    if (!ReadDerInteger(der, at, raw.data()) || !ReadDerInteger(der, at, raw.data() + 32)) return false;
    // Bytes left after s make the signature invalid.
    return at == der.size();
}

bool P256PointFromPem(std::string_view pem, std::array<uint8_t, 65>& point) {
    constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
    if (pem.empty() || pem.size() > 16384 || pem.find(kBegin) == std::string_view::npos) return false;
    // CryptStringToBinaryA runs twice: first with no buffer to learn the DER size, then to fill a
    // buffer of that size.
    DWORD derSize = 0;
    if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                &derSize, nullptr, nullptr) ||
        derSize == 0)
        return false;
    std::vector<BYTE> der(derSize);
    if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                                &derSize, nullptr, nullptr))
        return false;
    // crypt32 allocates the decoded structure, and LocalMemory frees it on every return path
    // below.
    LocalMemory decoded;
    DWORD decodedSize = 0;
    if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(), derSize,
                               CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded.p, &decodedSize))
        return false;
    const auto* info = static_cast<const CERT_PUBLIC_KEY_INFO*>(decoded.p);
    // id-ecPublicKey on the named curve prime256v1 (1.2.840.10045.3.1.7).
    static const BYTE kP256Parameters[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
    // The algorithm must be the EC public-key OID, and its parameters must equal kP256Parameters
    // byte for byte; another curve or an explicit parameter set fails here.
    if (!info->Algorithm.pszObjId || std::strcmp(info->Algorithm.pszObjId, szOID_ECC_PUBLIC_KEY) != 0)
        return false;
    if (info->Algorithm.Parameters.cbData != sizeof kP256Parameters ||
        std::memcmp(info->Algorithm.Parameters.pbData, kP256Parameters, sizeof kP256Parameters) != 0)
        return false;
    // Only a 65-byte uncompressed point starting 0x04 is accepted. A compressed point (33 bytes,
    // prefix 0x02 or 0x03) is refused.
    if (info->PublicKey.cbData != point.size() || info->PublicKey.cUnusedBits != 0 ||
        info->PublicKey.pbData[0] != 0x04)
        return false;
    std::memcpy(point.data(), info->PublicKey.pbData, point.size());
    return true;
}

bool VerifyP256Signature(std::string_view publicKeyPem, std::string_view data, std::string_view derSignature) {
    std::array<uint8_t, 65> point{};
    std::array<uint8_t, 64> signature{};
    Digest256 digest{};
    if (!P256PointFromPem(publicKeyPem, point) || !EcdsaDerToRaw(derSignature, signature) ||
        !Sha256Bytes(data, digest))
        return false;

    BCRYPT_ALG_HANDLE algorithmHandle = nullptr;
    if (::BCryptOpenAlgorithmProvider(&algorithmHandle, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) != kStatusSuccess)
        return false;
    Algorithm algorithm(algorithmHandle);
    // The blob is the BCRYPT_ECCKEY_BLOB header followed by X and then Y, 32 bytes each.
    // point.data() + 1 skips the 0x04 prefix.
    std::vector<uint8_t> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, point.data() + 1, 64);
    BCRYPT_KEY_HANDLE keyHandle = nullptr;
    if (::BCryptImportKeyPair(algorithm.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &keyHandle, blob.data(),
                              static_cast<ULONG>(blob.size()), 0) != kStatusSuccess)
        return false;
    Key key(keyHandle);
    // ECDSA takes no padding information. What gets verified is the digest computed above, checked
    // against the 64-byte r||s form.
    return ::BCryptVerifySignature(key.Get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                                   signature.data(), static_cast<ULONG>(signature.size()), 0) == kStatusSuccess;
}

}  // namespace kavo::win32
