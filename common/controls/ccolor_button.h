#pragma once
// Push button that draws its own face, so that its colour can show state (current page,
// inspection on or off, remote or local). The owner writes the colours and calls update().
#include <QColor>
#include <QPushButton>

namespace k6 {

class CColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit CColorButton(QWidget* parent = nullptr);
    explicit CColorButton(const QString& text, QWidget* parent = nullptr);

    QColor textColor { 0, 0, 0 };
    QColor faceColor { 192, 192, 192 };
    QColor disabledColor { 128, 128, 128 };

    void setFace(const QColor& face);
    QColor face() const { return faceColor; }

    // The platform's button-face colour, and "dim": the per-channel average of button face
    // and button shadow, truncated. Both are taken from the application palette on first use
    // and kept for the life of the program. Need a QApplication.
    static QColor buttonFaceColor();
    static QColor dimColor();

    // Whether the face is drawn as focused. Windows leaves the keyboard focus on a button that
    // is disabled while it has it, Qt moves it on; the button remembers that it had the focus
    // when it was disabled and keeps drawing itself focused until it is enabled again.
    bool drawsFocused() const { return hasFocus() || m_focusWhileDisabled; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool m_focusWhileDisabled = false;
};

} // namespace k6
