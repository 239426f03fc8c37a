#pragma once

// The operator's update signing key, with OpenSSL's libcrypto: ECDSA P-256
// with SHA-256, keys as PEM files the openssl command line reads (PKCS#8
// private key, SubjectPublicKeyInfo public key), signatures in DER as
// `openssl dgst -sha256 -sign` writes them.

#include <string>

namespace kavo::brand {

// A new key pair: `privatePem` PKCS#8 (unencrypted), `publicPem` SPKI.
bool GenerateUpdateKey(std::string& privatePem, std::string& publicPem, std::string& error);

// True for a SubjectPublicKeyInfo PEM holding one P-256 public key.
bool IsUpdatePublicKey(const std::string& publicPem, std::string& error);

// The public key (SPKI PEM) of a private key PEM; false when it is not a
// P-256 private key.
bool PublicKeyOf(const std::string& privatePem, std::string& publicPem, std::string& error);

// Whether two public key PEMs hold the same key (compared as keys, not text).
bool SamePublicKey(const std::string& a, const std::string& b);

// The DER ECDSA signature of SHA-256(bytes) with the private key.
bool SignBytes(const std::string& privatePem, const std::string& bytes, std::string& signature,
               std::string& error);

// SHA-256 in lower-case hex.
std::string Sha256Hex(const std::string& bytes);

}  // namespace kavo::brand
