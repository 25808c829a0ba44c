/*
 * Lets Qt open and size the list, then moves that popup to the rectangle periodPopupRect() works
 * out in screen coordinates; widthForEntries() asks the style how wide the closed box must be.
 */
#include "tools/purge/period_list.h"

#include <QAbstractItemView>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace k6::purge {

QRect periodPopupRect(const QRect& box, const QSize& popup, const QRect& screen)
{
    const int width = std::max(popup.width(), box.width());
    QRect r(box.left(), box.bottom() + 1, width, popup.height());
    // Goes above only when the whole list fits there; with room on neither side it stays below and
    // runs past the bottom edge.
    if (r.bottom() > screen.bottom() && box.top() - popup.height() >= screen.top())
        r.moveBottom(box.top() - 1);
    if (r.right() > screen.right())
        r.moveRight(screen.right());
    // Tested after the right edge, so a list wider than the screen keeps its left end visible.
    if (r.left() < screen.left())
        r.moveLeft(screen.left());
    return r;
}

void CPeriodList::showPopup()
{
    QComboBox::showPopup();
    // The opened list is a window of its own, the frame around the view.
    QWidget* popup = view() ? view()->window() : nullptr;
    // Were the popup this box's own window, setGeometry() would move the whole window.
    if (!popup || popup == window() || !popup->isVisible())
        return;
    const QRect box(mapToGlobal(QPoint(0, 0)), size());
    const QRect area = screen() ? screen()->availableGeometry() : QRect();
    const QRect r = periodPopupRect(box, popup->size(), area.isValid() ? area : box);
    popup->setGeometry(r);
}

int CPeriodList::widthForEntries() const
{
    const QFontMetrics fm(font());
    int text = 0;
    for (int i = 0; i < count(); ++i)
        text = std::max(text, fm.horizontalAdvance(itemText(i)));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const QSize contents(text, fm.height());
    return style()->sizeFromContents(QStyle::CT_ComboBox, &opt, contents, this).width();
}

} // namespace k6::purge
