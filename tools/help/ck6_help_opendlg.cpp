#include "tools/help/ck6_help_opendlg.h"

#include "common/platform/process_priority.h"
#include "common/platform/shell_open.h"
#include "tools/help/help_document.h"
#include "tools/help/help_texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

namespace k6 {

namespace {

QPushButton* hiddenButton(QWidget* parent, HelpOpenControl id, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::number(int(id)));
    b->setEnabled(false);
    b->hide();
    return b;
}

} // namespace

CK6_help_openDlg::CK6_help_openDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint)
{
    m_ok = hiddenButton(this, HelpOpenControl::Ok, QStringLiteral("OK"));
    m_cancel = hiddenButton(this, HelpOpenControl::Cancel, QStringLiteral("キャンセル"));
    // Shown for an instant by the modal loop; it must not take the focus from the viewer.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

QWidget* CK6_help_openDlg::control(HelpOpenControl id) const
{
    switch (id) {
    case HelpOpenControl::Ok:
        return m_ok;
    case HelpOpenControl::Cancel:
        return m_cancel;
    }
    return nullptr;
}

void CK6_help_openDlg::initialize()
{
    platform::lowerOwnPriority();
    const QString document
        = findHelpDocument(QDir::currentPath(), QCoreApplication::applicationDirPath());
    // Without a manual there is nothing to say; with one that no application takes, the
    // operator pressed ヘルプ and would otherwise see nothing at all.
    if (!document.isEmpty()) {
        const bool taken = openDocument ? openDocument(document)
                                        : platform::openInShellReported(document, kOpenerVerdictMs);
        if (!taken) {
            QMessageBox box(QMessageBox::Warning, QString::fromUtf8(help_texts::kTitle),
                QString::fromUtf8(help_texts::kNoApplication), QMessageBox::Ok);
            box.exec();
        }
    }
    QMetaObject::invokeMethod(this, &QDialog::accept, Qt::QueuedConnection);
}

void CK6_help_openDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setGeometry(10, 10, 1, 1);
}

} // namespace k6
