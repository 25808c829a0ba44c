/*
 * Joins two interfaces in one object, so the button logic and the run logic act on the same
 * widgets. Calls on widgets go to MainControls, latch and station calls go on to StationControls,
 * and the live view is only asked to redraw. StationControls and LiveView are attached after
 * construction.
 */
#pragma once
// What the control-button logic and the run logic change on the window, applied to the real
// controls. The latches themselves live in StationControls; the run logic reaches them here.
#include "server/screen/station_controls.h"
#include "server/work/inspection_run.h"

#include <functional>

namespace k6 {

class LiveView;
class MainControls;

class WindowControls final : public ControlsView, public RunControls {
public:
    WindowControls(MainControls& controls, std::function<void()> repaint);

    // Until this is called, latch calls do nothing, allRemote() is false and chosenStation() is 0.
    void setStationControls(StationControls* logic) { m_logic = logic; }
    void setLiveView(LiveView* view) { m_view = view; }

    // ControlsView
    void setButtonFace(MainControl button, const QColor& face) override;
    void enableControl(MainControl control, bool enabled) override;
    void setStationLabel(const QString& text) override;
    void showTriggerRow(bool shown) override;
    QString fieldText(MainControl edit) const override;
    void setFieldText(MainControl edit, const QString& text) override;
    int listIndex(MainControl list) const override;
    void setListIndex(MainControl list, int index) override;
    void repaintWindow() override;
    void redrawLiveView() override;

    // RunControls
    void clearAllLatches() override;
    void clearInspectLatches() override;
    void setInspectionOnForAll() override;
    bool allRemote() const override;
    void setHoldOffUntil(Tick t) override;
    int chosenStation() const override;
    void setRunButtonText(const QString& text) override;
    // Takes a plain control number, where enableControl takes a MainControl; both end in
    // setEnabled().
    void setControlEnabled(int id, bool enabled) override;
    void selectFirstEntry(int id) override;
    void updateButtonColours() override;
    void repaint() override;
    void operatorEmptied() override;

private:
    // Held by reference, so it must outlive this object.
    MainControls& m_controls;
    std::function<void()> m_repaint;
    // Not owned; null until attached.
    StationControls* m_logic = nullptr;
    LiveView* m_view = nullptr;
};

} // namespace k6
