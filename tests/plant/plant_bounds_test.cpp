// The plant view over rows it cannot trust: a stored "picture" far larger than any picture is
// never loaded into k6_plantd, and a line is silent by when the database received its rows,
// never by the line's own clock.
#include "http_client.h"
#include "plant/plant_api.h"
#include "plant_line.h"
#include "poll.h"
#include "private_postgres.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace k6::plant {
namespace {

QString binDir()
{
    return qEnvironmentVariable("K6_BIN_DIR");
}

// The process's peak resident memory in kB (VmHWM), 0 when unknown.
qint64 peakKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

class PlantBoundsTest : public test::PostgresTest {
protected:
    void SetUp() override
    {
        PostgresTest::SetUp();
        QProcess p;
        p.start(binDir() + QStringLiteral("/k6_sync"),
            { QStringLiteral("--init-db"), QStringLiteral("--conninfo"), conninfo() });
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        m_viewer = QStringLiteral("viewer_%1").arg(dbName());
        ASSERT_TRUE(exec(QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE k6_reader").arg(m_viewer))
            || pg().lastError().contains(QStringLiteral("already exists")))
            << pg().lastError().toStdString();
    }
    QString reader() const { return conninfo() + QStringLiteral(" user=") + m_viewer; }
    QJsonObject linesOn(const QDateTime& now)
    {
        PlantApi api(PlantApi::Options { reader().toUtf8(), {}, {}, [now] { return now; } });
        ApiRequest request;
        request.method = "GET";
        request.path = "/api/lines";
        const ApiResponse r = api.answer(request);
        EXPECT_EQ(r.status, 200) << r.body.constData();
        return QJsonDocument::fromJson(r.body).object();
    }
    static QJsonObject byName(const QJsonObject& lines, const QString& name)
    {
        for (const QJsonValue& v : lines.value("lines").toArray()) {
            if (v.toObject().value("line").toString() == name)
                return v.toObject();
        }
        return {};
    }

    QString m_viewer;
};

TEST_F(PlantBoundsTest, AStoredPictureBeyondAnyPictureIsNeverLoaded)
{
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(Qt::gray);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(img.save(&buffer, "jpg"));
    // As an earlier k6_sync stored a large file named like a picture.
    constexpr int kHuge = 96 << 20;
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO k6_store.line (name) VALUES ('L01')")));
    ASSERT_TRUE(exec(QStringLiteral("SELECT k6_store.ensure_picture_month('2026-01-01')")));
    ASSERT_TRUE(exec(QStringLiteral(
        "INSERT INTO k6_store.picture (line_id, file_name, kind, station, result_code, taken_at,"
        " seq, bytes, jpeg) SELECT line_id, 'error_01_1_2026_0110_090000_000.jpg', 'ng', 1, 1,"
        " '2026-01-10 09:00:00', 0, %1, convert_to(repeat('x', %1), 'SQL_ASCII')"
        " FROM k6_store.line")
                         .arg(kHuge)))
        << pg().lastError().toStdString();
    rows(QStringLiteral("INSERT INTO k6_store.picture (line_id, file_name, kind, station,"
                        " result_code, taken_at, seq, bytes, jpeg) SELECT line_id,"
                        " 'error_01_1_2026_0110_090001_000.jpg', 'ng', 1, 1,"
                        " '2026-01-10 09:00:01', 0, $1::int, decode($2, 'hex') FROM k6_store.line"),
        { QString::number(jpeg.size()), QString::fromLatin1(jpeg.toHex()) });
    const QByteArray huge = scalar(QStringLiteral(
        "SELECT picture_id FROM k6.picture_index WHERE file_name LIKE '%090000_000.jpg'"));
    const QByteArray small = scalar(QStringLiteral(
        "SELECT picture_id FROM k6.picture_index WHERE file_name LIKE '%090001_000.jpg'"));
    ASSERT_FALSE(huge.isEmpty());
    // Addresses as the run's answer gives them: number and hash of the bytes.
    const QByteArray smallUrl = "/api/pictures/" + small + '-'
        + QCryptographicHash::hash(jpeg, QCryptographicHash::Sha256).toHex() + ".jpg";
    const QByteArray hugeUrl = "/api/pictures/" + huge + '-'
        + QCryptographicHash::hash(QByteArray(kHuge, 'x'), QCryptographicHash::Sha256).toHex()
        + ".jpg";

    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess plantd;
    plantd.start(binDir() + QStringLiteral("/k6_plantd"),
        { QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
            QStringLiteral("--conninfo"), reader() });
    ASSERT_TRUE(plantd.waitForStarted());
    QByteArray err;
    ASSERT_TRUE(test::pollUntil(
        [&] {
            err += plantd.readAllStandardError();
            return err.contains("serving on");
        },
        10000))
        << err.constData();
    // Every worker made and its connection open, as it is under load.
    const test::HttpReply first = test::get(port, smallUrl);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.body, jpeg);
    const qint64 before = peakKb(plantd.processId());
    ASSERT_GT(before, 0);

