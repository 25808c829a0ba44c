/*
 * Shows a modal-like message by pumping Qt events until the box is answered, and uses the same
 * notice to report a folder that the shell did not open.
 */
#include "export/cmd_proc_notice.h"

#include "common/controls/cdialog1.h"
#include "common/platform/shell_open.h"
#include "export/texts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace k6::cmdproc {

void showCmdProcNotice(const QString& text, QWidget* owner)
{
    // Returns before a box exists, so a caller with nothing to say is not held up.
    if (text.isEmpty())
        return;
    CDialog1 box(owner);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Without a primary screen the box is sized for 1024 × 768.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int width = screen ? screen->geometry().width() : 1024;
    const int height = screen ? screen->availableGeometry().height() : 768;
    box.showMessage(text, kMessageSetNotice, height, width);
    // The nested wait of the message box: one message at a time until it is answered.
    while (box.pending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void openWorkRecordFolder(const QString& folder)
{
    if (!platform::openInShellReported(folder))
        showCmdProcNotice(QString::fromUtf8(texts::kFolderNotOpened));
}

} // namespace k6::cmdproc
