/*
 * Turns a password into one storable string and checks a login against it. A new hash gets a fresh
 * random salt, and scheme, iteration count, salt and key are joined by "$", so the string carries
 * all that a later check needs. Checking parses that string, derives a key again with its salt and
 * count, and compares the two keys without stopping at the first difference.
 */
#include "plant/password_hash.h"

#include <QCryptographicHash>
#include <QList>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include <array>

namespace k6::plant {

namespace {

constexpr auto kScheme = "pbkdf2-sha256";
// Bounds on what a configuration file may ask for, so that a typo cannot make every login
// take minutes or make the hash trivial.
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 10000000;

struct ParsedHash {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

// Accepts exactly four parts with strict base64 and writes out only on success. 999 iterations
// fail, 1000 pass. The key must have the length that deriveKey produces, so the later comparison
// is between equal sizes.
bool parseHash(const QString& stored, ParsedHash* out)
{
    const QStringList parts = stored.trimmed().split(u'$');
    if (parts.size() != 4 || parts[0] != QLatin1String(kScheme))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < kMinIterations || iterations > kMaxIterations)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(
        parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key = QByteArray::fromBase64Encoding(
        parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !key || salt.decoded.size() < 8 || key.decoded.size() != kPasswordKeyBytes)
        return false;
    *out = { iterations, salt.decoded, key.decoded };
    return true;
}

QByteArray deriveKey(const QString& password, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, kPasswordKeyBytes);
}

} // namespace

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered with OR: 0x41 against 0x43 leaves 0x02 set whatever bytes follow.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}

QString hashPasswordWithSalt(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray key = deriveKey(password, salt, iterations);
    // Base64 has no "$", so parseHash finds the same four parts again.
    return QStringLiteral("%1$%2$%3$%4")
        .arg(QLatin1String(kScheme))
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

QString hashPassword(const QString& password, int iterations)
{
    // Four 32-bit words give the 16 salt bytes.
    std::array<quint32, kPasswordSaltBytes / 4> words;
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    const QByteArray salt(reinterpret_cast<const char*>(words.data()), kPasswordSaltBytes);
    return hashPasswordWithSalt(password, salt, iterations);
}

bool isPasswordHash(const QString& storedHash)
{
    ParsedHash parsed;
    return parseHash(storedHash, &parsed);
}

bool verifyPassword(const QString& password, const QString& storedHash)
{
    ParsedHash parsed;
    if (!parseHash(storedHash, &parsed))
        return false;
    // The stored count is used, not the default, so hashes made with another count still match.
    return constantTimeEquals(deriveKey(password, parsed.salt, parsed.iterations), parsed.key);
}

} // namespace k6::plant
