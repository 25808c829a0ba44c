// After an export K6_cmd_proc opens the work-record folder through the desktop's opener; where
// no application can show a folder (xdg-open ends with a failure status), the operator reads
// in the message box what happened instead of seeing nothing.
#include "common/controls/cdialog1.h"
#include "export/cmd_proc_notice.h"
#include "support/file_helpers.h"
#include "support/poll.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace k6::cmdproc {
namespace {

// A stand-in xdg-open first on PATH that notes its argument and ends with the given status.
class OpenerOnPath {
public:
    explicit OpenerOnPath(int status)
        : m_oldPath(qgetenv("PATH"))
    {
        const QString script = QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                                   .arg(notedPath())
                                   .arg(status);
        EXPECT_TRUE(test::writeRaw(m_dir.filePath(QStringLiteral("xdg-open")), script.toUtf8()));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("xdg-open")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", (m_dir.path() + QLatin1Char(':')).toLocal8Bit() + m_oldPath);
    }
    ~OpenerOnPath() { qputenv("PATH", m_oldPath); }
    QString notedPath() const { return m_dir.filePath(QStringLiteral("opened.txt")); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

// Opens the folder with OK pressed on any message box; returns the box's text (empty: none).
QString openAndAnswer(const QString& folder)
{
    QString notice;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<CDialog1*>(w);
            if (box && box->isVisible() && box->pending()) {
                if (auto* text
                    = qobject_cast<QLabel*>(box->control(MessageBoxControl::MessageText)))
                    notice = text->text();
                EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
                box->pressLeft();
            }
        }
    });
    probe.start();
    openWorkRecordFolder(folder);
    return notice;
}

TEST(WorkRecordFolder, NoApplicationForTheFolderIsSaid)
{
    const QString folder = QStringLiteral("/tmp/作業記録");
    {
        OpenerOnPath opener(3); // xdg-open: "a required tool could not be found"
        EXPECT_EQ(openAndAnswer(folder),
            QStringLiteral("作業記録フォルダーを開けるアプリケーションがありません。"
                           "記録はドキュメントの「作業記録」フォルダーにコピーしました。"));
        EXPECT_EQ(test::readAll(opener.notedPath()), folder.toUtf8());
    }
    {
        OpenerOnPath opener(0);
        EXPECT_EQ(openAndAnswer(folder), QString());
        EXPECT_EQ(test::readAll(opener.notedPath()), folder.toUtf8());
    }
}

} // namespace
} // namespace k6::cmdproc
