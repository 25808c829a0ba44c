// Print requests through K6_cmd_proc's window, printed into a PDF as the --pdf option does:
// the window shrinks first, the request file goes in every case.
#include "common/controls/cdialog1.h"
#include "common/core/export_request.h"
#include "common/platform/qt_translation.h"
#include "export/ck6_cmd_procdlg.h"
#include "export/print_job.h"
#include "export/print_options.h"
#include "export_fixture.h"
#include "support/data_home.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTranslator>

namespace k6::cmdproc {
namespace {

// Latin-1 gives each byte exactly one character, so the binary streams inside a PDF pass through
// without decoding errors and the pattern sees the file's structure as it stands.
int count(const QByteArray& pdf, const char* pattern)
{
    return int(QString::fromLatin1(pdf).count(QRegularExpression(QString::fromLatin1(pattern))));
}
// The lookahead keeps the page tree out of the count: "/Type /Page" matches, "/Type /Pages" does
// not, so a one-page PDF gives 1 and not 2.
int pdfPages(const QByteArray& pdf)
{
    return count(pdf, "/Type\\s*/Page(?![A-Za-z])");
}
// Counts image objects, not places where they are drawn. The transparency mask of a picture is an
// image object too, so the number equals the number of pictures only while they are opaque.
int pdfImages(const QByteArray& pdf)
{
    return count(pdf, "/Subtype\\s*/Image");
}

class PrintRequest : public test::ExportFixture {
protected:
    // Runs the window on the request until it ends by itself; false on a hang.
    bool runRequest(const ExportRequest& request, const QString& pdf)
    {
        // Written before the window is built, so the request is there however early the window
        // looks for it.
        EXPECT_TRUE(test::writeRaw(requestFilePath(base), encodeExportRequest(request)));
        CmdProcSetup s;
        s.dataBase = base;
        s.documents = documents;
        // A path here makes the job print into that file; an empty target opens the print dialog,
        // which would wait for an operator. The page and line counts expected below hold for these
        // 150 dpi.
        s.printTarget = { pdf, 150 };
        CK6_cmd_procDlg dlg(s);
        // 99 is the mark of a hang: the timer ends exec() with it. The dialog is the timer's
        // context, so a window that ends sooner takes the timer with it and the captured reference
        // cannot dangle.
        QTimer::singleShot(30000, &dlg, [&] { dlg.done(99); });
        dlg.exec();
        // Read while the dialog still exists, so the tests can check the size it ended with. True
        // is returned for a failed print as well; the tests tell success from failure by the PDF.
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
    // The counts are station, inspected and NG: station 1 inspected 500 with 3 NG, station 2
    // inspected 400 with none.
    const QString task = addRun(
        QStringLiteral("顧客"), QStringLiteral("A1"), start, end, { { 1, 500, 3 }, { 2, 400, 0 } });
    addPicture(1, 2014, 3, registrationName(1, -9, { 2014, 2, 28, 8, 0, 0 }), 40);
    // Greys 60, 80 and 100 beside the registration's 40: no two pictures have the same content, so
    // none can stand in for another in the image count.
    for (int i = 0; i < 3; ++i)
        addPicture(1, 2014, 3, ngName(1, 2, { 2014, 3, 1, 9, 10 + i, 0 }, i), 60 + 20 * i);
    // Outside the run's window: not printed.
    addPicture(1, 2014, 3, ngName(1, 2, { 2014, 3, 1, 10, 0, 1 }, 9), 200);

    const QString pdf = pdfPath("record.pdf");
    // The request's period is all of March, yet the run's own end decides: the picture of 10:00:01
    // lies within the period and still must not be printed.
    ASSERT_TRUE(runRequest({ RequestKind::PrintRun, 20140301, 0, 20140331, 235959, 0, task }, pdf));
    EXPECT_EQ(geometry, QRect(10, 10, 1, 1));
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
    const QByteArray bytes = test::readAll(pdf);
    ASSERT_TRUE(bytes.startsWith("%PDF"));
    // At 150 dpi (k = 1) station 2's registration row no longer fits under station 1's two
    // rows of pictures.
    EXPECT_EQ(pdfPages(bytes), 2);
    // Here the variable is the full name of the copy. QFile::copy does not overwrite, so a copy
    // kept earlier has to be removed first.
    if (qEnvironmentVariableIsSet("K6_KEEP_PRINT"))
        QFile::copy(pdf, qEnvironmentVariable("K6_KEEP_PRINT"));
    // The registration picture and the three of the run, each its own grey.
    EXPECT_EQ(pdfImages(bytes), 4);
}

TEST_F(PrintRequest, UnreadableTaskFileOrFailingPrinterPrintNothingAndTheRequestStillGoes)
{
    const QString pdf = pdfPath("none.pdf");
    // The task file named here is never created, so the job has nothing to read.
    ASSERT_TRUE(
        runRequest({ RequestKind::PrintRun, 0, 0, 0, 0, 0, root + QStringLiteral("/x.txt") }, pdf));
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));

