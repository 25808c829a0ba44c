// The libpq layer both plant programs use, against a real PostgreSQL: bytea in and out in
// binary, nulls, COPY with every character its text format escapes, transactions, and
// failures reported as a false return with the server's message and SQLSTATE.
#include "common/pg/pg_connection.h"
#include "private_postgres.h"

namespace k6::test {
namespace {

class PgConnectionTest : public PostgresTest {
protected:
    void SetUp() override
    {
        PostgresTest::SetUp();
        ASSERT_TRUE(m_db.open(conninfo(), { .applicationName = "k6_test" }))
            << m_db.error().toStdString();
    }
    PgConnection m_db;
};

TEST_F(PgConnectionTest, ByteaGoesInAndComesBackByteForByteInBinary)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    all += all; // NUL bytes inside, and twice each value
    const PgResult text = m_db.exec("SELECT length($1::bytea), $1::bytea, $2::text IS NULL",
        { PgParam::binary(all), PgParam::null() });
    ASSERT_TRUE(text.ok()) << m_db.error().toStdString();
    EXPECT_EQ(text.number(0, 0), 512);
    // As text the server sends "\x" and hex.
    EXPECT_EQ(text.value(0, 1), "\\x" + all.toHex());
    EXPECT_EQ(text.value(0, 2), "t");
    const PgResult binary
        = m_db.exec("SELECT $1::bytea", { PgParam::binary(all) }, PgFormat::Binary);
    ASSERT_TRUE(binary.ok()) << m_db.error().toStdString();
    EXPECT_EQ(binary.value(0, 0), all);
    const PgResult nothing = m_db.exec("SELECT NULL::bytea, ''::text");
    EXPECT_TRUE(nothing.isNull(0, 0));
    EXPECT_TRUE(nothing.value(0, 0).isNull());
    EXPECT_FALSE(nothing.isNull(0, 1));
    EXPECT_EQ(m_db.exec("SELECT current_setting('application_name')").text(0, 0),
        QStringLiteral("k6_test"));
}

TEST_F(PgConnectionTest, ATextArrayCarriesEveryElementAsItIs)
{
    const QStringList items { QStringLiteral("L01"), QString(), QStringLiteral("a,b"),
        QStringLiteral("{x}"), QStringLiteral("say \"hi\""), QStringLiteral("back\\slash"),
        QStringLiteral("NULL"), QStringLiteral(" spaced "), QString::fromUtf8("第一ライン") };
    const PgResult r = m_db.exec("SELECT u, o FROM unnest($1::text[]) WITH ORDINALITY AS a(u, o)"
                                 " ORDER BY o",
        { PgParam::textArray(items) });
    ASSERT_TRUE(r.ok()) << m_db.error().toStdString();
    ASSERT_EQ(r.rows(), items.size());
    for (int i = 0; i < r.rows(); ++i) {
        EXPECT_FALSE(r.isNull(i, 0)) << i;
        EXPECT_EQ(r.text(i, 0), items[i]) << i;
    }
    EXPECT_EQ(
        m_db.exec("SELECT cardinality($1::text[])", { PgParam::textArray({}) }).number(0, 0), 0);
}

TEST_F(PgConnectionTest, CopyInTakesEveryCharacterTheTextFormatEscapes)
{
    ASSERT_TRUE(m_db.execScript("CREATE TABLE t (n int, s text)"));
    const QStringList texts = { QStringLiteral("tab\there"), QStringLiteral("line\nbreak\r"),
        QStringLiteral("back\\slash \\N"), QStringLiteral("日本語 \"quoted\"") };
    QByteArray rows;
    for (int i = 0; i < texts.size(); ++i) {
        rows += QByteArray::number(i) + '\t';
        appendCopyText(rows, texts[i].toUtf8());
        rows += '\n';
    }
    ASSERT_TRUE(m_db.copyIn("COPY t (n, s) FROM STDIN", rows)) << m_db.error().toStdString();
    const PgResult r = m_db.exec("SELECT s FROM t ORDER BY n");
    ASSERT_EQ(r.rows(), texts.size());
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(r.text(i, 0), texts[i]);
    // A row the table refuses fails the whole COPY, with the server's reason.
    EXPECT_FALSE(m_db.copyIn("COPY t (n, s) FROM STDIN", "x\ty\n"));
    EXPECT_EQ(m_db.sqlState(), QByteArray("22P02"));
    EXPECT_FALSE(m_db.error().isEmpty());
    EXPECT_EQ(m_db.exec("SELECT count(*) FROM t").number(0, 0), texts.size());
}

TEST_F(PgConnectionTest, BinaryCopyIsPostgresqlsFormatByteForByteAndGoesIn)
{
    PgBinaryCopy c;
    c.row(7);
    c.int4(-2);
    c.int8(0x0102030405060708LL);
    c.text(QStringLiteral("日本").toUtf8());
    c.null();
    c.timestamp(QDateTime(QDate(2000, 1, 1), QTime(0, 0, 1, 5)));
    c.date(QDate(1999, 12, 31));
    c.bytes(QByteArray("\0\xff", 2));
    const QByteArray data = c.finish();
    const QByteArray expected = QByteArray("PGCOPY\n\xff\r\n\0", 11)
        + QByteArray::fromHex("00000000"
                              "00000000" // flags, header extension
                              "0007" // fields
                              "00000004"
                              "fffffffe" // int4 -2
                              "00000008"
                              "0102030405060708" // int8
                              "00000006"
                              "e697a5e69cac" // UTF-8 text
                              "ffffffff" // null
                              "00000008"
                              "00000000000f55c8" // 1.005 s after 2000-01-01
                              "00000004"
                              "ffffffff" // the day before 2000-01-01
                              "00000002"
                              "00ff" // bytea
                              "ffff"); // trailer
    EXPECT_EQ(data.toHex().toStdString(), expected.toHex().toStdString());
    // The builder starts again from an empty header.
    EXPECT_EQ(c.finish(),
        QByteArray::fromHex("5047434f50590aff0d0a00"
                            "00000000"
                            "00000000"
                            "ffff"));

    ASSERT_TRUE(m_db.execScript("CREATE TABLE b (i int, l bigint, s text, n text, t timestamp(3),"
                                " d date, j bytea)"));
    ASSERT_TRUE(m_db.copyIn("COPY b FROM STDIN WITH (FORMAT binary)", data))
        << m_db.error().toStdString();
    const PgResult r = m_db.exec("SELECT i, l, s, n IS NULL, t::text, d::text, encode(j, 'hex')"
                                 " FROM b");
    ASSERT_EQ(r.rows(), 1);
    EXPECT_EQ(r.number(0, 0), -2);
    EXPECT_EQ(r.number(0, 1), 0x0102030405060708LL);
    EXPECT_EQ(r.text(0, 2), QStringLiteral("日本"));
    EXPECT_EQ(r.value(0, 3), "t");
    EXPECT_EQ(r.value(0, 4), "2000-01-01 00:00:01.005");
    EXPECT_EQ(r.value(0, 5), "1999-12-31");
    EXPECT_EQ(r.value(0, 6), "00ff");
}

// A COPY sent from the connection's own thread: the call returns while rows are still going,
// every other call waits for it, and finishPending() tells how it ended, with the server's
// SQLSTATE when the rows were refused (and then none of them is in).
TEST_F(PgConnectionTest, ASentCopyGoesInWhileTheCallerWorksAndTellsHowItEnded)
{
    ASSERT_TRUE(m_db.execScript("CREATE TABLE c (k int PRIMARY KEY, j bytea)"));
    const auto rows = [](int from, int to) {
        PgBinaryCopy c;
        for (int k = from; k < to; ++k) {
            c.row(2);
            c.int4(k);
            c.bytes(QByteArray(64 * 1024, char(k)));
        }
        return c.finish();
    };
    // 64 MB: more than the socket holds, so the thread is still sending when the call returns.
    ASSERT_TRUE(m_db.sendCopy("COPY c FROM STDIN WITH (FORMAT binary)", rows(0, 1000)))
        << m_db.error().toStdString();
    const PgResult n = m_db.exec("SELECT count(*), sum(length(j)) FROM c");
    ASSERT_TRUE(n.ok()) << m_db.error().toStdString();
    EXPECT_EQ(n.number(0, 0), 1000);
    EXPECT_EQ(n.number(0, 1), 1000 * 64 * 1024);
    EXPECT_TRUE(m_db.finishPending());

    // Rows the table refuses: the whole COPY is out, the reason kept for finishPending().
    ASSERT_TRUE(m_db.sendCopy("COPY c FROM STDIN WITH (FORMAT binary)", rows(990, 1010)));
    EXPECT_FALSE(m_db.finishPending());
    EXPECT_EQ(m_db.sqlState(), QByteArray("23505")) << m_db.error().toStdString();
    EXPECT_EQ(m_db.exec("SELECT count(*) FROM c").number(0, 0), 1000);
    // Inside a transaction the COPY is a part of it.
    ASSERT_TRUE(m_db.begin());
    ASSERT_TRUE(m_db.sendCopy("COPY c FROM STDIN WITH (FORMAT binary)", rows(1000, 1010)));
    EXPECT_TRUE(m_db.finishPending()) << m_db.error().toStdString();
    m_db.rollback();
    EXPECT_EQ(m_db.exec("SELECT count(*) FROM c").number(0, 0), 1000);
    // A statement the server refuses at once is refused by the call itself.
    EXPECT_FALSE(m_db.sendCopy("COPY no_such_table FROM STDIN WITH (FORMAT binary)", rows(0, 1)));
    EXPECT_EQ(m_db.sqlState(), QByteArray("42P01"));
    EXPECT_TRUE(m_db.finishPending());
    // Closed while sending: the thread ends with the connection.
    ASSERT_TRUE(m_db.sendCopy("COPY c FROM STDIN WITH (FORMAT binary)", rows(2000, 3000)));
    m_db.close();
    EXPECT_FALSE(m_db.isOpen());
}

// Whether the server answers, without a login: any user and database name will do, and a
// stopped server does not answer until it runs again.
TEST_F(PgConnectionTest, AServerAnswersWithoutALoginWhileItRuns)
{
    EXPECT_TRUE(PgConnection::answers(conninfo()));
    EXPECT_TRUE(PgConnection::answers(conninfo() + QStringLiteral(" user=nobody_here")));
    m_db.close();
    ASSERT_TRUE(pg().stop()) << pg().lastError().toStdString();
    EXPECT_FALSE(PgConnection::answers(conninfo()));
    ASSERT_TRUE(pg().start()) << pg().lastError().toStdString();
    EXPECT_TRUE(PgConnection::answers(conninfo()));
}

TEST_F(PgConnectionTest, FailuresAreReturnedWithTheServersMessageAndTransactionsRollBack)
{
    ASSERT_TRUE(m_db.execScript("CREATE TABLE u (k int PRIMARY KEY)"));
    ASSERT_TRUE(m_db.begin());
    ASSERT_TRUE(m_db.exec("INSERT INTO u VALUES (1)").ok());
    const PgResult twice = m_db.exec("INSERT INTO u VALUES ($1)", { PgParam::number(1) });
    EXPECT_FALSE(twice.ok());
    EXPECT_EQ(m_db.sqlState(), QByteArray("23505"));
    EXPECT_TRUE(m_db.error().contains(QStringLiteral("duplicate key")))
        << m_db.error().toStdString();
    m_db.rollback();
    // The failure's message stays for the caller after the rollback.
    EXPECT_EQ(m_db.sqlState(), QByteArray("23505"));
    EXPECT_EQ(m_db.exec("SELECT count(*) FROM u").number(0, 0), 0);
    EXPECT_TRUE(m_db.error().isEmpty());
    EXPECT_FALSE(m_db.isBroken());

    PgConnection none;
    EXPECT_FALSE(none.exec("SELECT 1").ok());
    EXPECT_EQ(none.error(), QStringLiteral("no connection"));
    EXPECT_TRUE(none.isBroken());
    // A setup statement that fails fails the connection.
    PgConnection bad;
    EXPECT_FALSE(bad.open(conninfo(), { .setupSql = "SET no_such_setting_at_all = 1" }));
    EXPECT_FALSE(bad.isOpen());
    EXPECT_FALSE(bad.error().isEmpty());
}

} // namespace
} // namespace k6::test
