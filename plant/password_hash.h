#pragma once
// Passwords of the plant view's basic authentication are stored only as a salted PBKDF2-SHA256
// hash: "pbkdf2-sha256$ITERATIONS$SALT$KEY" with salt and key in base64.
#include <QByteArray>
#include <QString>

namespace k6::plant {

inline constexpr int kPasswordIterations = 200000;
inline constexpr int kPasswordSaltBytes = 16;
inline constexpr int kPasswordKeyBytes = 32;

// A new hash with a random salt.
QString hashPassword(const QString& password, int iterations = kPasswordIterations);
// The same with a given salt (for tests).
QString hashPasswordWithSalt(const QString& password, const QByteArray& salt, int iterations);
// True when the password gives the stored key; the comparison takes the same time whatever
// the bytes. A malformed hash never matches.
bool verifyPassword(const QString& password, const QString& storedHash);
// True when the hash has our form (checked at start-up, so a typo is reported at once).
bool isPasswordHash(const QString& storedHash);

// Equal length and equal bytes, in a time that depends only on the lengths.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

} // namespace k6::plant
