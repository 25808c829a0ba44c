/*
 * Runs the message box: showMessage lays out the box through computeMessageGeometry, marks an
 * answer as pending and shows the window without blocking. A click or a key leads to pressLeft or
 * pressRight, and both end in finish, which stores the answer code and clears m_pending. A close
 * request goes through closeEvent and reject instead, which clear m_pending but leave m_result as
 * it is.
 */
#include "common/controls/cdialog1.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

#include "common/controls/message_text.h"
#include "common/controls/texts.h"
#include "common/controls/ui_font.h"

namespace k6 {

namespace {

void setControlId(QWidget* w, MessageBoxControl id)
{
    // The identifier as decimal text, such as "1171" for the message text, is the form
    // ControlMapWriter reads back from object names.
    w->setObjectName(QString::number(static_cast<int>(id)));
}

} // namespace

CDialog1::CDialog1(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setModal(false);

    m_text = new CMessageText(this);
    setControlId(m_text, MessageBoxControl::MessageText);

    m_left = new QPushButton(QString::fromUtf8(text::kMessageBoxOk), this);
    setControlId(m_left, MessageBoxControl::LeftButton);
    m_right = new QPushButton(QString::fromUtf8(text::kMessageBoxCancel), this);
    setControlId(m_right, MessageBoxControl::RightButton);

    // Enter must always mean the left button, also when the right one has the focus: only the
    // left button is the default, and neither takes Enter for itself as an auto-default.
    m_left->setAutoDefault(false);
    m_right->setAutoDefault(false);
    m_left->setDefault(true);

    connect(m_left, &QPushButton::clicked, this, &CDialog1::pressLeft);
    connect(m_right, &QPushButton::clicked, this, &CDialog1::pressRight);
}

QWidget* CDialog1::control(int id) const
{
    switch (static_cast<MessageBoxControl>(id)) {
    case MessageBoxControl::LeftButton:
        return m_left;
    case MessageBoxControl::RightButton:
        return m_right;
    case MessageBoxControl::MessageText:
        return m_text;
    }
    return nullptr;
}

void CDialog1::applyFont(int pixelHeight)
{
    // m_fontPixelHeight starts at 0 and the heights passed in are 20 or 24, so the first call sets
    // the fonts and later ones only after a change.
    if (pixelHeight == m_fontPixelHeight)
        return;
    m_fontPixelHeight = pixelHeight;
    const QFont font = makeUiFont(QString::fromUtf8(kFontUiGothic), pixelHeight, QFont::Bold);
    m_left->setFont(font);
    m_right->setFont(font);
    m_text->setFont(font);
}

void CDialog1::showMessage(const QString& text, int buttons, int maximisedHeight, int screenWidth)
{
    applyFont(messageFontPixelHeight(maximisedHeight));
    if (text.isEmpty())
        return;

    // Ten characters with yes/no on a 1920 by 1040 screen give unit 26, one line and a box of 468
    // by 169 pixels (18 by 6.5 units).
    const MessageGeometry g
        = computeMessageGeometry(text.size(), buttons, maximisedHeight, screenWidth);

    m_text->setText(text);
    m_text->placeOverCells(g.textRect, g.unit);

    m_left->setGeometry(g.leftButton);
    m_right->setGeometry(g.rightButton);
    if (buttons == kMessageSetYesNo) {
        m_left->setText(QString::fromUtf8(text::kMessageBoxYes));
        m_right->setText(QString::fromUtf8(text::kMessageBoxNo));
    } else {
        m_left->setText(QString::fromUtf8(text::kMessageBoxOk));
        m_right->setText(QString::fromUtf8(text::kMessageBoxCancel));
    }
    m_left->setVisible(true);
    m_right->setVisible(g.rightVisible);

    // The answer state is reset before the box appears, so the answer to an earlier message is not
    // taken for one to this text.
    m_pending = 1;
    m_buttonSet = buttons;
    m_result = kMessageResultNone;
    setResult(m_result);

    setGeometry(QRect(placeFor(g), g.boxSize));
    show();
    raise();
    activateWindow();
    m_left->setFocus(Qt::OtherFocusReason);
}

QPoint CDialog1::placeFor(const MessageGeometry& g) const
{
    if (!m_anchor || !m_anchor->isVisible())
        return g.boxPos;
    const QRect frame = m_anchor->frameGeometry();
    QRect box(QPoint(frame.x() + frame.width() / 2 - g.boxSize.width() / 2,
                  frame.y() + frame.height() / 2 - g.boxSize.height() / 2),
        g.boxSize);
    if (const QScreen* screen = m_anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // Right and bottom are pulled in first, left and top last, so a box larger than the free
        // area keeps its top left corner on the screen.
        box.moveRight(std::min(box.right(), area.right()));
        box.moveBottom(std::min(box.bottom(), area.bottom()));
        box.moveLeft(std::max(box.left(), area.left()));
        box.moveTop(std::max(box.top(), area.top()));
    }
    return box.topLeft();
}

void CDialog1::finish(int code)
{
    m_result = code;
    m_pending = 0;
    setResult(code);
    hide();
}

void CDialog1::pressLeft()
{
    if (!m_pending)
        return;
    finish(m_buttonSet == kMessageSetYesNo ? kMessageResultYes : kMessageResultOk);
}

void CDialog1::pressRight()
{
    if (!m_pending)
        return;
    // A notice hides the right button, but Escape still arrives here and answers it with
    // kMessageResultCancel.
    finish(m_buttonSet == kMessageSetYesNo ? kMessageResultNo : kMessageResultCancel);
}

void CDialog1::reject()
{
    // Reached through a close request: the message is withdrawn without an answer. The base
    // class would store its own "rejected" code, which is none of ours.
    m_pending = 0;
    hide();
}

void CDialog1::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        pressLeft();
        event->accept();
        return;
    // Taken here because QDialog would turn Escape into reject(), which withdraws the message
    // without an answer.
    case Qt::Key_Escape:
        pressRight();
        event->accept();
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void CDialog1::closeEvent(QCloseEvent* event)
{
    m_pending = 0;
    QDialog::closeEvent(event);
}

void CDialog1::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // The thin frame of a pop-up window, in the colour the system gives window frames.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // With a one-pixel pen drawRect reaches one pixel past the given width and height; without the
    // -1 the right and bottom edges would fall outside the box.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace k6
