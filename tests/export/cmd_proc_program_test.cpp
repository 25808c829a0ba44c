// The whole hand-over: the server side writes the record and a CMD1 request for a selected run
// and starts the real K6_cmd_proc from its own folder; the program draws the run's NG picture
// sheets into the documents, asks the shell (a stand-in xdg-open first on PATH) to open the
// folder, deletes the request and ends.
#include "common/platform/documents_folder.h"
#include "common/platform/platform.h"
#include "common/platform/shell_open.h"
#include "export_fixture.h"
#include "server/history/export_requests.h"
#include "support/poll.h"

#include <QFile>
#include <QImage>

namespace k6 {
namespace {

// Sets an environment variable for as long as the object lives, then puts the former state back.
// Several guards in one scope undo themselves in reverse order.
class EnvGuard {
public:
    // The old value and the flag are read in the initializers, before the body overwrites the
    // variable.
    EnvGuard(const char* name, const QByteArray& value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvGuard()
    {
        // An unset variable and an empty one both read as an empty array; the flag tells them
        // apart, so one that was unset is removed again and not left empty.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Just the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

TEST(CmdProcProgram, CarriesOutTheServersCmd1AndOpensTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString opened = dir.filePath(QStringLiteral("opened.txt"));
    for (const QString& d : { home, data, bin })
        ASSERT_TRUE(QDir().mkpath(d));
    ASSERT_TRUE(test::writeRaw(bin + QStringLiteral("/xdg-open"),
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n")
            .arg(opened)
            .toUtf8()));
    // Without the execute bit the search along PATH would pass over the script.
    QFile::setPermissions(
        bin + QStringLiteral("/xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EnvGuard homeEnv("HOME", home.toLocal8Bit());
    EnvGuard dataEnv("XDG_DATA_HOME", data.toLocal8Bit());
    EnvGuard configEnv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    EnvGuard pathEnv("PATH", (bin + QLatin1Char(':')).toLocal8Bit() + qgetenv("PATH"));
    EnvGuard platformEnv("QT_QPA_PLATFORM", "offscreen");

    // A run of station 4 with two NG pictures and its registration picture.
    const QString base = platform::applicationDataFolder();
    // Makes sure the folder lookup follows the guarded variables before anything is written below
    // it. Canonical paths are compared because the temporary folder may be reached through a
    // symbolic link.
    ASSERT_EQ(QDir(base).canonicalPath(), QDir(data).canonicalPath());
    const QString root = base + QStringLiteral("/ORVEL/TM35K6");
    QDir().mkpath(root + QStringLiteral("/Setting"));
    const QString taskPath = root + QStringLiteral("/Task/2014/03/20140301_120000_顧客_A1.txt");
    QDir().mkpath(QFileInfo(taskPath).path());
    const test::Moment start { 2014, 3, 1, 12, 0, 0 }, end { 2014, 3, 1, 13, 0, 0 };
    // Station 4 with 50 inspected and 2 NG, in step with the two error pictures below, whose times
    // 12:10 and 12:20 lie inside the run from 12:00 to 13:00.
    ASSERT_TRUE(test::writeRaw(taskPath,
        test::taskBytes(
            QStringLiteral("顧客"), QStringLiteral("A1"), start, &end, { { 4, 50, 2 } })));
    const QString month = root + QStringLiteral("/Image/04/2014/03");
    QDir().mkpath(month);
    // Three well separated grey levels, 40, 120 and 200, let the finished sheet show which picture
    // landed in which place.
    ASSERT_TRUE(
        test::flatPicture(40).save(month + QStringLiteral("/touroku_04_-8_2014_0301_110000.jpg")));
    ASSERT_TRUE(test::flatPicture(120).save(
        month + QStringLiteral("/error_04_1_2014_0301_121000_001.jpg")));
    ASSERT_TRUE(test::flatPicture(200).save(
        month + QStringLiteral("/error_04_2_2014_0301_122000_002.jpg")));

    ExportRequests requests({ base, platform::documentsFolder(), root + QStringLiteral("/Image"),
        [](const QString& program) { platform::startCompanion(program); }, platform::moveToTrash });
    HistoryExportState state;
    // Both ends of the range are the day of the run, packed as year, month and day like the start
    // of the task file's name.
    state.fromDate = 20140301;
    state.toDate = 20140301;
    state.runCount = 1;
    state.rowSelected = true;
    state.selectedRowTaskPath = taskPath;
    QString selected;
    requests.copyWorkRecords(state, selected);

    const QString folder = home + QStringLiteral("/Documents/作業記録");
    EXPECT_EQ(requests.workRecordFolder(), folder);
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/作業記録.txt")));
    // The sheet is read after this wait, which relies on the program drawing it before it opens
    // the folder.
    ASSERT_TRUE(test::pollUntil([&] { return QFile::exists(opened); }, 20000))
        << "K6_cmd_proc did not open the folder";
    EXPECT_EQ(test::readAll(opened), (folder + QLatin1Char('\n')).toUtf8());
    // The request gets a wait of its own, since it may still be there when the folder opens.
    EXPECT_TRUE(test::pollUntil([&] { return !QFile::exists(requestFilePath(base)); }, 5000));

    const QImage sheet(folder + QStringLiteral("/NG画像.jpg"), "JPG");
    ASSERT_EQ(sheet.size(), QSize(1060, 1420));
    // The pictures stand 340 dots apart, at 40, 380 and 720, with the registration picture first.
    // Each is sampled 160 dots further right, well inside its 320 dots, and the tolerance of 8
    // takes up the loss of JPEG.
    EXPECT_NEAR(qGray(sheet.pixel(40 + 160, 20 + 140)), 40, 8);
    EXPECT_NEAR(qGray(sheet.pixel(380 + 160, 20 + 140)), 120, 8);
    EXPECT_NEAR(qGray(sheet.pixel(720 + 160, 20 + 140)), 200, 8);
}

} // namespace
} // namespace k6
