// Run by the window-manager test on a private X server with a window manager (never by ctest
// itself): the real main window, with its metrics taken from the screen as at a real start,
// shows every control of pages 1 to 4 inside the client area the window manager leaves it,
// and that client area inside the visible screen.
#include "app/window_fixture.h"
#include "server/screen/page_switcher.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include <cstdio>

using namespace k6;
using namespace k6::test;

namespace {

class WholeWindow : public WindowFixture {
protected:
    void startMeasured()
    {
        ServerOptions options;
        options.sensorNet = QStringLiteral("127.0.0");
        options.port = 0;
        options.systemMessage = [this](const QString& t) { systemMessages << t; };
        dlg = std::make_unique<CK6_ServerDlg>(options, SystemClock::instance());
        dlg->initialize(); // the metrics of the real window
        dlg->showMaximized();
        dlg->activateWindow();
    }

    // Every visible control of the window, with what lies outside the client area.
    QStringList outside(const QString& page) const
    {
        QStringList bad;
        const QRect client(QPoint(0, 0), dlg->size());
        for (QWidget* w : dlg->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!w->isVisible() || w->isWindow())
                continue;
            if (!client.contains(w->geometry()))
                bad << QStringLiteral("%1: %2 at %3,%4 %5x%6")
                           .arg(page, w->objectName())
                           .arg(w->x())
                           .arg(w->y())
                           .arg(w->width())
                           .arg(w->height());
        }
        return bad;
    }
};

TEST_F(WholeWindow, EveryControlOfPagesOneToFourIsInsideTheVisibleClientArea)
{
    writeJob({ 1, 2 });
    startMeasured();
    connectUnit(1);

    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    const ScreenMetrics& m = dlg->metrics();
    const QRect client(dlg->mapToGlobal(QPoint(0, 0)), dlg->size());
    const QMargins frame = dlg->windowHandle()->frameMargins();
    std::printf("screen %dx%d, available %dx%d, exposed %d, frame %d/%d/%d/%d, H %d W %d "
                "Hc %d, c %d, client %d,%d %dx%d\n",
        screen->geometry().width(), screen->geometry().height(), available.width(),
        available.height(), int(dlg->windowHandle()->isExposed()), frame.left(), frame.top(),
        frame.right(), frame.bottom(), m.H, m.W, m.Hc, dlg->layout().c, client.x(), client.y(),
        client.width(), client.height());

    // The layout is made for the client area the window really has, which is on the screen.
    EXPECT_EQ(m.H, dlg->height());
    EXPECT_EQ(m.W, dlg->width());
    EXPECT_TRUE(available.contains(client));
    EXPECT_TRUE(available.contains(dlg->frameGeometry()));
    if (qEnvironmentVariable("K6_EXPECT_WINDOW_MANAGER") == QLatin1String("0")) {
        // Nothing takes a share of the screen: the metrics of a screen without a window
        // manager, as they always were.
        EXPECT_EQ(frame, QMargins());
        EXPECT_EQ(m.H, available.height());
        EXPECT_EQ(m.W, available.width());
        EXPECT_EQ(m.Hc, dlg->style()->pixelMetric(QStyle::PM_TitleBarHeight));
    } else {
        EXPECT_GT(frame.top(), 0) << "no window manager decorated the window";
        EXPECT_LT(m.H, available.height());
        EXPECT_EQ(m.Hc, frame.top());
    }

    QStringList bad;
    struct Page {
        MainControl button;
        k6::Page mode;
        const char* name;
    };
    for (const Page& p : { Page { MainControl::OperationPage, k6::Page::Operation, "operation" },
             Page { MainControl::SettingsPage, k6::Page::Settings, "settings" },
             Page { MainControl::History, k6::Page::History, "history" },
             Page { MainControl::WorkPage, k6::Page::WorkRegistration, "work" } }) {
        click(p.button);
        ASSERT_TRUE(pollUntil([&] { return dlg->table().screenMode == p.mode; })) << p.name;
        QCoreApplication::processEvents();
        bad << outside(QString::fromLatin1(p.name));
        // The bottom row and the close button in particular.
        EXPECT_TRUE(dlg->controls().widget(MainControl::CloseButton)->isVisible()) << p.name;
    }
    EXPECT_EQ(bad, QStringList());
}

} // namespace
