#pragma once
// What an export job needs from its window: the progress bar, one pending window
// message handled between steps (so that キャンセル can be pressed), and the cancel flag.
// A cancelled job still runs to its end: each check only ends the dialog again, which hides
// the window; the program ends when the job returns.
namespace k6 {

class JobHost {
public:
    virtual ~JobHost() = default;
    // 0 to 100.
    virtual void setProgress(int percent) = 0;
    // Handles at most one pending window message.
    virtual void processOneMessage() = 0;
    // CancelFlag: 1 after キャンセル or Escape.
    virtual bool cancelRequested() const = 0;
    // Ends the dialog (hides the window); the program ends once the job has returned.
    virtual void endDialog() = 0;

    // One message, then the cancel test.
    void step()
    {
        processOneMessage();
        checkCancel();
    }
    void checkCancel()
    {
        if (cancelRequested())
            endDialog();
    }
};

// A host without a window: the server runs its own NG picture copy with it.
class SilentJobHost : public JobHost {
public:
    void setProgress(int) override { }
    void processOneMessage() override { }
    bool cancelRequested() const override { return false; }
    void endDialog() override { }
};

} // namespace k6
