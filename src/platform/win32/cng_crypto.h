#pragma once

// SHA-256 and ECDSA P-256 signature checks with the system's own CNG
// (bcrypt.dll), the PEM and SubjectPublicKeyInfo reading with crypt32. Every
// function fails closed: anything it cannot parse or compute is "no".

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/win32_headers.h"

namespace kavo::win32 {

using Digest256 = std::array<uint8_t, 32>;

bool Sha256Bytes(std::string_view bytes, Digest256& digest);
// Hashes the whole file behind an open handle from its first byte, so the
// bytes hashed are the ones the handle holds (the handle's position moves).
bool Sha256OfOpenFile(HANDLE file, Digest256& digest);
bool Sha256OfPath(const WString& path, Digest256& digest);

// The 64-byte r||s form CNG verifies, from a DER ECDSA-Sig-Value (SEQUENCE of
// two positive INTEGERs, as OpenSSL writes it). Strict: non-minimal lengths,
// negative or oversized numbers, or trailing bytes are refused.
bool EcdsaDerToRaw(std::string_view der, std::array<uint8_t, 64>& raw);

// The uncompressed point (0x04, X, Y) of a P-256 SubjectPublicKeyInfo PEM
// ("-----BEGIN PUBLIC KEY-----"); false for any other key or a bad file.
bool P256PointFromPem(std::string_view pem, std::array<uint8_t, 65>& point);

// Whether `derSignature` is an ECDSA P-256 / SHA-256 signature of exactly
// `data` under the SubjectPublicKeyInfo PEM `publicKeyPem`.
bool VerifyP256Signature(std::string_view publicKeyPem, std::string_view data,
                         std::string_view derSignature);

}  // namespace kavo::win32
