#include "docs/manual/page_shots.h"

#include "common/core/clock.h"
#include "server/app/ck6_serverdlg.h"
#include "server/history/history_page.h"
#include "server/screen/page_switcher.h"
#include "server/shell/control_ids.h"
#include "server/work/customer_file.h"
#include "server/work/latest_work_file.h"
#include "server/work/selection_file.h"
#include "server/work/task_file.h"
#include "sim/picture_frames.h"
#include "sim/sheet_picture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QImage>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <cstring>
#include <memory>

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

    // Two finished runs of the day before, for the history page, with the NG pictures of
    // the first one.
    const QString task = root + QStringLiteral("/Task");
    QDir().mkpath(task + QStringLiteral("/Corporation"));
    writeCustomerFile(task + QStringLiteral("/Corporation"), work.customer);
    work.operatorName = QStringLiteral("佐藤");
    const QDate day(2027, 3, 31);
    const std::pair<QTime, QTime> runs[]
        = { { QTime(8, 30), QTime(10, 15, 20) }, { QTime(13, 0), QTime(14, 42, 5) } };
    int sheets = 4800;
    bool first = true;
    for (const auto& [from, to] : runs) {
        StationTable table;
        for (int s = 1; s <= 8; ++s) {
            table[s].inspectedCount = sheets;
            // The first run's NG counts are those of its pictures below.
            table[s].ngCount = first ? (s % 2 == 1 ? 2 : 0) : (s * 7 + sheets) % 5;
        }
        first = false;
        const QDateTime start(day, from);
        const QString path = taskFilePath(task, start, work.customer, work.order, false);
        writeTaskHead(path, encodeTaskHead(work, start, false));
        appendTaskTail(path, encodeTaskTail(QDateTime(day, to), table, sel));
        sheets += 5000;
    }
    // The first run's NG pictures: the simulator's sheets of the station with a defect, of
    // each NG kind, spread over the run.
    QRandomGenerator rng(20270331);
    const int codes[] = { 1, 2, 3, 1, -1, 2 };
    int k = 0;
    for (int s = 1; s <= 8; s += 2) {
        const sim::SheetPicture sheet(s);
        const QString folder = root + QString::asprintf("/Image/%02d/2027/03", s);
        QDir().mkpath(folder);
        for (int n = 0; n < 2; ++n, ++k) {
            QByteArray pixels = sheet.sheet(uint32_t(100 + k));
            sheet.applyDefect(pixels, sheet.randomDefect(rng));
            QImage picture(reinterpret_cast<const uchar*>(pixels.constData()),
                sim::SheetPicture::kWidth, sim::SheetPicture::kHeight, sim::SheetPicture::kWidth,
                QImage::Format_Grayscale8);
            const QTime at = QTime(8, 40).addSecs(k * 517);
            picture.copy().save(folder
                + QString::asprintf("/error_%02d_%d_2027_0331_%02d%02d%02d_%03d.jpg", s,
                    codes[k % 6], at.hour(), at.minute(), at.second(), k * 37 % 1000));
        }
    }
}

// The units send one sheet each, so that the tiles show what the cameras see.
void sendSheets(std::vector<std::unique_ptr<QTcpSocket>>& units)
{
    for (size_t i = 0; i < units.size(); ++i) {
        const int station = int(i) + 1;
        sim::PreparedPicture picture
            = sim::preparePicture(sim::SheetPicture(station).sheet(uint32_t(station)), 1, station);
        picture.stamp(1, uint32_t(station), 0);
        units[i]->write(picture.bytes);
        units[i]->flush();
    }
}

// The pictures show a fixed moment and disk, so that a picture taken again from the same
// window code is the same picture; timers still run on the real tick.
class ShotClock final : public Clock {
public:
    Tick tick() const override { return SystemClock::instance().tick(); }
    QDateTime localNow() const override { return QDateTime(QDate(2027, 4, 1), QTime(9, 30)); }
};

constexpr int kShotUnits = 6;
constexpr quint64 kShotFreeDisk = 120ULL * 1024 * 1024 * 1024;

void settle(CK6_ServerDlg& dlg)
{
    for (int i = 0; i < 20; ++i)
        dlg.PumpOneMessage();
    QCoreApplication::sendPostedEvents();
}

