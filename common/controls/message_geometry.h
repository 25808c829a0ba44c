#pragma once
// Size and place of the message box, worked out from the text length alone: every character
// is reckoned one unit wide, so the box does not depend on the font that is really used.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>

namespace k6 {

// Button sets of the message box; the numbers match the message-box types of the target
// platform, which callers pass on unchanged.
inline constexpr int kMessageSetNotice = 0;
inline constexpr int kMessageSetOkCancel = 1;
inline constexpr int kMessageSetYesNo = 4;

// Answers of the message box (0 while a message is pending or after it was closed otherwise).
inline constexpr int kMessageResultNone = 0;
inline constexpr int kMessageResultOk = 1;
inline constexpr int kMessageResultCancel = 2;
inline constexpr int kMessageResultYes = 6;
inline constexpr int kMessageResultNo = 7;

// Screens whose maximised window is lower than this get the small unit and font.
inline constexpr int kMessageSmallScreenHeight = 768;

struct MessageGeometry {
    int unit = 0; // u: pixels per character cell
    int fontPixelHeight = 0;
    int charsPerLine = 0; // d
    int lines = 0;
    int lineLength = 0;
    QRect textRect; // in box coordinates
    QSize boxSize;
    QRect leftButton; // control 1, in box coordinates
    QRect rightButton; // control 2, in box coordinates
    bool rightVisible = false;
    QPoint boxPos; // top left on the screen
};

int messageUnit(int maximisedHeight);
int messageFontPixelHeight(int maximisedHeight);

// textLength: UTF-16 code units of the text; buttonSet: 0, 1 or 4 (anything else is laid
// out like the two-button sets); maximisedHeight: height of a maximised window; screenWidth:
// client width of a full-screen window.
MessageGeometry computeMessageGeometry(
    qsizetype textLength, int buttonSet, int maximisedHeight, int screenWidth);

} // namespace k6
