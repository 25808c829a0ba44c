// A folder's pictures read on worker threads ahead of the sender: each file comes out in the
// list's order as it is on the disk, whatever the threads and the bound ahead, and a reader
// left half way stops.
#include "file_helpers.h"
#include "sync/file_checks.h"
#include "sync/picture_read_ahead.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace k6::test {
namespace {

using sync::PictureReadAhead;

QByteArray jpegOf(int level)
{
    QImage img(sync::kPictureWidth, sync::kPictureHeight, QImage::Format_Grayscale8);
    img.fill(level);
    // Noise, so that the pictures differ in size as real ones do.
    for (int i = 0; i < level * 40; ++i)
        img.setPixel((i * 7919) % img.width(), (i * 104729) % img.height(), qRgb(i % 256, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPG");
    return bytes;
}

struct Case {
    QString path;
    QByteArray bytes; // what the file holds; empty for a file that is not there
    bool picture = false;
};

class PictureReadAheadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QDir dir(m_dir.path());
        // Pictures among a foreign file, a missing one and one beyond the picture bound.
        for (int i = 0; i < 120; ++i) {
            Case c;
            c.path = dir.filePath(QStringLiteral("f%1.jpg").arg(i, 3, 10, QChar(u'0')));
            if (i % 17 == 5) {
                c.bytes = "not a picture";
            } else if (i % 29 == 11) {
                // Not written: unreadable.
            } else if (i == 60) {
                c.bytes = jpegOf(3).leftJustified(kLimit + 1, '\0');
            } else {
                c.bytes = jpegOf(i % 50);
                c.picture = true;
            }
            if (!c.bytes.isEmpty())
                ASSERT_TRUE(writeRaw(c.path, c.bytes));
            m_cases.push_back(c);
        }
    }

    std::vector<PictureReadAhead::File> files() const
    {
        std::vector<PictureReadAhead::File> out;
        for (const Case& c : m_cases)
            out.push_back({ c.path, c.bytes.size() });
        return out;
    }

    static constexpr qint64 kLimit = 200 * 1024;
    QTemporaryDir m_dir;
    std::vector<Case> m_cases;
};

TEST_F(PictureReadAheadTest, EveryFileComesOutInOrderAsItIs)
{
    // Threads: none, one, several; ahead: less than one picture, a few, everything.
    const struct {
        int threads;
        qint64 ahead;
    } runs[] = { { 0, 0 }, { 1, 1 }, { 4, 1 }, { 4, 60'000 }, { 8, qint64(1) << 30 } };
    for (const auto& run : runs) {
        SCOPED_TRACE(testing::Message() << run.threads << " threads, " << run.ahead << " ahead");
        PictureReadAhead reader(files(), kLimit, run.threads, run.ahead);
        ASSERT_EQ(reader.size(), m_cases.size());
        for (size_t i = 0; i < m_cases.size(); ++i) {
            const Case& c = m_cases[i];
            SCOPED_TRACE(c.path.toStdString());
            const PictureReadAhead::Picture p = reader.take(i);
            if (c.bytes.isEmpty()) {
                EXPECT_FALSE(p.bytes.has_value());
                continue;
            }
            ASSERT_TRUE(p.bytes.has_value());
            if (c.bytes.size() > kLimit) {
                // Read to one byte beyond the bound, never further.
                EXPECT_EQ(p.bytes->size(), kLimit + 1);
                EXPECT_TRUE(p.problem.contains(QStringLiteral("too large")))
                    << p.problem.toStdString();
                EXPECT_TRUE(p.sha256.isEmpty());
                continue;
            }
            EXPECT_EQ(*p.bytes, c.bytes);
            if (c.picture) {
                EXPECT_TRUE(p.problem.isEmpty()) << p.problem.toStdString();
                EXPECT_EQ(p.sha256, QCryptographicHash::hash(c.bytes, QCryptographicHash::Sha256));
            } else {
                EXPECT_EQ(p.problem, sync::jpegProblem(c.bytes));
                EXPECT_FALSE(p.problem.isEmpty());
                EXPECT_TRUE(p.sha256.isEmpty());
            }
        }
    }
}

TEST_F(PictureReadAheadTest, AReaderLeftHalfWayStops)
{
    for (const qint64 ahead : { qint64(1), qint64(1) << 30 }) {
        PictureReadAhead reader(files(), kLimit, 4, ahead);
        EXPECT_TRUE(reader.take(0).bytes.has_value());
        EXPECT_TRUE(reader.take(1).bytes.has_value());
        // Its destructor ends the workers: a hang here is the fault.
    }
    PictureReadAhead untouched(files(), kLimit, 4, 1);
}

} // namespace
} // namespace k6::test
