/*
 * Makes the PKCE values for one sign-in: random bytes from the system generator become a base64url
 * verifier, and the SHA-256 digest of that verifier, encoded the same way, becomes the challenge.
 */
#include "auth/pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

namespace tavrel {

namespace {
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
}

QString randomUrlSafeString(int byteCount) {
  QByteArray bytes(byteCount, Qt::Uninitialized);
  QRandomGenerator* random = QRandomGenerator::system();
  // bounded(256) yields 0 to 255, so every byte value is possible.
  for (char& b : bytes) b = static_cast<char>(random->bounded(256));
  return QString::fromLatin1(bytes.toBase64(kBase64Url));
}

QString pkceChallengeFor(const QString& codeVerifier) {
  const QByteArray digest = QCryptographicHash::hash(codeVerifier.toUtf8(), QCryptographicHash::Sha256);
  return QString::fromLatin1(digest.toBase64(kBase64Url));
}

PkcePair generatePkcePair() {
  PkcePair pair;
  pair.codeVerifier = randomUrlSafeString(64);
  pair.codeChallenge = pkceChallengeFor(pair.codeVerifier);
  return pair;
}

}  // namespace tavrel
