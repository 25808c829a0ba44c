#pragma once
// The main window's hold on its one message box: created on first use, then kept and reused.
// A box that could not be created counts as not pending, so a caller waiting for an answer
// is never left waiting.
#include <QPointer>
#include <QString>

#include "common/controls/cdialog1.h"

class QWidget;

namespace k6 {

class MessageBoxOwner {
public:
    // owner becomes the box's parent window.
    explicit MessageBoxOwner(QWidget* owner);
    virtual ~MessageBoxOwner();

    MessageBoxOwner(const MessageBoxOwner&) = delete;
    MessageBoxOwner& operator=(const MessageBoxOwner&) = delete;

    // Creates the box when needed (a failed creation shows nothing; the next call tries
    // again), then shows the text with button set 0, 1 or 4 and returns at once. The screen
    // metrics are those taken at start-up (see CDialog1::showMessage).
    void showMessage(const QString& text, int buttons, int maximisedHeight, int screenWidth);

    bool exists() const { return m_created && m_box; }
    bool pending() const { return exists() && m_box->pending(); }
    int result() const { return exists() ? m_box->result() : kMessageResultNone; }
    int buttonSet() const { return exists() ? m_box->buttonSet() : kMessageSetNotice; }
    void pressLeft();
    void pressRight();

    CDialog1* box() const { return exists() ? m_box.data() : nullptr; }

protected:
    // Returns null when the box cannot be made.
    virtual CDialog1* createBox(QWidget* owner);

private:
    QWidget* m_owner;
    QPointer<CDialog1> m_box;
    bool m_created = false;
};

} // namespace k6