    for (int i = 0; i < 3; ++i) {
        const test::HttpReply r = test::get(port, hugeUrl, {});
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(QJsonDocument::fromJson(r.body).object().value("error").toString(),
            QStringLiteral("the stored bytes are no picture"));
    }
    const qint64 grown = peakKb(plantd.processId()) - before;
    std::printf("k6_plantd's peak grew by %lld kB over three requests for a %d MB row\n",
        static_cast<long long>(grown), kHuge >> 20);
    // Holding the row once would take 96 MB; a few MB are the server's own.
    EXPECT_LT(grown, 16 * 1024) << "k6_plantd grew by " << grown << " kB";
    EXPECT_EQ(test::get(port, smallUrl).body, jpeg);
    ASSERT_TRUE(test::pollUntil(
        [&] {
            err += plantd.readAllStandardError();
            return err.contains("holds more bytes than a picture");
        },
        5000))
        << err.constData();
    plantd.terminate();
    plantd.waitForFinished(5000);
}

TEST_F(PlantBoundsTest, SilenceGoesByTheDatabasesClockNeverTheLines)
{
    // A line whose last rows arrived eleven minutes ago, though its clock put them in 9999; one
    // heard from a minute ago with rows of long ago; one never heard from.
    ASSERT_TRUE(exec(QStringLiteral(
        "INSERT INTO k6_store.line (name, last_contact, newest_row_at, rows_received_at) VALUES"
        " ('ahead', now(), '9999-12-31 23:59:59', now() - interval '11 minutes'),"
        " ('behind', now(), '2020-01-01 00:00:00', now() - interval '1 minute'),"
        " ('never', NULL, NULL, NULL)")));
    // And a line k6_sync has just sent, all of its files more than a year old by its clock.
    QTemporaryDir dir;
    test::PlantLine line(dir.filePath(QStringLiteral("L01")));
    const QString role
        = QString::fromUtf8(scalar(QStringLiteral("SELECT k6_store.add_line('sent')")));
    ASSERT_FALSE(role.isEmpty()) << pg().lastError().toStdString();
    ASSERT_TRUE(line.writePlantConf(QStringLiteral("sent"), conninfo() + " user=" + role));
    ASSERT_FALSE(line.writePicture(1, PictureKind::Registration, -8,
                         QDateTime(QDate(2025, 6, 2), QTime(9, 0, 0)), {})
                     .isEmpty());
    QProcess sync;
    sync.start(binDir() + QStringLiteral("/k6_sync"),
        { QStringLiteral("--once"), QStringLiteral("--data-root"), line.root() });
    ASSERT_TRUE(sync.waitForFinished(60000));
    ASSERT_EQ(sync.exitCode(), 0) << sync.readAllStandardError().toStdString();

    const QDateTime monday(QDate(2026, 11, 2), QTime(10, 0, 0));
    const QJsonObject lines = linesOn(monday);
    const struct {
        const char* line;
        bool silent;
    } cases[] = { { "ahead", true }, { "behind", false }, { "never", true }, { "sent", false } };
    for (const auto& c : cases) {
        const QJsonObject l = byName(lines, QString::fromLatin1(c.line));
        ASSERT_FALSE(l.isEmpty()) << c.line;
        EXPECT_EQ(l.value("silent").toBool(), c.silent) << c.line;
        // Last contact is the receiving time, never the line's clock.
        const QByteArray received = scalar(
            QStringLiteral("SELECT to_char(rows_received_at, 'YYYY-MM-DD\"T\"HH24:MI:SS') FROM"
                           " k6.lines WHERE line = $1"),
            { QString::fromLatin1(c.line) });
        if (received.isNull())
            EXPECT_TRUE(l.value("last_contact").isNull()) << c.line;
        else
            EXPECT_EQ(l.value("last_contact").toString(), QString::fromLatin1(received)) << c.line;
        EXPECT_FALSE(l.contains("quiet_seconds")) << c.line;
    }
    // At the weekend nobody is silent.
    for (const QJsonValue& v : linesOn(monday.addDays(5)).value("lines").toArray())
        EXPECT_FALSE(v.toObject().value("silent").toBool());
}

} // namespace
} // namespace k6::plant
