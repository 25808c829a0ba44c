// The records of what the programs move to the trash follow the freedesktop format: the
// original path percent-encoded. Checked against two other implementations: gio (GLib) writes
// the record of a same-named entry, which must match byte for byte, and trash-cli lists and
// restores ours to exactly where it came from.
#include "common/platform/platform.h"

#include "support/file_helpers.h"
#include "support/private_home.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace k6 {
namespace {

// The Path= line of a trash record file.
QByteArray pathLine(const QString& record)
{
    for (const QByteArray& line : test::readAll(record).split('\n'))
        if (line.startsWith("Path="))
            return line;
    return {};
}

// The record of name itself and the one of the next entry of that name (name.2, name_2, …).
std::pair<QByteArray, QByteArray> recordPaths(const QString& trash, const QString& name)
{
    const QString info = trash + QStringLiteral("/info/");
    const QString own = name + QStringLiteral(".trashinfo");
    QByteArray other;
    QDirIterator it(info, { name + QStringLiteral("?*.trashinfo") }, QDir::Files);
    while (it.hasNext()) {
        const QString f = it.next();
        if (QFileInfo(f).fileName() != own)
            other = pathLine(f);
    }
    return { pathLine(info + own), other };
}

QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return "not started";
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return "hung";
    }
    return p.readAllStandardOutput();
}

TEST(TrashRecords, PathsArePercentEncodedAsGioWritesThemAndTrashCliRestoresThem)
{
    for (const char* tool : { "gio", "trash-list", "trash-restore" })
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            << tool << " is missing (./k6 setup installs it)";
    test::PrivateHome home;
    ASSERT_TRUE(home.isValid());
    const QString records = home.path(QStringLiteral("作業記録"));
    const QString names[] = { QStringLiteral("日本語フォルダ"), QStringLiteral("my%41dir"),
        QStringLiteral("a b+c&d") };
    for (const QString& name : names) {
        const QString ours = records + QLatin1Char('/') + name;
        const QString theirs = home.path(QStringLiteral("gio/作業記録/")) + name;
        ASSERT_TRUE(QDir().mkpath(ours));
        ASSERT_TRUE(test::writeRaw(ours + QStringLiteral("/x.txt"), "x"));
        ASSERT_TRUE(platform::moveToTrash(ours));
        ASSERT_TRUE(QDir().mkpath(theirs));
        ASSERT_EQ(run(QStringLiteral("gio"), { QStringLiteral("trash"), theirs }), QByteArray());
        const auto [mine, gio] = recordPaths(home.trash(), name);
        ASSERT_FALSE(mine.isEmpty()) << name.toStdString();
        // The same path but for the folder "gio/" in front of it.
        QByteArray expected = gio;
        expected.replace("/gio/", "/");
        EXPECT_EQ(mine, expected) << name.toStdString();
    }

    const QString listed = QString::fromUtf8(run(QStringLiteral("trash-list"), {}));
    for (const QString& name : names) {
        const QString ours = records + QLatin1Char('/') + name;
        EXPECT_TRUE(listed.contains(QLatin1Char(' ') + ours + QLatin1Char('\n')))
            << listed.toStdString();
        run(QStringLiteral("trash-restore"), { ours }, "0\n");
        EXPECT_EQ(test::readAll(ours + QStringLiteral("/x.txt")), QByteArray("x"))
            << name.toStdString() << " was not restored to its place";
    }
    EXPECT_EQ(QDir(records).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
}

} // namespace
} // namespace k6