    // The literal is split because a hex escape takes every hex digit that follows: joined,
    // "\xBFa" would be read as one escape that is too large for a char.
    ASSERT_TRUE(test::writeRaw(historyListFilePath(base),
        "\xEF\xBB\xBF"
        "a\r\n"));
    // The list itself is readable, so what fails is the output: the PDF's folder does not exist.
    ASSERT_TRUE(runRequest(
        { RequestKind::PrintList, 0, 0, 0, 0, 0, {} }, pdfPath("missing-folder/list.pdf")));
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
}

TEST_F(PrintRequest, HistoryListFromTheListFile)
{
    // 120 lines need four pages: 37 + 38 + 38 = 113, and the last 7 go on the fourth.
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

// The title a PDF's information carries: UTF-16 with its mark, as Qt writes a document name
// (the name the job has in a printer's queue).
QByteArray pdfTitle(const QString& title)
{
    QByteArray utf16("\xFE\xFF", 2);
    for (QChar c : title) {
        utf16 += char(c.unicode() >> 8);
        utf16 += char(c.unicode() & 0xFF);
    }
    // Brackets and backslashes are escaped byte by byte, after the conversion, because half of a
    // character can be one of them: 作 is U+4F5C, and its low byte 5C is a backslash, so it is
    // written 4F 5C 5C.
    QByteArray escaped;
    for (char b : utf16) {
        if (b == '(' || b == ')' || b == '\\')
            escaped += '\\';
        escaped += b;
    }
    return "/Title (" + escaped + ")";
}

TEST_F(PrintRequest, EachJobIsNamedForThePrintersQueue)
{
    EXPECT_EQ(workRecordJobTitle(QStringLiteral("A1")), QStringLiteral("作業記録 A1"));
    EXPECT_EQ(
        historyListJobTitle(20140301, 20140331), QStringLiteral("検査履歴 2014.03.01～2014.03.31"));

    const QString task = addRun(QStringLiteral("顧客"), QStringLiteral("A1"),
        { 2014, 3, 1, 9, 0, 0 }, { 2014, 3, 1, 10, 0, 0 }, { { 1, 500, 0 } });
    const QString record = pdfPath("record.pdf");
    ASSERT_TRUE(
        runRequest({ RequestKind::PrintRun, 20140301, 0, 20140331, 235959, 0, task }, record));
    EXPECT_TRUE(test::readAll(record).contains(pdfTitle(QStringLiteral("作業記録 A1"))));

    ASSERT_TRUE(
        test::writeRaw(historyListFilePath(base), encodeHistoryList({ QStringLiteral("a") })));
    const QString list = pdfPath("list.pdf");
    ASSERT_TRUE(runRequest({ RequestKind::PrintList, 20140301, 0, 20140331, 235959, 0, {} }, list));
    EXPECT_TRUE(
        test::readAll(list).contains(pdfTitle(QStringLiteral("検査履歴 2014.03.01～2014.03.31"))));
}

// Each page says in its top margin what it is, when it was printed and which page it is, as
// pdftotext (a Linux program) reads it back.
TEST_F(PrintRequest, EachPageHeadSaysWhatItIsWhenItWasPrintedAndWhichPage)
{
    // One station without NG, and below a list of one line, keep both jobs to a single page, so
    // both heads must end in 1/1.
    const QString task = addRun(QStringLiteral("顧客"), QStringLiteral("A1"),
        { 2014, 3, 1, 9, 0, 0 }, { 2014, 3, 1, 10, 0, 0 }, { { 1, 500, 0 } });
    const QString record = pdfPath("record.pdf");
    ASSERT_TRUE(
        runRequest({ RequestKind::PrintRun, 20140301, 0, 20140331, 235959, 0, task }, record));
    ASSERT_TRUE(
        test::writeRaw(historyListFilePath(base), encodeHistoryList({ QStringLiteral("a") })));
    const QString list = pdfPath("list.pdf");
    ASSERT_TRUE(runRequest({ RequestKind::PrintList, 20140301, 0, 20140331, 235959, 0, {} }, list));

    for (const QString& pdf : { record, list }) {
        // Here the variable is a prefix: record.pdf and list.pdf are appended to it, so the two
        // copies do not collide.
        if (qEnvironmentVariableIsSet("K6_KEEP_PRINT"))
            QFile::copy(pdf, qEnvironmentVariable("K6_KEEP_PRINT") + QFileInfo(pdf).fileName());
        QProcess text;
        // "-layout" keeps the parts of the head on one text line, which the checks of the first
        // line rely on; "-" sends the text to standard output.
        text.start(
            QStringLiteral("pdftotext"), { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
        ASSERT_TRUE(text.waitForFinished(30000));
        // The extraction gives some CJK characters as their compatibility forms.
        const QString out = QString::fromUtf8(text.readAllStandardOutput())
                                .normalized(QString::NormalizationForm_KC);
        const QString firstLine = out.section(QLatin1Char('\n'), 0, 0);
        const QDate today = QDate::currentDate();
        EXPECT_TRUE(firstLine.contains(
            QString::asprintf("印刷日 %04d/%02d/%02d", today.year(), today.month(), today.day())))
            << out.toStdString();
        // Anchored at the end: the page number is the last thing in the head. Spaces are allowed
        // around the stroke, as the extraction may add them.
        EXPECT_TRUE(firstLine.contains(QRegularExpression(QStringLiteral("1\\s*/\\s*1\\s*$"))))
            << out.toStdString();
        EXPECT_TRUE(firstLine.startsWith(
            pdf == record ? QStringLiteral("作業記録") : QStringLiteral("検査履歴 2014.03.01")))
            << out.toStdString();
    }
}

// pdftotext's reading of a PDF in the order it was drawn ("-raw"); null when it cannot run.
QString pdfText(const QString& pdf)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), { QStringLiteral("-raw"), pdf, QStringLiteral("-") });
    if (!text.waitForFinished(30000) || text.exitCode() != 0)
        return QString();
    return QString::fromUtf8(text.readAllStandardOutput());
}

// The text pdftotext gives for lines drawn on one page: each line as drawn, a run of white
// space (the ideographic space of the labels too) read as one space, and the page's end.
QString asRead(const QStringList& lines)
{
    QString out;
    for (QString line : lines) {
        line.replace(QRegularExpression(QStringLiteral("[\\s\\x{3000}]+")), QStringLiteral(" "));
        out += line.trimmed() + QLatin1Char('\n');
    }
    return out + QLatin1Char('\f');
}

QString headLine(const QString& title)
{
    const QDate d = QDate::currentDate();
    return title + QString::asprintf(" 印刷日 %04d/%02d/%02d 1 / 1", d.year(), d.month(), d.day());
}

// A record with Latin letters followed by digits and the kanji that CJK fonts draw with the
// glyphs of Kangxi radicals (日 月 一 行 示 入): the PDFs give them back exactly.
const QString kCustomer = QStringLiteral("日月一行示入 表示");
const QString kOrder = QStringLiteral("A-1234");

// The record of kCustomer's run of 2014-03-01 (station 1: 1,500 sheets, 12 NG) as its PDF gives
// it back, down to the line of the registration column.
std::string runRecordAsRead(const QString& registrationLine)
{
    return asRead(
        { headLine(QStringLiteral("作業記録 A-1234")), QStringLiteral("検査日　 2014年03月01日"),
            QStringLiteral("顧客名　 ") + kCustomer, QStringLiteral("受注番号 A-1234"),
            QStringLiteral("品名　　 品名"), QStringLiteral("担当者　 担当"),
            QStringLiteral("部数　　 1,000"), QStringLiteral("開始時刻 09:00:00"),
            QStringLiteral("終了時刻 10:05:07"), QStringLiteral("稼働時間 1時間05分"),
            QStringLiteral("駒01     検査数 1,500 NG数 12"), QStringLiteral("駒01"),
            registrationLine })
        .toStdString();
}

TEST_F(PrintRequest, ThePrintoutsGiveBackTheirTextExactly)
{
    const QString task = addRun(
        kCustomer, kOrder, { 2014, 3, 1, 9, 0, 0 }, { 2014, 3, 1, 10, 5, 7 }, { { 1, 1500, 12 } });
    addPicture(1, 2014, 3, ngName(1, 2, { 2014, 3, 1, 9, 10, 0 }, 1), 90);
    const QString record = pdfPath("record.pdf");
    ASSERT_TRUE(
        runRequest({ RequestKind::PrintRun, 20140301, 0, 20140331, 235959, 0, task }, record));
    EXPECT_EQ(pdfText(record).toStdString(),
        runRecordAsRead(
            // The registration column and the first picture's caption share a line.
            QStringLiteral("登録画像 不明 09:10:00 汚れ")));

    const QStringList lines { QStringLiteral("   1  2014/03/01 09:00 日月一行示入 A-1234 1,500 12"),
        QStringLiteral("   2  2014/03/02 13:45 表示 B9 20 0") };
    ASSERT_TRUE(test::writeRaw(historyListFilePath(base), encodeHistoryList(lines)));
    const QString list = pdfPath("list.pdf");
    ASSERT_TRUE(runRequest({ RequestKind::PrintList, 20140301, 0, 20140331, 235959, 0, {} }, list));
    EXPECT_EQ(pdfText(list).toStdString(),
        asRead({ headLine(QStringLiteral("検査履歴 2014.03.01～2014.03.31")),
                   QStringLiteral("検査履歴"), lines[0], lines[1] })
            .toStdString());
}

// What the print dialog showed when it opened.
struct DialogSeen {
    bool shown = false;
    bool staysOnTop = false;
    QStringList printers;
    int current = -1;
    QString proposedFile;
    QString notice; // the message box's text after printing, when one was shown
};

// Answers the print dialog by choosing its PDF entry with the given file, and then OK to the
// message box that may follow.
class DialogAnswerer {
public:
    DialogAnswerer(DialogSeen& seen, QString file)
        : m_seen(seen)
        , m_file(std::move(file))
    {
        m_probe.setInterval(20);
        QObject::connect(&m_probe, &QTimer::timeout, [this] { look(); });
        m_probe.start();
    }

private:
    void look()
    {
        if (auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            dialog && dialog->isVisible() && !m_seen.shown) {
            m_seen.shown = true;
            m_seen.staysOnTop = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            if (auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"))) {
                for (int i = 0; i < printers->count(); ++i)
                    m_seen.printers << printers->itemText(i);
                printers->setCurrentIndex(printers->count() - 1);
                m_seen.current = printers->currentIndex();
            }
            if (auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))) {
                m_seen.proposedFile = file->text();
                file->setText(m_file);
            }
            dialog->accept();
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<CDialog1*>(w);
            if (box && box->isVisible() && box->pending()) {
                if (auto* text
                    = qobject_cast<QLabel*>(box->control(MessageBoxControl::MessageText)))
                    m_seen.notice = text->text();
                box->pressLeft();
            }
        }
    }

    DialogSeen& m_seen;
    QString m_file;
    QTimer m_probe;
};

