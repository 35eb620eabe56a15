#pragma once
#include <QString>

namespace tavrel {

// One PKCE (RFC 7636, S256) pair; lives for one sign-in only.
struct PkcePair {
  QString codeVerifier;   // 86 characters of base64url
  QString codeChallenge;  // 43 characters: base64url(SHA-256(verifier)), no "="
};

PkcePair generatePkcePair();
// base64url of SHA-256 of the verifier's UTF-8 bytes, without "=".
QString pkceChallengeFor(const QString& codeVerifier);
// `byteCount` bytes from the operating system's secure random source, as
// base64url without "=" (64 bytes give 86 characters).
QString randomUrlSafeString(int byteCount = 64);

}  // namespace tavrel
