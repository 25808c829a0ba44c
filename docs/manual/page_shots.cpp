#include "docs/manual/page_shots.h"

#include "common/core/clock.h"
#include "server/app/ck6_serverdlg.h"
#include "server/screen/page_switcher.h"
#include "server/work/latest_work_file.h"
#include "server/work/selection_file.h"

#include <QCoreApplication>
#include <QDir>

namespace k6::manual {

namespace {

// The job the pictures show: eight stations and a registered job, as an operator meets the
// program on a working day.
void writeSampleJob(const QString& dataHome)
{
    const QString root = QDir(dataHome).filePath(QStringLiteral("ORVEL/TM35K6"));
    QDir().mkpath(root + QStringLiteral("/Setting"));
    QDir().mkpath(root + QStringLiteral("/Task"));
    StationSelection sel;
    for (int s = 1; s <= 8; ++s)
        sel.used[s] = 1;
    sel.AllSelectedMarker = 1;
    WriteSelectionFile(root + QStringLiteral("/Setting/koma_wari_setting.txt"), sel);
    WorkInfo work;
    work.customer = QStringLiteral("オルベル印刷");
    work.order = QStringLiteral("A-1234");
    work.product = QStringLiteral("総合カタログ2027");
    work.copies = QStringLiteral("5,000");
    writeLatestWorkFile(latestWorkFilePath(root + QStringLiteral("/Task")), work);
}

void settle(CK6_ServerDlg& dlg)
{
    for (int i = 0; i < 20; ++i)
        dlg.PumpOneMessage();
    QCoreApplication::sendPostedEvents();
}

} // namespace

std::vector<PageShot> grabPages(const QString& dataHome)
{
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    writeSampleJob(dataHome);

    ServerOptions options;
    // Loopback and a port of the system's choice: no unit answers while the pictures are
    // taken, whatever runs on this machine.
    options.sensorNet = QStringLiteral("127.0.0");
    options.port = 0;
    options.metrics = { kShotHeight - 30, kShotWidth, 23 };
    options.systemMessage = [](const QString&) {};
    CK6_ServerDlg dlg(options, SystemClock::instance());
    dlg.initialize();
    dlg.setGeometry(0, 0, kShotWidth, kShotHeight);
    dlg.show();
    settle(dlg);

    std::vector<PageShot> shots;
    const std::pair<void (PageSwitcher::*)(), const char*> pages[] = {
        { &PageSwitcher::pressOperation, "operation" },
        { &PageSwitcher::pressSettings, "settings" },
        { &PageSwitcher::pressHistory, "history" },
        // Last: leaving the work page may ask whether to register the form.
        { &PageSwitcher::pressWorkRegistration, "work" },
    };
    for (const auto& [press, name] : pages) {
        (dlg.pages().*press)();
        settle(dlg);
        shots.push_back({ QString::fromLatin1(name), dlg.grab().toImage() });
    }
    dlg.hide();
    qputenv("XDG_DATA_HOME", oldHome);
    return shots;
}

} // namespace k6::manual
