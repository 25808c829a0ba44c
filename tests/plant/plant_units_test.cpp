// The plant view's pure parts: its configuration, password hashes, the checks on a request's
// parameters, the bytes of an answer, and when a line counts as silent.
#include "plant/password_hash.h"
#include "plant/plant_api.h"
#include "plant/plant_config.h"
#include "plant/run_filter.h"

#include <gtest/gtest.h>

namespace k6::plant {
namespace {

TEST(PlantConfig, ReadsKeysSkipsCommentsAndReportsTheRest)
{
    const PlantConfig c = parseConfigText("\xEF\xBB\xBF# plant view\n"
                                          "listen = 0.0.0.0:8443\n"
                                          "conninfo = host=db dbname=k6 user=viewer\n"
                                          "\n"
                                          "user = 監督\r\n"
                                          "password_hash = pbkdf2-sha256$1000$c2FsdA==$eA==\n"
                                          "colour = blue\n"
                                          "no equals sign\n");
    EXPECT_EQ(c.listen, QStringLiteral("0.0.0.0:8443"));
    EXPECT_EQ(c.conninfo, QStringLiteral("host=db dbname=k6 user=viewer"));
    EXPECT_EQ(c.user, QStringLiteral("監督"));
    EXPECT_EQ(c.passwordHash, QStringLiteral("pbkdf2-sha256$1000$c2FsdA==$eA=="));
    EXPECT_EQ(c.unknownKeys, QStringList { QStringLiteral("colour") });
    EXPECT_EQ(c.errors.size(), 1);
}

TEST(PlantConfig, ReadsUtf16AsNotepadSavesItAndRefusesARepeatedKey)
{
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar ch : QStringLiteral("conninfo = dbname=k6\r\nuser = 監督\r\n"))
        utf16.append(char(ch.unicode() & 0xFF)).append(char(ch.unicode() >> 8));
    const PlantConfig c = parseConfigText(utf16);
    EXPECT_TRUE(c.errors.isEmpty()) << c.errors.join(u' ').toStdString();
    EXPECT_EQ(c.conninfo, QStringLiteral("dbname=k6"));
    EXPECT_EQ(c.user, QStringLiteral("監督"));
    const PlantConfig twice = parseConfigText("user = a\nuser = b\n");
    EXPECT_EQ(twice.errors,
        QStringList { QStringLiteral("line 2 gives the key \"user\" again (first on line 1)") });
}

TEST(PlantConfig, ListenAddresses)
{
    const struct {
        const char* text;
        bool ok;
        const char* address;
        quint16 port;
    } cases[] = {
        { "127.0.0.1:8080", true, "127.0.0.1", 8080 },
        { ":9000", true, "127.0.0.1", 9000 },
        { "localhost:81", true, "127.0.0.1", 81 },
        { "[::1]:8080", true, "::1", 8080 },
        { "0.0.0.0:80", true, "0.0.0.0", 80 },
        { "127.0.0.1", false, "", 0 },
        { "127.0.0.1:0", false, "", 0 },
        { "127.0.0.1:65536", false, "", 0 },
        { "example.com:80", false, "", 0 },
        { "127.0.0.1:80x", false, "", 0 },
    };
    for (const auto& c : cases) {
        ListenAddress a;
        EXPECT_EQ(parseListen(QString::fromLatin1(c.text), &a), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a.address, QHostAddress(QString::fromLatin1(c.address))) << c.text;
            EXPECT_EQ(a.port, c.port) << c.text;
        }
    }
}

TEST(PasswordHash, Pbkdf2Sha256GivesTheStandardKey)
{
    // PBKDF2-HMAC-SHA256 of "passwd" with salt "salt", one iteration: the published vector's
    // first 32 bytes.
    const QByteArray key
        = QByteArray::fromHex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    EXPECT_EQ(hashPasswordWithSalt(QStringLiteral("passwd"), "salt", 1),
        QStringLiteral("pbkdf2-sha256$1$c2FsdA==$") + QString::fromLatin1(key.toBase64()));
}

TEST(PasswordHash, VerifiesItsOwnHashesOnly)
{
    const QString hash = hashPassword(QStringLiteral("秘密 pass"), 2000);
    EXPECT_TRUE(isPasswordHash(hash));
    EXPECT_TRUE(verifyPassword(QStringLiteral("秘密 pass"), hash));
    EXPECT_FALSE(verifyPassword(QStringLiteral("秘密 pasS"), hash));
    EXPECT_FALSE(verifyPassword(QString(), hash));
    // Two hashes of one password differ in their salt.
    EXPECT_NE(hashPassword(QStringLiteral("x"), 2000), hashPassword(QStringLiteral("x"), 2000));

    const QString key = hash.section(u'$', 3);
    const QString salt = hash.section(u'$', 2, 2);
    for (const QString& bad : {
             QString(),
             QStringLiteral("x"),
             QStringLiteral("pbkdf2-sha1$2000$%1$%2").arg(salt, key),
             QStringLiteral("pbkdf2-sha256$10$%1$%2").arg(salt, key), // too few iterations
             QStringLiteral("pbkdf2-sha256$2000$%1$%2").arg(QStringLiteral("!!"), key),
             QStringLiteral("pbkdf2-sha256$2000$%1$%2").arg(salt, QStringLiteral("AAAA")),
             QStringLiteral("pbkdf2-sha256$2000$%1").arg(salt),
         }) {
        EXPECT_FALSE(isPasswordHash(bad)) << bad.toStdString();
        EXPECT_FALSE(verifyPassword(QStringLiteral("秘密 pass"), bad)) << bad.toStdString();
    }
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
}

