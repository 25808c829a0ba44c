#pragma once
// The help launcher's only window. It is never seen: it asks the shell to open the manual,
// ends at once and, when shown at all, stands 1 × 1 pixel at (10, 10). When the manual is
// there but nothing can open it, a message box says so before it ends.
#include <QDialog>

#include <functional>

class QPushButton;

namespace k6 {

enum class HelpOpenControl : int {
    Ok = 1,
    Cancel = 2,
};

class CK6_help_openDlg : public QDialog {
    Q_OBJECT
public:
    explicit CK6_help_openDlg(QWidget* parent = nullptr);

    // Lowers the priority, hands the manual to the shell and ends the dialog as soon as its
    // modal loop runs.
    void initialize();

    QWidget* control(HelpOpenControl id) const;

    // How the manual is handed over: true when an application took it. The platform's own
    // unless replaced (before initialize).
    std::function<bool(const QString& document)> openDocument;
    // How long the opener is given to say that it could not open the manual.
    static constexpr int kOpenerVerdictMs = 400;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace k6
