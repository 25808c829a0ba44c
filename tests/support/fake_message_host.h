/*
 * Stands in for the message window, so that logic which shows messages runs without a user. A
 * shown message stays pending until pressMessageRight() or waitForAnswer() settles it, and both
 * leave their outcome in result.
 */
#pragma once
#include "server/shell/message_host.h"

#include <QStringList>

#include <deque>
#include <functional>

namespace k6::test {

// Records what the logic shows; questions are answered from a script (default: the right
// button), notices stay pending until pressed.
class FakeMessageHost final : public MessageHost {
public:
    void showMessage(const QString& text, int buttons) override
    {
        // An empty text leaves an earlier message and its result untouched.
        if (text.isEmpty())
            return;
        shown.append(text);
        lastButtons = buttons;
        pending = true;
        result = 0;
    }
    bool messagePending() const override { return pending; }
    int messageButtons() const override { return lastButtons; }
    void pressMessageRight() override
    {
        if (!pending)
            return;
        pending = false;
        result = lastButtons == kYesNo ? kAnswerNo : kAnswerCancel;
        ++rightPresses;
    }
    int waitForAnswer() override
    {
        // Runs while the message is still pending, so a test can inspect it or press it; after a
        // press, the scripted answers stay unused.
        if (onWait)
            onWait();
        if (pending) {
            pending = false;
            if (!answers.empty()) {
                result = answers.front();
                answers.pop_front();
            } else {
                // Without a script a plain message yields Ok here, whereas a press yields Cancel.
                result = lastButtons == kYesNo ? kAnswerNo : kAnswerOk;
            }
        }
        return result;
    }

    QStringList shown;
    int lastButtons = -1;
    bool pending = false;
    int result = 0;
    int rightPresses = 0;
    std::deque<int> answers;
    std::function<void()> onWait;
};

} // namespace k6::test
