// The control buttons, the settings panel and the tile selection of the real main window, seen
// from loopback units: what each press puts on the wire, in which order and how far apart.
#include "server/screen/station_controls.h"
#include "window_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>

using namespace k6;
using namespace k6::test;

namespace {

class ControlsWireTest : public WindowFixture { };

TEST_F(ControlsWireTest, InspectOnWithoutARunOnlyClosesThePendingBox)
{
    writeJob({ 1, 2 });
    start();
    LoopbackUnit& one = connectUnit(1);
    LoopbackUnit& two = connectUnit(2);
    QPushButton* inspectOn = dlg->controls().button(MainControl::InspectOn);
    EXPECT_FALSE(inspectOn->isEnabled()); // outside a run

    dlg->showMessage(QStringLiteral("?"), kYesNo);
    ASSERT_TRUE(dlg->messageBox().pending());
    const QColor faces[] = { dlg->controls().face(MainControl::InspectOn),
        dlg->controls().face(MainControl::Remote), dlg->controls().face(MainControl::Local) };
    // The handler as a queued click would reach it, the button being disabled.
    emit inspectOn->clicked(false);
    EXPECT_FALSE(dlg->messageBox().pending());
    EXPECT_EQ(dlg->messageBox().result(), 7);
    EXPECT_EQ(dlg->table().inspectionOn, 0);
    EXPECT_EQ(dlg->stationControls().allRemote(), 0);
    EXPECT_EQ(dlg->controls().face(MainControl::InspectOn), faces[0]);
    EXPECT_EQ(dlg->controls().face(MainControl::Remote), faces[1]);
    EXPECT_EQ(dlg->controls().face(MainControl::Local), faces[2]);

    // Whatever 検査ON had sent would arrive before the counter reset.
    click(MainControl::CounterReset);
    for (LoopbackUnit* u : { &one, &two }) {
        ASSERT_TRUE(waitFrames(*u, 1)) << u->station();
        EXPECT_EQ(u->bytes().toHex(' '), pb(0).toHex(' ')) << u->payloads();
    }
}

TEST_F(ControlsWireTest, UpdateRegisterSendsThePanelAndAsksForARegistrationOnlyForANewFrame)
{
    writeJob({ 1, 2 });
    start();
    LoopbackUnit& one = connectUnit(1);
    LoopbackUnit& two = connectUnit(2);
    // The units report their parameters, with the bulk defaults' search frame (大).
    one.sendText("PM,80,1,2,5,0,1,7");
    two.sendText("PM,80,1,2,5,0,1,12");
    ASSERT_TRUE(pollUntil([&] {
        return dlg->table()[1].params.triggerPosition == 7
            && dlg->table()[2].params.triggerPosition == 12;
    }));
    click(MainControl::SettingsPage);
    ASSERT_EQ(dlg->table().screenMode, Page::Settings);
    ASSERT_EQ(dlg->controls().edit(MainControl::JudgeLevelEdit)->text(), QStringLiteral("80"));
    ASSERT_EQ(dlg->controls().combo(MainControl::SearchFrameList)->currentIndex(), 2);

    click(MainControl::UpdateRegister);
    EXPECT_EQ(dlg->table().bulk().triggerPosition, 0); // no PM had been sent before

    dlg->controls().edit(MainControl::JudgeLevelEdit)->setText(QStringLiteral("90"));
    dlg->controls().edit(MainControl::StopCountEdit)->setText(QStringLiteral("3"));
    dlg->controls().edit(MainControl::RotationEdit)->setText(QStringLiteral("15"));
    dlg->controls().combo(MainControl::SearchFrameList)->setCurrentIndex(0);
    dlg->controls().combo(MainControl::DirtSizeList)->setCurrentIndex(3);
    dlg->controls().combo(MainControl::AuxFrameList)->setCurrentIndex(9);
    click(MainControl::UpdateRegister);

    const std::pair<LoopbackUnit*, int> cases[] = { { &one, 7 }, { &two, 12 } };
    for (const auto& [u, trigger] : cases) {
        const QByteArray expected
            = pm({ 80, 1, 2, 5, 0, 1, trigger }) + pm({ 90, 3, 0, 15, 3, 9, trigger }) + pb(1);
        ASSERT_TRUE(waitFrames(*u, 3)) << u->payloads();
        EXPECT_EQ(u->bytes().toHex(' '), expected.toHex(' ')) << u->payloads();
        EXPECT_EQ(dlg->table()[u->station()].params.searchFrameSize, 0);
        EXPECT_EQ(dlg->table()[u->station()].params.triggerPosition, trigger);
    }
    StationParameters bulk = dlg->table().bulk();
    EXPECT_EQ((std::array<int, 7> { bulk.judgeLevel, bulk.stopCount, bulk.searchFrameSize,
                  bulk.rotationTolerance, bulk.dirtSize, bulk.auxFrame, bulk.triggerPosition }),
        (std::array<int, 7> { 90, 3, 0, 15, 3, 9, 12 }));
}

TEST_F(ControlsWireTest, RemoteOnASelectedStationThatIsRemoteAlreadySendsNothing)
{
    writeJob({ 1, 2 });
    start();
    LoopbackUnit& one = connectUnit(1);
    LoopbackUnit& two = connectUnit(2);
    click(MainControl::Remote); // all stations: local (mode 1) to remote (mode 5)
    for (LoopbackUnit* u : { &one, &two }) {
        ASSERT_TRUE(waitFrames(*u, 1)) << u->station();
        EXPECT_EQ(u->bytes().toHex(' '), md(5).toHex(' ')) << u->payloads();
    }
    const int tile = dlg->liveView()->tileMap().tileOf(1);
    ASSERT_NE(tile, kNoTile);
    clickTile(tile);
    ASSERT_EQ(stationLabel(), QStringLiteral("     駒01"));
    EXPECT_EQ(dlg->controls().face(MainControl::Remote), greenColor());
    EXPECT_EQ(dlg->controls().face(MainControl::Local), buttonFaceColor());

    // Paint the faces over, so that a recolouring would show.
    dlg->controls().setFace(MainControl::Remote, redColor());
    dlg->controls().setFace(MainControl::Local, redColor());
    click(MainControl::Remote);
    EXPECT_EQ(dlg->controls().face(MainControl::Remote), redColor());
    EXPECT_EQ(dlg->controls().face(MainControl::Local), redColor());

    // Only the selected station hears the counter reset; nothing came before it.
    click(MainControl::CounterReset);
    ASSERT_TRUE(waitFrames(one, 2));
    EXPECT_EQ(one.bytes().toHex(' '), (md(5) + pb(0)).toHex(' ')) << one.payloads();
    EXPECT_EQ(two.bytes().toHex(' '), md(5).toHex(' ')) << two.payloads();
}

TEST_F(ControlsWireTest, LocalForAllStopsInspectingThenLeavesRemote400msLater)
{
    writeJob({ 1, 2 });
    start();
    LoopbackUnit& one = connectUnit(1);
    LoopbackUnit& two = connectUnit(2);
    // Station 1 reports itself remote and inspecting (6); station 2 stays local (1).
    one.sendText("MG,6");
    ASSERT_TRUE(pollUntil([&] { return dlg->table()[1].modeWord() == 6; }));

    click(MainControl::Local);
    const std::pair<LoopbackUnit*, std::pair<int, int>> cases[] = {
        { &one, { 4, 0 } },
        { &two, { 1, 1 } },
    };
    for (const auto& [u, modes] : cases) {
        ASSERT_TRUE(waitFrames(*u, 2)) << u->station();
        EXPECT_EQ(u->bytes().toHex(' '), (md(modes.first) + md(modes.second)).toHex(' '))
            << u->payloads();
        const qint64 apart = u->frames()[1].atMs - u->frames()[0].atMs;
        EXPECT_GE(apart, 350) << u->station();
        EXPECT_LT(apart, 1500) << u->station();
    }
    EXPECT_EQ(dlg->controls().face(MainControl::Local), yellowColor());
    EXPECT_EQ(dlg->controls().face(MainControl::Remote), buttonFaceColor());
    EXPECT_FALSE(dlg->controls().button(MainControl::InspectOn)->isEnabled());
    EXPECT_EQ(dlg->table().inspectionOn, 0);
}

// A value above the maximum is replaced at once; one below 判定レベル's minimum stands while
// it is typed (so 95 can be typed at all) and is raised when the field is left or on Enter.
TEST_F(ControlsWireTest, TypedPanelValuesAreHeldToTheirLimits)
{
    writeJob({ 1 });
    start();
    connectUnit(1);
    click(MainControl::SettingsPage);
    ASSERT_EQ(dlg->table().screenMode, Page::Settings);
    enum class Then { Nothing, Enter, Leave };
    struct Case {
        MainControl field;
        const char* typed;
        const char* shown;
        Then then;
        const char* after;
    };
    const Case cases[] = {
        { MainControl::JudgeLevelEdit, "95", "95", Then::Enter, "95" },
        { MainControl::JudgeLevelEdit, "71", "71", Then::Leave, "71" },
        { MainControl::JudgeLevelEdit, "5", "5", Then::Enter, "70" },
        { MainControl::JudgeLevelEdit, "7", "7", Then::Leave, "70" },
        { MainControl::JudgeLevelEdit, "150", "100", Then::Nothing, "100" },
        { MainControl::StopCountEdit, "12", "9", Then::Nothing, "9" },
        { MainControl::RotationEdit, "9", "9", Then::Leave, "9" },
        { MainControl::RotationEdit, "20", "15", Then::Nothing, "15" },
    };
    QLineEdit* elsewhere = dlg->controls().edit(MainControl::StopCountEdit);
    for (const Case& c : cases) {
        QLineEdit* edit = dlg->controls().edit(c.field);
        ASSERT_TRUE(edit->isVisibleTo(dlg.get()) && edit->isEnabled()) << c.typed;
        edit->setFocus();
        // Select all and delete: an empty field stands (one digit at a time would not).
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        ASSERT_TRUE(edit->text().isEmpty()) << c.typed;
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown))
            << edit->objectName().toStdString() << " typed " << c.typed;
        if (c.then == Then::Enter) {
            QTest::keyClick(edit, Qt::Key_Return);
        } else if (c.then == Then::Leave) {
            QLineEdit* other
                = edit == elsewhere ? dlg->controls().edit(MainControl::JudgeLevelEdit) : elsewhere;
            // Focus changes need the window active; the focus-out event says the same.
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(edit, &out);
            other->setFocus();
        }
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.after))
            << edit->objectName().toStdString() << " typed " << c.typed;
    }
}

