// Print requests through K6_cmd_proc's window, printed into a PDF as the --pdf option does:
// the window shrinks first, the request file goes in every case.
#include "common/core/export_request.h"
#include "export/ck6_cmd_procdlg.h"
#include "export/print_options.h"
#include "export_fixture.h"
#include "support/data_home.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

namespace k6::cmdproc {
namespace {

int count(const QByteArray& pdf, const char* pattern)
{
    return int(QString::fromLatin1(pdf).count(QRegularExpression(QString::fromLatin1(pattern))));
}
int pdfPages(const QByteArray& pdf)
{
    return count(pdf, "/Type\\s*/Page(?![A-Za-z])");
}
int pdfImages(const QByteArray& pdf)
{
    return count(pdf, "/Subtype\\s*/Image");
}

class PrintRequest : public test::ExportFixture {
protected:
    // Runs the window on the request until it ends by itself; false on a hang.
    bool runRequest(const ExportRequest& request, const QString& pdf)
    {
        EXPECT_TRUE(test::writeRaw(requestFilePath(base), encodeExportRequest(request)));
        CmdProcSetup s;
        s.dataBase = base;
        s.documents = documents;
        s.printTarget = { pdf, 150 };
        CK6_cmd_procDlg dlg(s);
        QTimer::singleShot(30000, &dlg, [&] { dlg.done(99); });
        dlg.exec();
        geometry = dlg.geometry();
        return dlg.result() != 99;
    }
    QString pdfPath(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QRect geometry;
};

TEST_F(PrintRequest, WorkRecordWithItsPicturesShrinksTheWindowAndDeletesTheRequest)
{
    const test::Moment start { 2014, 3, 1, 9, 0, 0 };
    const test::Moment end { 2014, 3, 1, 10, 0, 0 };
    const QString task = addRun(
        QStringLiteral("顧客"), QStringLiteral("A1"), start, end, { { 1, 500, 3 }, { 2, 400, 0 } });
    addPicture(1, 2014, 3, registrationName(1, -9, { 2014, 2, 28, 8, 0, 0 }), 40);
    for (int i = 0; i < 3; ++i)
        addPicture(1, 2014, 3, ngName(1, 2, { 2014, 3, 1, 9, 10 + i, 0 }, i), 60 + 20 * i);
    // Outside the run's window: not printed.
    addPicture(1, 2014, 3, ngName(1, 2, { 2014, 3, 1, 10, 0, 1 }, 9), 200);

    const QString pdf = pdfPath("record.pdf");
    ASSERT_TRUE(runRequest({ RequestKind::PrintRun, 20140301, 0, 20140331, 235959, 0, task }, pdf));
    EXPECT_EQ(geometry, QRect(10, 10, 1, 1));
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
    const QByteArray bytes = test::readAll(pdf);
    ASSERT_TRUE(bytes.startsWith("%PDF"));
    // At 150 dpi (k = 1) station 2's registration row no longer fits under station 1's two
    // rows of pictures.
    EXPECT_EQ(pdfPages(bytes), 2);
    if (qEnvironmentVariableIsSet("K6_KEEP_PRINT"))
        QFile::copy(pdf, qEnvironmentVariable("K6_KEEP_PRINT"));
    // The registration picture and the three of the run, each its own grey.
    EXPECT_EQ(pdfImages(bytes), 4);
}

TEST_F(PrintRequest, UnreadableTaskFileOrFailingPrinterPrintNothingAndTheRequestStillGoes)
{
    const QString pdf = pdfPath("none.pdf");
    ASSERT_TRUE(
        runRequest({ RequestKind::PrintRun, 0, 0, 0, 0, 0, root + QStringLiteral("/x.txt") }, pdf));
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));

    ASSERT_TRUE(test::writeRaw(historyListFilePath(base),
        "\xEF\xBB\xBF"
        "a\r\n"));
    ASSERT_TRUE(runRequest(
        { RequestKind::PrintList, 0, 0, 0, 0, 0, {} }, pdfPath("missing-folder/list.pdf")));
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
}

TEST_F(PrintRequest, HistoryListFromTheListFile)
{
    QStringList lines;
    for (int i = 0; i < 120; ++i)
        lines << QStringLiteral("%1  2014/03/01 09:00 顧客 A1 1,000 0").arg(i + 1, 4);
    ASSERT_TRUE(test::writeRaw(historyListFilePath(base), encodeHistoryList(lines)));
    const QString pdf = pdfPath("list.pdf");
    ASSERT_TRUE(runRequest({ RequestKind::PrintList, 20140301, 0, 20140331, 235959, 0, {} }, pdf));
    EXPECT_EQ(geometry, QRect(10, 10, 1, 1));
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
    // 37 lines on the first page, 38 on each further one.
    EXPECT_EQ(pdfPages(test::readAll(pdf)), 4);
}

TEST(PrintOptions, PdfAndDpiOnlyForTestsAndTheDemo)
{
    QString error;
    const auto none = parsePrintOptions({ "K6_cmd_proc" }, &error);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->pdfPath.isEmpty());
    EXPECT_EQ(none->dpi, 600);
    const auto both
        = parsePrintOptions({ "K6_cmd_proc", "--dpi", "300", "--pdf", "/tmp/a.pdf" }, &error);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->pdfPath, QStringLiteral("/tmp/a.pdf"));
    EXPECT_EQ(both->dpi, 300);
    for (const QStringList& bad : { QStringList { "p", "--dpi", "0" }, { "p", "--dpi", "x" },
             { "p", "--pdf" }, { "p", "--pdf", "" }, { "p", "--other" }, { "p", "--dpi", "9999" } })
        EXPECT_FALSE(parsePrintOptions(bad, &error)) << bad.join(' ').toStdString();
}

// The program itself, as the demo runs it.
TEST_F(PrintRequest, TheProgramPrintsIntoThePdfOfItsOption)
{
    QStringList lines { QStringLiteral("line one") };
    ASSERT_TRUE(test::writeRaw(historyListFilePath(base), encodeHistoryList(lines)));
    ASSERT_TRUE(test::writeRaw(requestFilePath(base),
        encodeExportRequest({ RequestKind::PrintList, 20140301, 0, 20140331, 235959, 0, {} })));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    k6::test::setDataHome(env, base);
    env.insert(QStringLiteral("HOME"), m_dir.path());
    p.setProcessEnvironment(env);
    const QString pdf = pdfPath("program.pdf");
    p.start(qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/K6_cmd_proc"),
        { QStringLiteral("--pdf"), pdf, QStringLiteral("--dpi"), QStringLiteral("300") });
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(test::readAll(pdf).startsWith("%PDF"));
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
}

} // namespace
} // namespace k6::cmdproc
