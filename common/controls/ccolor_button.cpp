#include "common/controls/ccolor_button.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>

namespace k6 {

namespace {

constexpr int kFocusInset = 4;

// Two-pixel 3-D edge on all four sides of r: the outer ring first, then the inner one.
void drawEdge(QPainter& p, const QRect& r, const QColor& outerTopLeft,
    const QColor& outerBottomRight, const QColor& innerTopLeft, const QColor& innerBottomRight)
{
    auto ring = [&p](const QRect& q, const QColor& topLeft, const QColor& bottomRight) {
        if (q.width() <= 0 || q.height() <= 0)
            return;
        p.setPen(topLeft);
        p.drawLine(q.left(), q.top(), q.right() - 1, q.top());
        p.drawLine(q.left(), q.top(), q.left(), q.bottom() - 1);
        p.setPen(bottomRight);
        p.drawLine(q.left(), q.bottom(), q.right(), q.bottom());
        p.drawLine(q.right(), q.top(), q.right(), q.bottom());
    };
    ring(r, outerTopLeft, outerBottomRight);
    ring(r.adjusted(1, 1, -1, -1), innerTopLeft, innerBottomRight);
}

void drawRaisedEdge(QPainter& p, const QRect& r, const QPalette& pal)
{
    drawEdge(p, r, pal.color(QPalette::Midlight), pal.color(QPalette::Shadow),
        pal.color(QPalette::Light), pal.color(QPalette::Dark));
}

void drawSunkenEdge(QPainter& p, const QRect& r, const QPalette& pal)
{
    drawEdge(p, r, pal.color(QPalette::Dark), pal.color(QPalette::Light),
        pal.color(QPalette::Shadow), pal.color(QPalette::Midlight));
}

// Dotted rectangle that inverts every other pixel, so it shows on any face colour. Where the
// paint device cannot invert, it is dotted in the caption colour instead.
void drawFocusRect(QPainter& p, const QRect& r, const QColor& fallback)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    p.save();
    if (p.paintEngine() && p.paintEngine()->hasFeature(QPaintEngine::RasterOpModes)) {
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(Qt::white);
    } else {
        p.setPen(fallback);
    }
    const int perimeter = 2 * (r.width() + r.height()) - 4;
    QPoint pt = r.topLeft();
    // Walk the border clockwise, plotting the even steps.
    for (int i = 0; i < perimeter; ++i) {
        if (i % 2 == 0)
            p.drawPoint(pt);
        if (pt.y() == r.top() && pt.x() < r.right())
            pt.rx()++;
        else if (pt.x() == r.right() && pt.y() < r.bottom())
            pt.ry()++;
        else if (pt.y() == r.bottom() && pt.x() > r.left())
            pt.rx()--;
        else
            pt.ry()--;
    }
    p.restore();
}

} // namespace

CColorButton::CColorButton(QWidget* parent)
    : QPushButton(parent)
{
}

CColorButton::CColorButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
}

void CColorButton::setFace(const QColor& face)
{
    faceColor = face;
    update();
}

QColor CColorButton::buttonFaceColor()
{
    static const QColor face = QApplication::palette().color(QPalette::Active, QPalette::Button);
    return face;
}

QColor CColorButton::dimColor()
{
    static const QColor dim = [] {
        const QColor face = buttonFaceColor();
        // Qt's Dark is the Windows button shadow (Shadow is the darker 3-D shadow).
        const QColor shadow = QApplication::palette().color(QPalette::Active, QPalette::Dark);
        return QColor((face.red() + shadow.red()) / 2, (face.green() + shadow.green()) / 2,
            (face.blue() + shadow.blue()) / 2);
    }();
    return dim;
}

void CColorButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    const QRect inner = r.adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset);
    const int textFlags = Qt::AlignCenter | Qt::TextSingleLine;

    p.fillRect(r, faceColor);
    p.setFont(font());
    p.setPen(textColor);
    p.drawText(r, textFlags, text());
    drawRaisedEdge(p, r, palette());

    if (drawsFocused()) {
        // A pressed button without the focus shows no sunken edge.
        if (isDown())
            drawSunkenEdge(p, r, palette());
        drawFocusRect(p, inner, textColor);
    } else if (!isEnabled()) {
        p.setPen(disabledColor);
        p.drawText(r, textFlags, text());
    }
}

void CColorButton::focusInEvent(QFocusEvent* event)
{
    m_focusWhileDisabled = false;
    QPushButton::focusInEvent(event);
}

void CColorButton::focusOutEvent(QFocusEvent* event)
{
    // Disabling a focused widget moves the focus away after the widget is marked disabled.
    if (!isEnabled())
        m_focusWhileDisabled = true;
    QPushButton::focusOutEvent(event);
}

void CColorButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && isEnabled() && m_focusWhileDisabled) {
        m_focusWhileDisabled = false;
        update();
    }
    QPushButton::changeEvent(event);
}

} // namespace k6
