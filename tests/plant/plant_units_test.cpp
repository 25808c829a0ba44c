// The plant view's pure parts: its configuration, password hashes, the checks on a request's
// parameters, the bytes of an answer, and when a line counts as silent.
#include "plant/login_throttle.h"
#include "plant/password_hash.h"
#include "plant/plant_api.h"
#include "plant/plant_config.h"
#include "plant/plant_server.h"
#include "plant/run_filter.h"

#include <gtest/gtest.h>

namespace k6::plant {
namespace {

// Each kind of trouble has its own place: an unfamiliar key goes to unknownKeys, while a line that
// cannot be split goes to errors, so "colour = blue" does not add to the error count.
TEST(PlantConfig, ReadsKeysSkipsCommentsAndReportsTheRest)
{
    // The byte order mark must be dropped before the first line is read, or its "#" would not
    // stand first. Values are split at the first "=" alone, since both the conninfo and the base64
    // in the hash contain more of them. One line ends in CR LF, and the CR must not become part of
    // the user name.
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
    // Each character is written low byte first, to match the FF FE mark: "c" becomes 63 00. The
    // zero bytes are why the bytes are appended one at a time and not as C strings.
    for (QChar ch : QStringLiteral("conninfo = dbname=k6\r\nuser = 監督\r\n"))
        utf16.append(char(ch.unicode() & 0xFF)).append(char(ch.unicode() >> 8));
    const PlantConfig c = parseConfigText(utf16);
    EXPECT_TRUE(c.errors.isEmpty()) << c.errors.join(u' ').toStdString();
    EXPECT_EQ(c.conninfo, QStringLiteral("dbname=k6"));
    EXPECT_EQ(c.user, QStringLiteral("監督"));
    // A repeated key is an error that names both lines, so neither value silently wins.
    const PlantConfig twice = parseConfigText("user = a\nuser = b\n");
    EXPECT_EQ(twice.errors,
        QStringList { QStringLiteral("line 2 gives the key \"user\" again (first on line 1)") });
}

TEST(PlantConfig, ListenAddresses)
{
    // The port is required and lies in 1 to 65535; 65536 would wrap to 0 in a quint16. An empty
    // host means loopback, not every interface. An IPv6 address needs brackets to set its colons
    // apart from the port's, and apart from localhost a host name is refused.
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
        // For refused text just the return value is checked; what the address then holds is left
        // open.
        if (c.ok) {
            EXPECT_EQ(a.address, QHostAddress(QString::fromLatin1(c.address))) << c.text;
            EXPECT_EQ(a.port, c.port) << c.text;
        }
    }
}

TEST(PlantConfig, TrustedProxiesAreAddresses)
{
    const PlantConfig c = parseConfigText("trusted_proxies = 127.0.0.1, ::1\n");
    EXPECT_TRUE(c.errors.isEmpty());
    EXPECT_EQ(c.trustedProxies,
        QList<QHostAddress>(
            { QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("::1")) }));
    // Each of these must give exactly one error: a host name, an empty value, the empty entry
    // after a trailing comma, and a network range in place of an address.
    for (const char* bad : { "trusted_proxies = proxy.example\n", "trusted_proxies =\n",
             "trusted_proxies = 10.0.0.1,\n", "trusted_proxies = 10.0.0.0/8\n" })
        EXPECT_EQ(parseConfigText(bad).errors.size(), 1) << bad;
}

