// The map of the window's controls that the whole-program drivers click by: every visible
// control with its place in the window, kept up to date as the pages change.
#include "app/window_fixture.h"
#include "common/controls/control_map.h"
#include "server/app/ck6_serverapp.h"
#include "server/screen/main_controls.h"

#include <QFile>

#include <map>

using namespace k6;
using namespace k6::test;

namespace {

class ControlMapTest : public WindowFixture { };

// id -> "x y w h" of a map's text.
std::map<int, QRect> placesOf(const QByteArray& text)
{
    std::map<int, QRect> out;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 5)
            out[f[0].toInt()] = QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
    }
    return out;
}

QByteArray fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(ControlMapTest, EveryVisibleControlWithItsPlaceFollowingThePages)
{
    start(true);
    const QString path = home.filePath(QStringLiteral("controls.txt"));
    ControlMapWriter writer(*dlg, path);
    std::map<int, QRect> places;
    ASSERT_TRUE(pollUntil([&] {
        places = placesOf(fileText(path));
        return places.count(id(MainControl::StartInspection)) == 1;
    }));
    // Exactly the visible controls, each where the window has it.
    int visible = 0;
    for (int cid : dlg->controls().ids()) {
        QWidget* w = dlg->controls().widget(cid);
        if (!w->isVisible())
            continue;
        ++visible;
        ASSERT_EQ(places.count(cid), 1u) << cid;
        EXPECT_EQ(places[cid], QRect(w->mapTo(dlg.get(), QPoint()), w->size())) << cid;
    }
    EXPECT_EQ(int(places.size()), visible);
    // For this screen 検査開始 lies where the drivers used to click it by hand.
    EXPECT_TRUE(places[id(MainControl::StartInspection)].contains(140, 351));
    EXPECT_EQ(places.count(id(MainControl::Create)), 0u);

    // The work page: its controls come, the operation page's go.
    click(MainControl::WorkPage);
    ASSERT_TRUE(pollUntil([&] {
        places = placesOf(fileText(path));
        return places.count(id(MainControl::Create)) == 1;
    }));
    EXPECT_TRUE(places[id(MainControl::Create)].contains(447, 718));
    EXPECT_EQ(places.count(id(MainControl::StartInspection)), 0u);
    EXPECT_EQ(fileText(path), ControlMapWriter::describe(*dlg));
}

TEST_F(ControlMapTest, NothingWhileTheWindowIsNotShown)
{
    start(false);
    EXPECT_TRUE(ControlMapWriter::describe(*dlg).isEmpty());
}

TEST(ServerOptionsControlMap, TakesAFileName)
{
    QString error;
    auto o = parseServerOptions({ "K6_Server", "--control-map", "/tmp/c.txt" }, &error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->controlMap, QStringLiteral("/tmp/c.txt"));
    EXPECT_FALSE(parseServerOptions({ "K6_Server", "--control-map", "" }, &error));
    EXPECT_FALSE(parseServerOptions({ "K6_Server", "--control-map" }, &error));
}

} // namespace
