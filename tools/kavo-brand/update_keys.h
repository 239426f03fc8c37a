#pragma once

// The operator's update signing key, with OpenSSL's libcrypto: ECDSA P-256
// with SHA-256, keys as PEM files the openssl command line reads (PKCS#8
// private key, SubjectPublicKeyInfo public key), signatures in DER as
// `openssl dgst -sha256 -sign` writes them.

#include <string>

namespace kavo::brand {

// A new key pair: `privatePem` PKCS#8, encrypted (AES-256, PBKDF2) with
// `passphrase` when it is not empty; `publicPem` SPKI.
bool GenerateUpdateKey(std::string& privatePem, std::string& publicPem, std::string& error,
                       const std::string& passphrase = {});

// True for a SubjectPublicKeyInfo PEM holding one P-256 public key.
bool IsUpdatePublicKey(const std::string& publicPem, std::string& error);

// Whether a private key PEM is encrypted (PKCS#8 "ENCRYPTED PRIVATE KEY").
bool IsEncryptedKey(const std::string& privatePem);

// The public key (SPKI PEM) of a private key PEM, decrypted with
// `passphrase` when it is encrypted; false when it is not a P-256 private
// key or the passphrase does not open it.
bool PublicKeyOf(const std::string& privatePem, std::string& publicPem, std::string& error,
                 const std::string& passphrase = {});

// The SHA-256 (lower-case hex) of a public key's DER SubjectPublicKeyInfo,
// as a manifest's pins name keys; empty when the PEM holds no public key.
std::string PublicKeyHash(const std::string& publicPem);

// Whether `signature` is a DER ECDSA signature of SHA-256(bytes) by the
// public key (SPKI PEM).
bool VerifyBytes(const std::string& publicPem, const std::string& bytes, const std::string& signature);

// Whether two public key PEMs hold the same key (compared as keys, not text).
bool SamePublicKey(const std::string& a, const std::string& b);

// The DER ECDSA signature of SHA-256(bytes) with the private key.
bool SignBytes(const std::string& privatePem, const std::string& bytes, std::string& signature,
               std::string& error, const std::string& passphrase = {});

// SHA-256 in lower-case hex.
std::string Sha256Hex(const std::string& bytes);

}  // namespace kavo::brand
