#pragma once
// The about box: the program icon, the version line, a second line and OK.
#include <QDialog>
#include <QIcon>

namespace k6 {

inline constexpr int kAboutDialogId = 100;
// Command identifier of the system menu's entry (the low four bits belong to the system).
inline constexpr int kAboutCommand = 16;
// The box's text: the program's own font at the size of an ordinary dialog's text.
inline constexpr int kAboutFontPixels = 16;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(const QIcon& icon, QWidget* parent = nullptr);
};

// The program icon, drawn once: the window, the about box and the minimised window use it.
QIcon programIcon();

} // namespace k6