// Without a printer, and with one: the print dialog offers the PDF file under its name,
// proposes the job's name for it, stays above the full-screen main window, and the PDF it
// writes gives back its text exactly.
TEST_F(PrintRequest, ThePrintDialogSavesAPdfNamedAfterTheJobAndStaysAbove)
{
    const QString task = addRun(
        kCustomer, kOrder, { 2014, 3, 1, 9, 0, 0 }, { 2014, 3, 1, 10, 5, 7 }, { { 1, 1500, 12 } });
    const QString chosen = pdfPath("chosen.pdf");
    DialogSeen seen;
    {
        DialogAnswerer answer(seen, chosen);
        ASSERT_TRUE(
            runRequest({ RequestKind::PrintRun, 20140301, 0, 20140331, 235959, 0, task }, {}));
    }
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.staysOnTop);
    ASSERT_FALSE(seen.printers.isEmpty());
    EXPECT_EQ(seen.printers.last(), QStringLiteral("PDFファイルに保存"));
    EXPECT_EQ(seen.current, seen.printers.size() - 1);
    EXPECT_TRUE(seen.proposedFile.endsWith(QStringLiteral("/作業記録 A-1234.pdf")))
        << seen.proposedFile.toStdString();
    EXPECT_TRUE(seen.notice.isEmpty()) << seen.notice.toStdString();
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
    EXPECT_EQ(pdfText(chosen).toStdString(), runRecordAsRead(QStringLiteral("登録画像 不明")));
}