TEST(ClientAddress, TheForwardedClientOnlyFromATrustedProxy)
{
    const QList<QHostAddress> proxies { QHostAddress(QStringLiteral("127.0.0.1")),
        QHostAddress(QStringLiteral("10.9.9.9")) };
    const struct {
        const char* peer;
        const char* forwarded;
        const char* client;
    } cases[] = {
        { "127.0.0.1", "192.0.2.7", "192.0.2.7" },
        { "::ffff:127.0.0.1", "192.0.2.7", "192.0.2.7" }, // the proxy as an IPv4-in-IPv6 peer
        { "127.0.0.1", " 198.51.100.1 , 192.0.2.7", "192.0.2.7" }, // the proxy's own entry last
        { "127.0.0.1", "192.0.2.7, 10.9.9.9", "192.0.2.7" }, // through two of ours
        { "127.0.0.1", "[2001:db8::5]", "2001:db8::5" },
        { "127.0.0.1", "", "127.0.0.1" }, // nothing forwarded: the proxy itself
        { "127.0.0.1", "not-an-address", "127.0.0.1" },
        { "127.0.0.1", "192.0.2.1, garbage, 192.0.2.7", "192.0.2.7" },
        { "127.0.0.1", "192.0.2.7:4711", "127.0.0.1" },
        { "192.0.2.50", "192.0.2.7", "192.0.2.50" }, // not a proxy: its header is the client's
        { "::ffff:192.0.2.50", "", "192.0.2.50" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(clientAddress(QHostAddress(QString::fromLatin1(c.peer)), c.forwarded, proxies),
            QHostAddress(QString::fromLatin1(c.client)))
            << c.peer << " / " << c.forwarded;
}

TEST(LoginThrottle, FailuresDelayTheAddressAndBoundWhatItMayQueue)
{
    // The throttle reads its time through the lambda, which holds this variable by reference, so
    // the test moves the clock by adding milliseconds to it.
    qint64 now = 1000000;
    LoginLimits limits;
    limits.firstDelay = std::chrono::milliseconds(250);
    limits.maxDelay = std::chrono::milliseconds(4000);
    limits.maxQueuedPerAddress = 3;
    LoginThrottle t(limits, [&] { return now; });
    const QString a = QStringLiteral("192.0.2.1");
    const QString b = QStringLiteral("192.0.2.2");

    EXPECT_EQ(t.delayAfter(0), 0);
    // The delay doubles with each failure up to maxDelay: the fifth gives 250 * 16 = 4000, and the
    // sixth would give 8000 but stays at 4000.
    const qint64 expected[] = { 250, 500, 1000, 2000, 4000, 4000, 4000 };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(t.delayAfter(i + 1), expected[i]) << i + 1;
    // Doubling 250 once per failure would overflow 64 bits long before 1000 failures, so the cap
    // has to hold without computing that product.
    EXPECT_EQ(t.delayAfter(1000), 4000);

    // Three may wait; the fourth is refused until one has ended.
    EXPECT_TRUE(t.enqueue(a));
    EXPECT_TRUE(t.enqueue(a));
    EXPECT_TRUE(t.enqueue(a));
    // A refused attempt takes no place in the queue. The counts below rely on it: three queued,
    // two finished and one more queued make 2.
    EXPECT_FALSE(t.enqueue(a));
    EXPECT_TRUE(t.enqueue(b)); // another address has its own bound
    EXPECT_EQ(t.waitBeforeCheck(a), 0);
    // A finished check gives back its place and, having failed, starts the wait from the current
    // time: 250 ms from 1000000.
    t.finished(a, false);
    EXPECT_EQ(t.waitBeforeCheck(a), 250);
    EXPECT_EQ(t.waitBeforeCheck(b), 0); // untouched by a's failures
    now += 100;
    // The wait is what remains until a fixed moment, 1000250, and not a fresh 250 on each
    // question.
    EXPECT_EQ(t.waitBeforeCheck(a), 150);
    now += 150;
    t.finished(a, false);
    EXPECT_EQ(t.waitBeforeCheck(a), 500);
    EXPECT_EQ(t.failures(a), 2);
    // The wait does not stop an address from queueing; the bound on queued attempts alone decides
    // that.
    EXPECT_TRUE(t.enqueue(a));
    EXPECT_EQ(t.queued(a), 2);
    // A check not run is neither: the wait stays.
    t.cancelled(a);
    EXPECT_EQ(t.queued(a), 1);
    EXPECT_EQ(t.failures(a), 2);
    // The right password clears the address.
    now += 500;
    // This ends the last queued attempt of this address, so the queue is empty as well as the
    // failure count.
    t.finished(a, true);
    EXPECT_EQ(t.failures(a), 0);
    EXPECT_EQ(t.waitBeforeCheck(a), 0);
    EXPECT_EQ(t.queued(a), 0);

    // Quiet long enough, an address starts afresh.
    EXPECT_TRUE(t.enqueue(b));
    // Two attempts of b are open here, the one queued at the start of the test and the one just
    // above, so each of the two calls ends a real one.
    t.finished(b, false);
    t.finished(b, false);
    EXPECT_EQ(t.failures(b), 2);
    now += limits.forgetAfter.count() + 1;
    EXPECT_TRUE(t.enqueue(b));
    EXPECT_EQ(t.failures(b), 0);
}

TEST(LoginThrottle, RemembersABoundedNumberOfAddresses)
{
    qint64 now = 0;
    LoginLimits limits;
    limits.maxAddresses = 3;
    LoginThrottle t(limits, [&] { return now; });
    for (int i = 0; i < 3; ++i) {
        // Each address gets its own time, 1 to 3, so which one was seen longest ago is not left to
        // chance.
        ++now;
        const QString address = QStringLiteral("192.0.2.%1").arg(i);
        ASSERT_TRUE(t.enqueue(address));
        // The failure gives the address something to lose, and its queue is empty again before the
        // fourth address arrives.
        t.finished(address, false);
    }
    ASSERT_TRUE(t.enqueue(QStringLiteral("192.0.2.9")));
    // The one seen longest ago went; the newer ones keep their failures.
    EXPECT_EQ(t.failures(QStringLiteral("192.0.2.0")), 0);
    EXPECT_EQ(t.failures(QStringLiteral("192.0.2.1")), 1);
    EXPECT_EQ(t.failures(QStringLiteral("192.0.2.2")), 1);
}

TEST(PasswordHash, Pbkdf2Sha256GivesTheStandardKey)
{
    // PBKDF2-HMAC-SHA256 of "passwd" with salt "salt", one iteration: the published vector's
    // first 32 bytes.
    const QByteArray key
        = QByteArray::fromHex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    // Hashing itself accepts a single iteration, which the vector needs; the minimum is applied
    // when a stored hash is checked, as the next test shows.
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

    // The fields between the "$" signs are scheme, iterations, salt and key. Base64 has no "$", so
    // the split is unambiguous.
    const QString key = hash.section(u'$', 3);
    const QString salt = hash.section(u'$', 2, 2);
    // The altered hashes reuse the real salt and key where they can, so that the one changed field
    // is what gets them refused. "AAAA" is valid base64 but decodes to 3 bytes, not the 32 of a
    // key.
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
        // The password is the right one, so a refusal here comes from the form of the hash.
        EXPECT_FALSE(verifyPassword(QStringLiteral("秘密 pass"), bad)) << bad.toStdString();
    }
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    // Different lengths are unequal even when one text begins with the other.
    EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
}

TEST(RunFilter, ReadsAndChecksTheQuery)
{
    // A period of one day is accepted, since from may equal to. Dates must exist and have
    // two-digit months and days. Sort names come from a fixed set, so a name that merely looks
    // like a column, run_id, is refused too. The page must be plain digits, which rules out 1e3.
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
    // Decoding turns "+" into a space and the percent escapes into UTF-8 bytes, so %27 arrives as
    // an ordinary apostrophe within the value.
    const auto f = parseRunFilter(
        parseQuery("from=2026-11-01&to=2026-11-02&customer=%E6%A0%AA+%27x&sort=-ng&page=3"),
        &error);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->customer, QStringLiteral("株 'x"));
    EXPECT_EQ(f->sort, RunSort::Ng);
    // The leading minus of "-ng" sets the direction and is taken off before the name is looked up.
    EXPECT_TRUE(f->descending);
    EXPECT_EQ(f->page, 3);
    // The end stays the day that was asked for, not the day after it.
    EXPECT_EQ(f->period.to, QDate(2026, 11, 2));
    // A filter text longer than the bound is refused, not cut.
    EXPECT_FALSE(parseRunFilter(
        parseQuery("from=2026-11-01&to=2026-11-02&customer=" + QByteArray(201, 'a')), &error));
    EXPECT_EQ(error, QStringLiteral("customer too long"));
}