TEST_F(ControlsWireTest, TilePressesSelectConnectedStationsAndAReleaseResendsTheModes)
{
    writeJob({ 1, 2, 3, 4, 5, 6 });
    start();
    LoopbackUnit& one = connectUnit(1);
    LoopbackUnit& two = connectUnit(2);
    const LiveView* view = dlg->liveView();
    ASSERT_EQ(view->tileMap().tileOf(3), 2);
    const QString all = QStringLiteral("　一括操作");

    clickTile(2); // station 3: in the job, never connected
    EXPECT_EQ(stationLabel(), all);
    EXPECT_FALSE(dlg->tileSelection().any());

    clickTile(1);
    EXPECT_EQ(stationLabel(), QStringLiteral("     駒02"));
    clickTile(2); // still nothing to select there, and the selection stays
    EXPECT_EQ(stationLabel(), QStringLiteral("     駒02"));
    EXPECT_EQ(dlg->tileSelection().station, 2);

    clickTile(1); // the selected tile again: released, every connected station hears its mode
    EXPECT_EQ(stationLabel(), all);
    EXPECT_FALSE(dlg->tileSelection().any());
    for (LoopbackUnit* u : { &one, &two }) {
        ASSERT_TRUE(waitFrames(*u, 1)) << u->station();
        EXPECT_EQ(u->bytes().toHex(' '), md(1).toHex(' ')) << u->payloads();
    }

    // Right of and below tile 0, in the margin shared with tiles 1, 6 and 7.
    const QPoint margin = view->tileRect(0).bottomRight() + QPoint(3, 3);
    for (int t : { 0, 1, 6, 7 })
        ASSERT_FALSE(view->tileRect(t).contains(margin)) << t;
    clickView(margin);
    EXPECT_EQ(stationLabel(), QStringLiteral("     駒01"));
    EXPECT_EQ(dlg->tileSelection().station, 1);
}

} // namespace
