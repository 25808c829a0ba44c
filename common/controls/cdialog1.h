#pragma once
// The operator's message box: one modeless box, sized to its text and centred on the screen,
// that shows notices and yes/no or OK/cancel questions while the rest of the program keeps
// running. A caller that needs the answer polls pending() inside its own wait loop.
#include <QDialog>
#include <QPointer>

#include "common/controls/message_geometry.h"

class QPushButton;

namespace k6 {

class CMessageText;

enum class MessageBoxControl : int {
    LeftButton = 1,
    RightButton = 2,
    MessageText = 1171,
};

class CDialog1 : public QDialog {
    Q_OBJECT
public:
    explicit CDialog1(QWidget* owner = nullptr);

    // Shows the text with button set 0, 1 or 4 and returns at once. A second call while a
    // message is shown replaces it, and the answer then belongs to the newer message. Empty
    // text shows nothing and changes nothing.
    void showMessage(const QString& text, int buttons, int maximisedHeight, int screenWidth);

    // A program whose own window is smaller than the screen has its messages centred on that
    // window instead of the screen (kept on the window's screen). Null: the screen's centre.
    void centreOn(QWidget* window) { m_anchor = window; }

    bool pending() const { return m_pending != 0; }
    int result() const { return m_result; }
    int buttonSet() const { return m_buttonSet; }

    // The two buttons, also reached by Enter and Escape. They only act on a pending message,
    // so a key that is routed here twice answers once.
    void pressLeft();
    void pressRight();

    QWidget* control(int id) const;
    QWidget* control(MessageBoxControl id) const { return control(static_cast<int>(id)); }

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void finish(int code);
    void applyFont(int pixelHeight);

    QPoint placeFor(const MessageGeometry& g) const;

    QPointer<QWidget> m_anchor;
    CMessageText* m_text = nullptr;
    QPushButton* m_left = nullptr;
    QPushButton* m_right = nullptr;
    int m_pending = 0;
    int m_result = kMessageResultNone;
    int m_buttonSet = kMessageSetNotice;
    int m_fontPixelHeight = 0;
};

} // namespace k6
