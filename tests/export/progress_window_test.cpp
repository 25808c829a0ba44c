// The ProgressWindow: the request one second after start, header failures, kind 6, a missing
// file, the cancel button during a job.
#include "common/core/export_request.h"
#include "export/ck6_cmd_procdlg.h"
#include "export_fixture.h"
#include "support/poll.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace k6::cmdproc {
namespace {

// Drives the export dialog from the request file on disk to its end and checks the window, the
// file and the folders it leaves. Tests that need a request write it before they build the dialog,
// then either run exec() with a timer as deadline or show the window and poll it. The openFolder
// callback notes the path and the window's visibility, which it can read only while m_dlg points
// at the dialog.
class ProgressWindow : public test::ExportFixture {
protected:
    CmdProcSetup setup()
    {
        CmdProcSetup s;
        s.dataBase = base;
        s.documents = documents;
        s.openFolder = [this](const QString& folder) {
            opened.append(folder);
            visibleAtOpen = m_dlg && m_dlg->isVisible();
        };
        return s;
    }
    void writeRequest(const QByteArray& bytes)
    {
        ASSERT_TRUE(test::writeRaw(requestFilePath(base), bytes));
    }
    static ExportRequest request(RequestKind kind, int number = 0, const QString& text = {})
    {
        // The period is all of March 2014, with times as hhmmss from 0 to 235959, so it covers the
        // pictures of 10 March that the tests put on disk.
        return { kind, 20140301, 0, 20140331, 235959, number, text };
    }

    QStringList opened;
    // Starts true so that the check for false fails when the callback never ran.
    bool visibleAtOpen = true;
    CK6_cmd_procDlg* m_dlg = nullptr;
};

TEST_F(ProgressWindow, ControlsAndPlace)
{
    CK6_cmd_procDlg dlg(setup());
    EXPECT_EQ(dlg.size(), QSize(400, 100));
    EXPECT_EQ(dlg.control(CmdProcControl::Progress)->geometry(), QRect(20, 20, 360, 20));
    auto* cancel = qobject_cast<QPushButton*>(dlg.control(CmdProcControl::CancelButton));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->geometry(), QRect(280, 56, 100, 24));
    EXPECT_EQ(cancel->text(), QStringLiteral("キャンセル"));
    // The dialog is not shown here, so isVisible() would be false for its children anyway;
    // isHidden() is true only for those hidden explicitly.
    for (CmdProcControl hidden : { CmdProcControl::Ok, CmdProcControl::Cancel }) {
        ASSERT_NE(dlg.control(hidden), nullptr);
        EXPECT_FALSE(dlg.control(hidden)->isEnabled());
        EXPECT_TRUE(dlg.control(hidden)->isHidden());
    }
    EXPECT_EQ(CK6_cmd_procDlg::placeFor(1920, 1040), QPoint(760, 480));
    EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(ProgressWindow, MissingRequestEndsAfterAboutOneSecond)
{
    CK6_cmd_procDlg dlg(setup());
    QElapsedTimer clock;
    clock.start();
    // A deadline, so that a window that never ends fails instead of hanging.
    QTimer::singleShot(10000, &dlg, [&] { dlg.done(99); });
    dlg.exec();
    // QDialog's own results are 0 and 1, so 99 can only come from the deadline.
    EXPECT_NE(dlg.result(), 99);
    // The bound stays under 1000 ms because a coarse Qt timer may fire about 5 percent early and
    // the clock starts after the dialog is built.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(dlg.outcome(), RequestOutcome::Done);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ProgressWindow, KindSixDeletesTheRequestWithoutAJob)
{
    writeRequest(encodeExportRequest(request(RequestKind::Nothing)));
    CK6_cmd_procDlg dlg(setup());
    QTimer::singleShot(10000, &dlg, [&] { dlg.done(99); });
    dlg.exec();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ProgressWindow, BadHeaderKeepsWindowAndFileUntilCancelOrEscape)
{
    for (bool escape : { false, true }) {
        // The literal is split because a hex escape takes all hex digits that follow: joined,
        // \x0320140301 would be one character value out of range.
        writeRequest("CMX2\x03"
                     "20140301\x03");
        CK6_cmd_procDlg dlg(setup());
        m_dlg = &dlg;
        dlg.show();
        // Without this wait the checks below would pass merely because the request had not been
        // read yet.
        ASSERT_TRUE(test::pollUntil([&] { return dlg.requestLookedAt(); }, 5000));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(QFile::exists(requestFilePath(base)));
        // Enter does nothing.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&dlg, &enter);
        EXPECT_TRUE(dlg.isVisible());
        if (escape) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(&dlg, &esc);
        } else {
            qobject_cast<QPushButton*>(dlg.control(CmdProcControl::CancelButton))->click();
        }
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_TRUE(QFile::exists(requestFilePath(base)));
        m_dlg = nullptr;
    }
}

TEST_F(ProgressWindow, CancelDuringACopyHidesTheWindowAndTheJobRunsToItsEnd)
{
    for (int station : { 1, 50, 99 }) {
        const QString folder = monthFolder(station, 2014, 3);
        QDir().mkpath(folder);
        test::writeRaw(
            folder + QString::asprintf("/error_%02d_1_2014_0310_101010_001.jpg", station), "x");
    }
    writeRequest(encodeExportRequest(request(RequestKind::NgCopy, 0, QStringLiteral("全ての駒"))));
    CK6_cmd_procDlg dlg(setup());
    m_dlg = &dlg;
    auto* bar = qobject_cast<QProgressBar*>(dlg.control(CmdProcControl::Progress));
    auto* cancel = qobject_cast<QPushButton*>(dlg.control(CmdProcControl::CancelButton));
    // Pressed while the job is at its first station.
    QObject::connect(bar, &QProgressBar::valueChanged, cancel, [cancel](int v) {
        // The click is queued so that it comes from the event loop after the bar's setValue has
        // returned, not from inside it.
        if (v == 1)
            QMetaObject::invokeMethod(cancel, "click", Qt::QueuedConnection);
    });
    QTimer::singleShot(10000, &dlg, [&] { dlg.done(99); });
    dlg.exec();
    EXPECT_TRUE(dlg.cancelFlag());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(opened, QStringList { workRecord });
    // False here means the window was already hidden when the job, still running after the cancel,
    // opened its folder.
    EXPECT_FALSE(visibleAtOpen);
    EXPECT_EQ(entriesOf(workRecord),
        QStringList({ QStringLiteral("駒01"), QStringLiteral("駒50"), QStringLiteral("駒99") }));
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
    m_dlg = nullptr;
}

TEST_F(ProgressWindow, OverlongFieldEndsWithoutAJob)
{
    // The header passes but its field is 600 digits long. Unlike the bad header, this ends the
    // dialog by itself and deletes the request.
    writeRequest("CMD3\x03" + QByteArray(600, '2') + "\x03");
    const QString folder = monthFolder(1, 2014, 3);
    QDir().mkpath(folder);
    // A picture a copy could take, so that an empty work record shows no job ran.
    test::writeRaw(folder + QStringLiteral("/error_01_1_2014_0310_101010_001.jpg"), "x");
    CK6_cmd_procDlg dlg(setup());
    QTimer::singleShot(10000, &dlg, [&] { dlg.done(99); });
    dlg.exec();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(entriesOf(workRecord).isEmpty());
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
}

} // namespace
} // namespace k6::cmdproc
