// SHA-256 and ECDSA P-256 through CNG. The fixtures in update/ were made by
// the operator's command line: `openssl dgst -sha256 -sign test.key -out
// manifest.sig manifest.xml`, with `test.pub` its public key; `other.pub`,
// `p384.pub` and `rsa.pub` are keys that must not verify it.

#include <string>

#include "platform/win32/cng_crypto.h"
#include "test_support.h"
#include "tiny_test.h"

namespace kavo::wintest {

namespace {

std::string Fixture(const char* name) {
    return ReadHostFile(std::string(KAVO_SOURCE_DIR) + "/tests/win32/update/" + name);
}

std::string Hex(const win32::Digest256& d) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

}  // namespace

KT_TEST(Sha256MatchesKnownDigests) {
    win32::Digest256 d{};
    KT_REQUIRE(win32::Sha256Bytes("", d));
    KT_CHECK_EQ(Hex(d), std::string("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    KT_REQUIRE(win32::Sha256Bytes("abc", d));
    KT_CHECK_EQ(Hex(d), std::string("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));

    // A file larger than one read buffer hashes as its bytes do.
    const std::wstring path = ScratchFolder(L"kavo-sha") + L"big.bin";
    std::string big(200000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    KT_REQUIRE(f != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(f, big.data(), static_cast<DWORD>(big.size()), &written, nullptr);
    ::CloseHandle(f);
    win32::Digest256 fromFile{}, fromBytes{};
    KT_REQUIRE(win32::Sha256OfPath(win32::FromWide(path.c_str()), fromFile));
    KT_REQUIRE(win32::Sha256Bytes(big, fromBytes));
    KT_CHECK(fromFile == fromBytes);
    KT_CHECK(!win32::Sha256OfPath(u"C:\\no such folder\\x.bin", fromFile));
}

KT_TEST(AnOpensslSignatureVerifiesOnlyOverItsExactBytesAndKey) {
    const std::string manifest = Fixture("manifest.xml");
    const std::string signature = Fixture("manifest.sig");
    const std::string key = Fixture("test.pub");
    KT_REQUIRE(!manifest.empty() && !signature.empty() && !key.empty());
    KT_CHECK(win32::VerifyP256Signature(key, manifest, signature));

    std::string flipped = manifest;
    flipped[manifest.size() / 2] ^= 1;
    std::string badSignature = signature;
    badSignature[signature.size() - 3] ^= 1;
    struct Row {
        const char* what;
        std::string key, data, signature;
    } rows[] = {
        {"a byte of the manifest flipped", key, flipped, signature},
        {"a byte more", key, manifest + "\n", signature},
        {"a bit of the signature flipped", key, manifest, badSignature},
        {"another P-256 key", Fixture("other.pub"), manifest, signature},
        {"a P-384 key", Fixture("p384.pub"), manifest, signature},
        {"an RSA key", Fixture("rsa.pub"), manifest, signature},
        {"no key", "", manifest, signature},
        {"a key that is not PEM", "not a key", manifest, signature},
        {"a private key's header", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", manifest,
         signature},
        {"an empty signature", key, manifest, ""},
        {"the signature cut short", key, manifest, signature.substr(0, signature.size() - 1)},
        {"a byte after the signature", key, manifest, signature + std::string(1, '\0')},
    };
    for (const Row& row : rows) {
        KT_SCOPE(row.what);
        KT_CHECK(!win32::VerifyP256Signature(row.key, row.data, row.signature));
    }
}

KT_TEST(DerSignaturesConvertStrictly) {
    std::array<uint8_t, 64> raw{};
    // r = 1, s = 0x80 (a leading zero keeps it positive).
    KT_REQUIRE(win32::EcdsaDerToRaw(std::string("\x30\x07\x02\x01\x01\x02\x02\x00\x80", 9), raw));
    KT_CHECK_EQ(int(raw[31]), 1);
    KT_CHECK_EQ(int(raw[63]), 0x80);
    KT_CHECK_EQ(int(raw[62]), 0);
    const std::string r33 = std::string("\x02\x21\x00", 3) + std::string(32, '\x81');
    KT_CHECK(win32::EcdsaDerToRaw(std::string("\x30\x26", 2) + r33 + std::string("\x02\x01\x05", 3), raw));
    struct Row {
        const char* what;
        std::string der;
    } rows[] = {
        {"empty", ""},
        {"not a sequence", std::string("\x31\x06\x02\x01\x01\x02\x01\x01", 8)},
        {"length past the end", std::string("\x30\x07\x02\x01\x01\x02\x01\x01", 8)},
        {"trailing byte", std::string("\x30\x06\x02\x01\x01\x02\x01\x01\x00", 9)},
        {"one number", std::string("\x30\x03\x02\x01\x01", 5)},
        {"negative number", std::string("\x30\x06\x02\x01\x81\x02\x01\x01", 8)},
        {"needless leading zero", std::string("\x30\x07\x02\x02\x00\x01\x02\x01\x01", 9)},
        {"empty number", std::string("\x30\x05\x02\x00\x02\x01\x01", 7)},
        {"a number of 33 digits",
         std::string("\x30\x26\x02\x21", 4) + std::string(33, '\x01') + std::string("\x02\x01\x05", 3)},
        {"long-form length", std::string("\x30\x81\x06\x02\x01\x01\x02\x01\x01", 9)},
    };
    for (const Row& row : rows) {
        KT_SCOPE(row.what);
        KT_CHECK(!win32::EcdsaDerToRaw(row.der, raw));
    }
}

}  // namespace kavo::wintest