TEST(RunFilter, IdentifiersAreDecimalNumbersOnly)
{
    EXPECT_EQ(parseId(u"1"), 1);
    // The limit is 15 digits. This value is 2^53 - 1, the largest whole number up to which a
    // double is exact, so every identifier that passes survives a JSON reader that uses doubles.
    EXPECT_EQ(parseId(u"9007199254740991"), std::nullopt); // 16 digits
    EXPECT_EQ(parseId(u"900719925474099"), 900719925474099);
    // Leading zeros and signs are refused, so an identifier has a single spelling. The last entry
    // is a full-width 1, which Unicode counts as a digit, so the test for digits must be limited
    // to ASCII.
    for (const char16_t* bad :
        { u"", u"0", u"01", u"-1", u"+1", u"1.0", u"1 ", u"0x10", u"..%2F1", u"１" })
        EXPECT_EQ(parseId(bad), std::nullopt) << QString::fromUtf16(bad).toStdString();
}

TEST(PlantApi, AnswerBytesCarryLengthTypeAndTheSecurityHeaders)
{
    // The first flag leaves out the body and the second adds "Connection: close". The whole answer
    // is compared, so the order of the headers is fixed too; the length 21 counts the bytes of the
    // JSON body.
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
    // Ending in this header and the blank line shows both that no body follows and that no
    // Connection header was added.
    EXPECT_TRUE(head.endsWith("Referrer-Policy: no-referrer\r\n\r\n"));
    EXPECT_TRUE(head.contains("Content-Length: 21\r\n"));
}

TEST(PlantApi, SilentLinesOnWorkingDays)
{
    const QDate monday(2026, 11, 2), friday(2026, 11, 6), saturday(2026, 11, 7);
    // The limit itself still counts as in contact: 600 is not silent, 601 is.
    EXPECT_FALSE(lineIsSilent(monday, 600));
    EXPECT_TRUE(lineIsSilent(monday, 601));
    EXPECT_TRUE(lineIsSilent(friday, 601));
    // With no value at all a line is silent on a working day, but the Saturday rule still comes
    // first.
    EXPECT_TRUE(lineIsSilent(monday, std::nullopt));
    EXPECT_FALSE(lineIsSilent(saturday, 86400));
    EXPECT_FALSE(lineIsSilent(saturday, std::nullopt));
}

} // namespace
} // namespace k6::plant