// A printout that the chosen printer or file does not take (here a file on a full device) is
// said in the message box; the request still goes.
TEST_F(PrintRequest, APrintoutThatFailsIsSaid)
{
    ASSERT_TRUE(
        test::writeRaw(historyListFilePath(base), encodeHistoryList({ QStringLiteral("a") })));
    DialogSeen seen;
    {
        DialogAnswerer answer(seen, QStringLiteral("/dev/full"));
        ASSERT_TRUE(
            runRequest({ RequestKind::PrintList, 20140301, 0, 20140331, 235959, 0, {} }, {}));
    }
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.notice,
        QStringLiteral(
            "印刷できませんでした。プリンターまたは保存先を確かめて、もう一度印刷してください。"));
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
}

// Qt's own dialog speaks Japanese like the rest of the program: the print dialog that a print
// job opens has 印刷 on its button, as the manual tells the operator.
TEST(PrintDialog, ShowsItsButtonsInJapanese)
{
    QTranslator* translator = platform::installQtTranslation(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr) << "qtbase_ja.qm not found (qt6-translations-l10n)";
    QStringList buttons;
    QString title;
    // openPrinter blocks while its dialog is open, so the probe is started beforehand and runs in
    // the dialog's own event loop. It polls until a modal widget appears, copies the button texts
    // while the buttons exist, then rejects the dialog.
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        title = dialog->windowTitle();
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            buttons << b->text();
        probe.stop();
        static_cast<QDialog*>(dialog)->reject();
    });
    probe.start();
    // Closes a dialog still open after 20 seconds, so that openPrinter returns. It must not
    // capture locals, as it can still be pending when the test has ended.
    QTimer::singleShot(20000, [] {
        if (QWidget* d = QApplication::activeModalWidget())
            static_cast<QDialog*>(d)->reject();
    });
    // The empty target asks for the dialog, and a rejected dialog gives no printer.
    EXPECT_EQ(openPrinter(PrintTarget {}, nullptr, QStringLiteral("x")), nullptr);
    // The test owns the translator; it is taken out before deletion, so the tests after this one
    // run without it.
    QCoreApplication::removeTranslator(translator);
    delete translator;
    EXPECT_TRUE(buttons.join(u' ').contains(QStringLiteral("印刷")))
        << buttons.join(u'|').toStdString();
    EXPECT_TRUE(buttons.join(u' ').contains(QStringLiteral("キャンセル")))
        << buttons.join(u'|').toStdString();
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
    // Refused are a zero, non-numeric or too large resolution, an option without its value, an
    // empty path and an unknown option.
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
    // Points the program at the test's data folder, so it finds the request and list written
    // above.
    k6::test::setDataHome(env, base);
    env.insert(QStringLiteral("HOME"), m_dir.path());
    p.setProcessEnvironment(env);
    const QString pdf = pdfPath("program.pdf");
    // K6_BIN_DIR must be set by whoever runs the tests; without it the program does not start and
    // the wait below returns false.
    p.start(qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/K6_cmd_proc"),
        { QStringLiteral("--pdf"), pdf, QStringLiteral("--dpi"), QStringLiteral("300") });
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(test::readAll(pdf).startsWith("%PDF"));
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
}

} // namespace
} // namespace k6::cmdproc
