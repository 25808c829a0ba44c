/*
 * Paints the program's icon in code and builds the small about box around whatever icon the caller
 * passes in. The icon is made on the first request and shared from then on, while each dialog lays
 * out its own labels and button once, in its constructor. OK ends the dialog through
 * QDialog::accept.
 */
#include "server/screen/about_dialog.h"

#include "common/controls/ui_font.h"
#include "server/shell/texts.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace k6 {

QIcon programIcon()
{
    // Painting on a QPixmap needs a running QGuiApplication, so the first call must come after the
    // application object exists; later calls return the same icon.
    static const QIcon icon = [] {
        QIcon result;
        for (int size : { 16, 32, 48 }) {
            QPixmap pm(size, size);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(8, 121, 239));
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
            p.setPen(Qt::white);
            QFont f = p.font();
            f.setBold(true);
            // Integer arithmetic gives text heights of 8, 17 and 26 pixels for the three sizes.
            f.setPixelSize(size * 11 / 20);
            p.setFont(f);
            p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("K6"));
            // Painting has to be finished before the pixmap is handed to the icon.
            p.end();
            result.addPixmap(pm);
        }
        return result;
    }();
    return icon;
}

CAboutDlg::CAboutDlg(const QIcon& icon, QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
            | Qt::WindowCloseButtonHint)
{
    setObjectName(QString::number(kAboutDialogId));
    setFont(makeUiFont(QString::fromUtf8(kFontUiGothic), kAboutFontPixels, QFont::Normal));
    setWindowTitle(QString::fromUtf8(texts::kAboutTitle));
    setWindowIcon(icon);
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(icon.pixmap(32, 32));
    auto* version = new QLabel(QString::fromUtf8(texts::kAboutVersion), this);
    auto* second = new QLabel(QString::fromUtf8(texts::kAboutSecondLine), this);
    auto* ok = new QPushButton(QString::fromUtf8(texts::kAboutOk), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // Created without a parent: addLayout and setLayout below take over ownership of the two
    // layouts.
    auto* text = new QVBoxLayout;
    text->addWidget(version);
    text->addWidget(second);
    auto* top = new QHBoxLayout;
    top->addWidget(iconLabel, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(text, 1);
    top->addSpacing(12);
    top->addWidget(ok, 0, Qt::AlignTop);
    // A small box of its content's size, which the operator cannot pull larger.
    top->setSizeConstraint(QLayout::SetFixedSize);
    setLayout(top);
}

} // namespace k6
