// The main window's pages with real loopback units: the return to the operation page re-sends
// every unit its mode, and each page renders with its controls apart from each other.
#include "server/app/ck6_serverdlg.h"
#include "server/link/commands.h"
#include "server/screen/main_controls.h"
#include "server/screen/page_switcher.h"
#include "server/shell/control_ids.h"
#include "server/work/selection_file.h"
#include "support/data_home.h"
#include "support/poll.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace k6;
using k6::test::pollUntil;

namespace {

// Runs the real main window against loopback sockets that stand in for sensor units. SetUp gives
// each test its own temporary data folder, a selection with stations 1 to 24 in use and an
// initialized window. connectUnit then attaches a unit and returns once its greeting has arrived,
// so a test can clear the received bytes and compare exactly what follows. The tests drive page
// changes through click and read the results from the station table, the received bytes or the
// widgets' geometry.
class PagesWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The data home and the selection file are set up before the window is constructed, so
        // start-up runs against this folder.
        ASSERT_TRUE(home.isValid());
        k6::test::setDataHome(home.filePath(QStringLiteral("data")));
        const QString base = home.filePath(QStringLiteral("data"));
        StationSelection sel;
        for (int s = 1; s <= 24; ++s)
            sel.used[s] = 1;
        sel.AllSelectedMarker = 1;
        QDir().mkpath(base + QStringLiteral("/ORVEL/TM35K6/Setting"));
        ASSERT_TRUE(WriteSelectionFile(
            base + QStringLiteral("/ORVEL/TM35K6/Setting/koma_wari_setting.txt"), sel));
        ServerOptions options;
        options.sensorNet = QStringLiteral("127.0.0");
        // Port 0 lets the system pick a free port; connectUnit asks the link which one it got.
        options.port = 0;
        options.metrics = { 1050, 1920, 23 };
        options.systemMessage = [](const QString&) {};
        dlg = std::make_unique<CK6_ServerDlg>(options, SystemClock::instance());
        dlg->initialize();
    }

    // Received bytes pile up here until a test clears them.
    struct Unit {
        QTcpSocket socket;
        QByteArray received;
    };

    // A unit at 127.0.0.n, connected and greeted.
    std::unique_ptr<Unit> connectUnit(int n)
    {
        auto u = std::make_unique<Unit>();
        u->socket.bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(n)), 0);
        // The lambda keeps this plain pointer, which stays valid when the unique_ptr is returned
        // because the Unit itself does not move on the heap.
        Unit* raw = u.get();
        QObject::connect(
            &u->socket, &QTcpSocket::readyRead, [raw] { raw->received += raw->socket.readAll(); });
        u->socket.connectToHost(QHostAddress::LocalHost, dlg->link().listeningPort());
        const QByteArray greeting = buildCommandFrame(wire::Command::PG, {})
            + buildCommandFrame(wire::Command::MD, { 1, {} });
        // Only the length is awaited, not the content. EXPECT is used because ASSERT cannot stand
        // in a function that returns a value.
        EXPECT_TRUE(pollUntil([&] { return raw->received.size() >= greeting.size(); }));
        EXPECT_TRUE(pollUntil([&] { return dlg->link().isConnected(n); }));
        return u;
    }

    void click(MainControl m) { dlg->controls().button(m)->click(); }

    // Declared before dlg, so the window is destroyed first and the folder is removed after it.
    QTemporaryDir home;
    std::unique_ptr<CK6_ServerDlg> dlg;
};

TEST_F(PagesWindowTest, ReturningToTheOperationPageResendsEachRespondingUnitItsMode)
{
    auto five = connectUnit(5);
    auto six = connectUnit(6);
    // Leave the operation page first, so that the click below is a real return to it.
    click(MainControl::WorkPage);
    ASSERT_EQ(dlg->table().screenMode, Page::WorkRegistration);
    // Drop the greeting, so that the later comparison sees only what the return sends.
    five->received.clear();
    six->received.clear();
    StationTable& t = dlg->table();
    // Bits 0, 2 and 4 combine to 6, the mode expected in the MD frame below.
    t[5].modeBit0 = 0;
    t[5].modeBit1 = 2;
    t[5].modeBit2 = 4;
    const Tick before = SystemClock::instance().tick();
    t[5].responseDeadline = before - 3000; // already past
    // Unit 6 is still connected but marked as not responding, so the return must leave it out.
    t[6].noResponse = 1;

    click(MainControl::OperationPage);
    EXPECT_EQ(t.screenMode, Page::Operation);
    const QByteArray md6 = buildCommandFrame(wire::Command::MD, { 6, {} });
    ASSERT_TRUE(pollUntil([&] { return five->received.size() >= md6.size(); }));
    EXPECT_EQ(five->received.toHex(' '), md6.toHex(' '));
    // The deadline lay 3000 ticks in the past; sending the mode must have moved it to `before` or
    // later.
    EXPECT_FALSE(tickBefore(t[5].responseDeadline, before));
    dlg->PumpOneMessage();
    EXPECT_TRUE(six->received.isEmpty());
    EXPECT_EQ(dlg->controls().face(MainControl::OperationPage), cyanColor());
    EXPECT_EQ(dlg->controls().face(MainControl::WorkPage), buttonFaceColor());
}

TEST_F(PagesWindowTest, EveryPageShowsItsControlsApartFromEachOther)
{
    auto unit = connectUnit(3);
    dlg->setGeometry(0, 0, 1920, 1080);
    // Children of a hidden window report isVisible() as false, so without this no control would be
    // collected.
    dlg->show();
    const QByteArray shots = qgetenv("K6_SCREENSHOT_DIR");
    const std::pair<MainControl, const char*> pages[] = {
        { MainControl::OperationPage, "operation" },
        { MainControl::SettingsPage, "settings" },
        { MainControl::History, "history" },
        { MainControl::WorkPage, "work" },
    };
    for (const auto& [button, name] : pages) {
        click(button);
        dlg->PumpOneMessage();
        // What each visible control covers: a left-aligned text only as far as its text runs
        // (the header's boxes overlap by design, their texts must not).
        std::vector<std::pair<QString, QRect>> shown;
        for (int cid : dlg->controls().ids()) {
            QWidget* w = dlg->controls().widget(cid);
            // The group box frames the panel's fields.
            if (!w->isVisible() || cid == id(MainControl::SettingsGroup))
                continue;
            QRect r = w->geometry();
            if (auto* label = qobject_cast<QLabel*>(w)) {
                // QLabel's indent is -1 unless set, and that must not shift the left edge
                // outwards.
                const int indent = std::max(0, label->indent());
                r.setLeft(r.left() + indent);
                r.setWidth(std::min(
                    r.width() - indent, label->fontMetrics().horizontalAdvance(label->text()) + 1));
            }
            shown.emplace_back(w->objectName(), r);
        }
        // Too short a list would let the overlap loops pass without checking much.
        ASSERT_GT(shown.size(), 8u) << name;
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(shown[i].second))
                << name << " " << shown[i].first.toStdString();
            // Starting at i + 1 compares each pair once and no control with itself.
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i].second.intersects(shown[j].second))
                    << name << ": " << shown[i].first.toStdString() << " and "
                    << shown[j].first.toStdString();
        }
        const QImage image = dlg->grab().toImage();
        EXPECT_EQ(image.size(), QSize(1920, 1080));
        // Pictures are saved only when K6_SCREENSHOT_DIR is set.
        if (!shots.isEmpty())
            image.save(
                QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("%1.png").arg(name)));
    }
}

} // namespace
