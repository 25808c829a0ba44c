#include "server/screen/about_dialog.h"

#include "server/shell/texts.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace k6 {
namespace {

// The about box: a small box of fixed size in the program's own font, with the version
// line and OK, which ends it.
TEST(AboutBox, IsASmallFixedDialogInTheProgramsFont)
{
    CAboutDlg about(programIcon());
    about.show();
    about.layout()->activate();

    EXPECT_EQ(about.objectName(), QStringLiteral("100"));
    EXPECT_EQ(about.windowTitle(), QString::fromUtf8(texts::kAboutTitle));
    EXPECT_EQ(about.font().family(), QStringLiteral("MS UI Gothic"));
    EXPECT_EQ(about.font().pixelSize(), kAboutFontPixels);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Fixed: the operator cannot pull it larger, and it is no larger than its content.
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    EXPECT_EQ(about.size(), about.maximumSize());
    EXPECT_LT(about.width(), 640);
    EXPECT_LT(about.height(), 240);

    QStringList lines;
    for (QLabel* l : about.findChildren<QLabel*>()) {
        if (!l->text().isEmpty())
            lines << l->text();
        EXPECT_EQ(l->font().family(), QStringLiteral("MS UI Gothic"));
    }
    EXPECT_EQ(lines,
        QStringList({ QString::fromUtf8(texts::kAboutVersion),
            QString::fromUtf8(texts::kAboutSecondLine) }));

    auto* ok = about.findChild<QPushButton*>(QStringLiteral("1"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    QTimer::singleShot(0, ok, &QPushButton::click);
    EXPECT_EQ(about.exec(), QDialog::Accepted);
}

} // namespace
} // namespace k6
