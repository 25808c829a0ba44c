#pragma once
// The ProgressWindow of K6_cmd_proc: a small window without caption in the middle of the
// screen with a progress bar and キャンセル. About one second after it is shown it reads the
// request and runs the job inside the timer handler; the job keeps the window alive by
// handling one pending message between its steps.
#include "common/core/job_host.h"
#include "export/request_runner.h"

#include <QDialog>
#include <QTimer>

class QProgressBar;
class QPushButton;
class QLabel;

namespace k6::cmdproc {

enum class CmdProcControl {
    Ok = 1, // hidden, disabled
    Cancel = 2, // hidden, disabled
    SheetSurface = 1000, // hidden
    PictureSurface = 1001, // hidden
    Progress = 1002,
    CancelButton = 1003,
};

class CK6_cmd_procDlg : public QDialog, public JobHost {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 100;
    static constexpr int kRequestDelayMs = 1000;

    explicit CK6_cmd_procDlg(CmdProcSetup setup, QWidget* parent = nullptr);

    QWidget* control(CmdProcControl id) const;
    bool cancelFlag() const { return m_cancelFlag; }
    // Where the window goes: x = full-screen width / 2 - 200, y = maximised height / 2 - 40.
    static QPoint placeFor(int fullScreenWidth, int maximisedHeight);
    // The timer has fired and the request file has been looked at.
    bool requestLookedAt() const { return m_ran; }
    // The outcome of the request once it has run (StayOpen before).
    RequestOutcome outcome() const { return m_outcome; }

    // JobHost
    void setProgress(int percent) override;
    void processOneMessage() override;
    bool cancelRequested() const override { return m_cancelFlag; }
    void endDialog() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void runRequest();
    void cancelPressed();

    CmdProcSetup m_setup;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_sheetSurface = nullptr;
    QLabel* m_pictureSurface = nullptr;
    QTimer m_timer;
    bool m_cancelFlag = false;
    bool m_ran = false;
    RequestOutcome m_outcome = RequestOutcome::StayOpen;
};

} // namespace k6::cmdproc