// The top-left part (at most size) of a control, in the window's coordinates.
QRect topPart(const CK6_ServerDlg& dlg, int id, QSize size)
{
    const QWidget* w = dlg.control(id);
    if (!w)
        return {};
    const QRect r(w->mapTo(&dlg, QPoint(0, 0)), w->size());
    return QRect(r.topLeft(), r.size().boundedTo(size));
}

} // namespace

std::vector<PageShot> grabPages(const QString& dataHome)
{
    // The programs' application-data folder: XDG_DATA_HOME on Linux, %APPDATA% on Windows.
#ifdef Q_OS_WIN
    const char* const variable = "APPDATA";
    QDir().mkpath(dataHome);
    const QByteArray newHome = QDir::toNativeSeparators(dataHome).toUtf8();
#else
    const char* const variable = "XDG_DATA_HOME";
    const QByteArray newHome = dataHome.toUtf8();
#endif
    const QByteArray oldHome = qgetenv(variable);
    qputenv(variable, newHome);
    writeSampleJob(dataHome);
    // A steady text cursor: a blinking one would make two grabs of one page differ.
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);

    ServerOptions options;
    // Loopback and a port of the system's choice: no unit answers while the pictures are
    // taken, whatever runs on this machine.
    options.sensorNet = QStringLiteral("127.0.0");
    options.port = 0;
    options.metrics = { kShotHeight - 30, kShotWidth, 23 };
    options.systemMessage = [](const QString&) {};
    ShotClock clock;
    CK6_ServerDlg dlg(options, clock);
    dlg.initialize();
    dlg.setFreeDisk(kShotFreeDisk);
    dlg.setGeometry(0, 0, kShotWidth, kShotHeight);
    dlg.show();
    settle(dlg);

    // Units of stations 1 to 6 on loopback (station n connects from 127.0.0.n): the settings
    // page needs a connected unit, and the tiles then show both number colours. They stay
    // silent; the pictures are taken long before the server would miss them.
    std::vector<std::unique_ptr<QTcpSocket>> units;
    for (int n = 1; n <= kShotUnits; ++n) {
        auto unit = std::make_unique<QTcpSocket>();
        unit->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(n)), 0);
        unit->connectToHost(QHostAddress::LocalHost, dlg.link().listeningPort());
        units.push_back(std::move(unit));
    }
    QElapsedTimer waited;
    waited.start();
    const auto allConnected = [&] {
        for (int n = 1; n <= kShotUnits; ++n)
            if (!dlg.link().isConnected(n))
                return false;
        return true;
    };
    while (!allConnected() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    settle(dlg);
    sendSheets(units);
    // Every sheet is read and shown once the units have nothing left to send.
    waited.restart();
    const auto allSent = [&] {
        for (const auto& unit : units)
            if (unit->bytesToWrite() > 0)
                return false;
        return true;
    };
    while (!allSent() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    waited.restart();
    while (waited.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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
        if (std::strcmp(name, "history") == 0) {
            // The first run selected: its NG pictures beside the list.
            dlg.history().pressRow(0, false);
            settle(dlg);
            // The list's first rows, enlarged in the manual.
            shots.push_back({ QString::fromLatin1(name), dlg.grab().toImage(),
                topPart(dlg, int(MainControl::HistoryTable), QSize(700, 72)) });
            // Its details, with the pictures of one station.
            dlg.history().ToggleDetails();
            settle(dlg);
            for (const DetailsLine& line : dlg.history().details()) {
                if (line.station == 3) {
                    dlg.history().pressRow(line.line, false);
                    break;
                }
            }
            settle(dlg);
            // The first two NG pictures with their captions, at the window's own size.
            shots.push_back({ QStringLiteral("details"), dlg.grab().toImage(),
                topPart(dlg, int(MainControl::HistoryPicture), QSize(320, 2 * 240)) });
            dlg.history().ToggleDetails();
            settle(dlg);
            continue;
        }
        shots.push_back({ QString::fromLatin1(name), dlg.grab().toImage(), {} });
    }
    dlg.hide();
    units.clear();
    QApplication::setCursorFlashTime(flash);
    qputenv(variable, oldHome);
    return shots;
}

} // namespace k6::manual
