#pragma once
// The work registration page's behaviour: the work date lists, the five job edits, 作成する
// and 消去, the commit when the page is left, the job restored at start-up and the input
// method of each edit. The deciding and the files belong to WorkInfo's commit; this class
// reads the controls into a WorkForm and shows what the commit hands back.
#include "server/shell/operation_log.h"
#include "server/work/work_info.h"

#include <QObject>

#include <functional>

class QLineEdit;

namespace k6 {

class Clock;
class CommandSink;
class MainControls;
class MessageHost;
class PageSwitcher;
class StationTable;
struct DataRoot;
struct StationSelection;

class WorkPage : public QObject {
    Q_OBJECT
public:
    WorkPage(MainControls& controls, WorkInfo& work, const StationSelection& selection,
        const StationTable& table, const DataRoot& root, const Clock& clock, MessageHost& host,
        QObject* parent = nullptr);

    // Leaving the work page through a page button commits with the leaving flag; after a
    // registration by 作成する the page goes back to the operation page through it.
    void attachPageSwitcher(PageSwitcher& pages);
    // Once 作成する has registered and the operation page is shown, every connected and
    // responding unit is sent its current mode through sink, one pump step before each.
    void attachModeSender(CommandSink& sink, std::function<void()> pump);

    // Start-up: the latest job from its file into WorkInfo and the edits (operator empty).
    void restoreLatestWork();
    // The edits show the stored job (copies grouped); the work date lists are not touched.
    void showStoredJob();
    // A run emptied the job's operator: edit 1205 follows.
    void showStoredOperator();

    // What the page's controls hold now.
    WorkForm form() const;

    // 1 registered, 6 or 7 the answer to "訂正しますか", 0 anything else.
    int CommitWorkRegistration(int leavingFlag);
    // 作成する and 消去.
    void pressCreate();
    void pressErase();

    // The input method for the whole window (page layout: full width on the work page, plain
    // alphanumeric on the others but history).
    void setInputMode(bool fullWidth);

    // A registered job is written here.
    OperationRecorder* operationLog = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int leavePage(int leavingFlag);
    void clampDay();
    void showForm(const WorkForm& f);
    // Puts the grouped copies into edit 1206 and keeps the caret and selection it had.
    void showCopies(const QString& grouped);

    MainControls& m_controls;
    WorkInfo& m_work;
    const StationSelection& m_selection;
    const StationTable& m_table;
    const DataRoot& m_root;
    const Clock& m_clock;
    MessageHost& m_host;
    PageSwitcher* m_pages = nullptr;
    CommandSink* m_sink = nullptr;
    std::function<void()> m_pump;
    WorkDateLists m_dates;
    // A commit or 消去 is waiting for the operator's answer.
    bool m_busy = false;
    // 作成する registered and is leaving: the page switcher's leaving commit is not repeated.
    bool m_leavingRegistered = false;
};

} // namespace k6
