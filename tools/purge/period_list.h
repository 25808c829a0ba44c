#pragma once
// The period list (control 1000): a drop-down list whose opened list always hangs right under
// its box, at least as wide as the box. Some styles lay the opened list over the box so that
// the chosen entry covers it; the operator expects it below, as the list of the target system
// opens.
#include <QComboBox>

namespace k6::purge {

class CPeriodList : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override;

    // The width the closed box needs to show its longest entry whole, beside the arrow.
    int widthForEntries() const;
};

// Where the opened list goes: under the box when it fits on the screen, else above it, moved
// sideways to stay on the screen. box is the closed box in screen coordinates, popup the size
// of the opened list, screen the area it may use.
QRect periodPopupRect(const QRect& box, const QSize& popup, const QRect& screen);

} // namespace k6::purge
