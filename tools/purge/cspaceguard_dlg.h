#pragma once
// Spaceguard's one window: the explanation, the period list, the progress bar and the three
// coloured buttons 実行, キャンセル and 閉じる. 実行 runs the purge inside its handler, which
// keeps the window alive through one event-loop pass per step; a completed run ends the
// window, and so the program.
#include "tools/purge/history_purge.h"
#include "tools/purge/period_list.h"
#include "tools/purge/spaceguard_layout.h"

#include <QDialog>
#include <QFont>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace k6 {
class Clock;
class MessageBoxOwner;
}

namespace k6::purge {

// Control identifiers of the window; each control's object name is its number.
enum class SpaceguardControl : int {
    Periods = 1000, // period list
    Execute = 1001, // 実行
    Explanation = 1002, // static text
    Progress = 1003, // progress bar
    Cancel = 1004, // キャンセル
    Close = 1005, // 閉じる
};

inline constexpr int id(SpaceguardControl c)
{
    return static_cast<int>(c);
}

// DataRoot as every program finds it: ORVEL/TM35K6 under the application-data folder, or
// under DATA in the current directory when there is none.
QString spaceguardDataRoot();

// What the window takes from outside; tests set them, the program leaves the defaults.
struct SpaceguardOptions {
    const Clock* clock = nullptr; // the system clock when null
    std::optional<SpaceguardMetrics> metrics; // the primary screen's when empty
    QString dataRoot; // spaceguardDataRoot() when empty
    // Makes button `index` (1 実行, 2 キャンセル, 3 閉じる); null when it cannot be made.
    std::function<QPushButton*(int index, QWidget* parent)> buttonFactory;
    std::function<void(const QString&)> systemMessage; // a plain message box when empty
    // The closing notice of a run that freed room; when empty, the system's message box,
    // centred on the window, that the operator acknowledges.
    std::function<void(const QString&)> notice;
    // Trash moves and emptying; the window supplies the pump and the progress.
    HistoryPurge::Hooks purgeHooks;
};

class CSpaceguardDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSpaceguardDlg(SpaceguardOptions options = {}, QWidget* parent = nullptr);
    ~CSpaceguardDlg() override;

    // The window's initialisation: size unit, data root, font, buttons, layout, list.
    void initialize();

    QWidget* control(SpaceguardControl c) const;
    CPeriodList* periods() const { return m_periods; }
    QProgressBar* progress() const { return m_progress; }
    QPushButton* button(SpaceguardControl c) const;
    const SpaceguardLayout& layout() const { return m_layout; }
    const QString& dataRoot() const { return m_dataRoot; }
    const QFont& uiFont() const { return m_font; }
    bool purgeRunning() const { return m_busy; }
    int deletions() const { return m_purge ? m_purge->deletions() : 0; }
    // The message box of the closing notice, null until it was first needed.
    MessageBoxOwner* messageBox() const { return m_messageBox.get(); }

    // Placed before it is first shown: a window moved while it is being mapped is reported
    // at the screen's origin by some window managers, and the opened list and the notice
    // would then be placed against that origin.
    void setVisible(bool visible) override;

    void onExecute(); // 1001
    void onCancel(); // 1004
    void onClose(); // 1005, Escape

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    QPushButton* makeButton(int index, SpaceguardControl c, const char* caption);
    void updateControls();
    void pumpOne();
    // Shows the closing notice and waits for its OK; false when the window was closed meanwhile.
    bool showNotice(const QString& text);

    SpaceguardOptions m_options;
    const Clock* m_clock;
    SpaceguardMetrics m_metrics;
    SpaceguardLayout m_layout;
    QString m_dataRoot;
    QFont m_font;
    QLabel* m_explanation = nullptr;
    CPeriodList* m_periods = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_execute = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
    std::unique_ptr<HistoryPurge> m_purge;
    std::unique_ptr<MessageBoxOwner> m_messageBox;
    bool m_busy = false;
    bool m_ending = false; // a completed run's notice is shown
    bool m_closeAfterRun = false;
};

} // namespace k6::purge
