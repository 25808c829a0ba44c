#pragma once
// How logic below the window reaches the operator's message box.
#include <QString>

namespace k6 {

enum MessageButtons : int { kNotice = 0, kOkCancel = 1, kYesNo = 4 };
enum MessageAnswer : int {
    kAnswerNone = 0,
    kAnswerOk = 1,
    kAnswerCancel = 2,
    kAnswerYes = 6,
    kAnswerNo = 7
};

class MessageHost {
public:
    virtual ~MessageHost() = default;
    // Shows the text with the button set and returns at once.
    virtual void showMessage(const QString& text, int buttons) = 0;
    virtual bool messagePending() const = 0;
    // The button set of the box last shown (kNotice, kOkCancel or kYesNo).
    virtual int messageButtons() const = 0;
    // Closes a pending box as if its right button had been pressed.
    virtual void pressMessageRight() = 0;
    // Runs nested wait steps while the box is pending, then returns its result.
    virtual int waitForAnswer() = 0;

    int ask(const QString& text, int buttons)
    {
        showMessage(text, buttons);
        return waitForAnswer();
    }
};

} // namespace k6