TEST(RunFilter, ReadsAndChecksTheQuery)
{
    const struct {
        const char* query;
        const char* error; // nullptr: accepted
    } cases[] = {
        { "from=2026-11-01&to=2026-11-30", nullptr },
        { "from=2026-11-01&to=2026-11-01&line=L01&customer=A+B&order=X-1&sort=-ng&page=3",
            nullptr },
        { "to=2026-11-30", "from and to must be dates YYYY-MM-DD" },
        { "from=2026-02-30&to=2026-03-01", "from and to must be dates YYYY-MM-DD" },
        { "from=2026-1-01&to=2026-03-01", "from and to must be dates YYYY-MM-DD" },
        { "from=2026-11-02&to=2026-11-01", "from is after to" },
        { "from=2026-11-01&to=2026-11-30&sort=customer;DROP", "unknown sort" },
        { "from=2026-11-01&to=2026-11-30&sort=run_id", "unknown sort" },
        { "from=2026-11-01&to=2026-11-30&page=0", "page must be a number from 1 to 100000" },
        { "from=2026-11-01&to=2026-11-30&page=-1", "page must be a number from 1 to 100000" },
        { "from=2026-11-01&to=2026-11-30&page=100001", "page must be a number from 1 to 100000" },
        { "from=2026-11-01&to=2026-11-30&page=1e3", "page must be a number from 1 to 100000" },
    };
    for (const auto& c : cases) {
        QString error;
        const auto f = parseRunFilter(parseQuery(c.query), &error);
        EXPECT_EQ(f.has_value(), c.error == nullptr) << c.query;
        if (c.error)
            EXPECT_EQ(error, QString::fromLatin1(c.error)) << c.query;
    }
    QString error;
    const auto f = parseRunFilter(
        parseQuery("from=2026-11-01&to=2026-11-02&customer=%E6%A0%AA+%27x&sort=-ng&page=3"),
        &error);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->customer, QStringLiteral("株 'x"));
    EXPECT_EQ(f->sort, RunSort::Ng);
    EXPECT_TRUE(f->descending);
    EXPECT_EQ(f->page, 3);
    EXPECT_EQ(f->period.to, QDate(2026, 11, 2));
    // A filter text longer than the bound is refused, not cut.
    EXPECT_FALSE(parseRunFilter(
        parseQuery("from=2026-11-01&to=2026-11-02&customer=" + QByteArray(201, 'a')), &error));
    EXPECT_EQ(error, QStringLiteral("customer too long"));
}

TEST(RunFilter, IdentifiersAreDecimalNumbersOnly)
{
    EXPECT_EQ(parseId(u"1"), 1);
    EXPECT_EQ(parseId(u"9007199254740991"), std::nullopt); // 16 digits
    EXPECT_EQ(parseId(u"900719925474099"), 900719925474099);
    for (const char16_t* bad :
        { u"", u"0", u"01", u"-1", u"+1", u"1.0", u"1 ", u"0x10", u"..%2F1", u"１" })
        EXPECT_EQ(parseId(bad), std::nullopt) << QString::fromUtf16(bad).toStdString();
}

TEST(PlantApi, AnswerBytesCarryLengthTypeAndTheSecurityHeaders)
{
    const QByteArray bytes = serializeResponse(ApiResponse::error(404, "not found"), false, true);
    EXPECT_EQ(bytes,
        QByteArray("HTTP/1.1 404 Not Found\r\n"
                   "Content-Type: application/json; charset=utf-8\r\n"
                   "Content-Length: 21\r\n"
                   "Cache-Control: no-store\r\n"
                   "X-Content-Type-Options: nosniff\r\n"
                   "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src "
                   "'self'; img-src 'self'; connect-src 'self'; base-uri 'none'; form-action "
                   "'none'; frame-ancestors 'none'\r\n"
                   "Referrer-Policy: no-referrer\r\n"
                   "Connection: close\r\n"
                   "\r\n"
                   "{\"error\":\"not found\"}"));
    // HEAD: the same length, no body.
    const QByteArray head = serializeResponse(ApiResponse::error(404, "not found"), true, false);
    EXPECT_TRUE(head.endsWith("Referrer-Policy: no-referrer\r\n\r\n"));
    EXPECT_TRUE(head.contains("Content-Length: 21\r\n"));
}

TEST(PlantApi, SilentLinesOnWorkingDays)
{
    const QDate monday(2026, 11, 2), friday(2026, 11, 6), saturday(2026, 11, 7);
    EXPECT_FALSE(lineIsSilent(monday, 600));
    EXPECT_TRUE(lineIsSilent(monday, 601));
    EXPECT_TRUE(lineIsSilent(friday, 601));
    EXPECT_TRUE(lineIsSilent(monday, std::nullopt));
    EXPECT_FALSE(lineIsSilent(saturday, 86400));
    EXPECT_FALSE(lineIsSilent(saturday, std::nullopt));
}

} // namespace
} // namespace k6::plant
