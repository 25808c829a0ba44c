// k6_unit_sim: simulated camera sensor units for demos, tests and benchmarks.
#include "sim/sim_options.h"
#include "sim/sim_unit.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Holds the caught signal number until the poll timer in main collects it; 0 means none is
// waiting. The handler does nothing but this store, because Qt calls and stdio may not run inside
// a signal handler.
std::atomic<int> g_stopSignal { 0 };

extern "C" void onStopSignal(int sig)
{
    g_stopSignal.store(sig);
}

void printLine(const QString& line)
{
    // Flushed at once: scripts and tests follow the output line by line through a pipe.
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    // Standard output is fully buffered when it goes to a pipe, so without the flush lines would
    // arrive late and in blocks.
    std::fflush(stdout);
}

QString stationLabel(int station)
{
    // Pads to two digits with a zero: 7 gives "station 07", while 112 stays "station 112".
    return QStringLiteral("station %1").arg(station, 2, 10, QLatin1Char('0'));
}

QString printable(const QByteArray& payload)
{
    QString text;
    // Bytes from 0x20 to 0x7E stay as they are and the others become \x and two hex digits. Where
    // char is signed, 0xE9 is negative and fails the first test; the uint8_t cast brings it back
    // to 233, which prints as \xe9.
    for (char c : payload)
        text += (c >= 0x20 && c < 0x7F)
            ? QString(QLatin1Char(c))
            : QStringLiteral("\\x%1").arg(uint8_t(c), 2, 16, QLatin1Char('0'));
    return text;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const k6::sim::SimOptionsResult parsed = k6::sim::parseSimOptions(app.arguments().mid(1));
    // Must come before the use of the options: a help request also has ok set, but its station
    // list is still empty.
    if (parsed.helpRequested) {
        std::fputs(qPrintable(k6::sim::simUsage()), stdout);
        return 0;
    }
    if (!parsed.ok) {
        std::fprintf(stderr, "k6_unit_sim: %s\n%s", qPrintable(parsed.error),
            qPrintable(k6::sim::simUsage()));
        return 2;
    }
    const k6::sim::SimOptions& options = parsed.options;

    // Declared after app, so the units and their sockets are destroyed while the application
    // object still exists.
    std::vector<std::unique_ptr<k6::sim::SimUnit>> units;
    for (int station : options.stations) {
        auto unit = std::make_unique<k6::sim::SimUnit>(station, options);
        QObject::connect(unit.get(), &k6::sim::SimUnit::connectedToServer,
            [](int s) { printLine(stationLabel(s) + QStringLiteral(" connected")); });
        QObject::connect(unit.get(), &k6::sim::SimUnit::closedByServer,
            [](int s) { printLine(stationLabel(s) + QStringLiteral(" closed")); });
        QObject::connect(unit.get(), &k6::sim::SimUnit::problem, [](int s, const QString& text) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(stationLabel(s)), qPrintable(text));
        });
        // Connected on request only, as these two print a line for every counted sheet and every
        // command.
        if (options.verbose) {
            QObject::connect(
                unit.get(), &k6::sim::SimUnit::sheetSent, [](int s, uint32_t serial, int result) {
                    printLine(stationLabel(s)
                        + QStringLiteral(" -> sheet %1 result %2").arg(serial).arg(result));
                });
            QObject::connect(unit.get(), &k6::sim::SimUnit::commandReceived,
                [](int s, const QByteArray& payload) {
                    printLine(stationLabel(s) + QStringLiteral(" <- ") + printable(payload));
                });
        }
        units.push_back(std::move(unit));
    }

    // Captures locals of main by reference, which holds because main stays in app.exec() while the
    // timers can call it.
    auto finish = [&units, &app, &options] {
        for (auto& unit : units) {
            // Stop comes before the counters are read: it flushes the socket and ends the stream,
            // so the totals no longer change.
            unit->stop();
            // What each unit sent, whole or with a part left out, for tests and benchmarks to
            // compare with.
            QString line = stationLabel(unit->station())
                + QStringLiteral(" sent %1 sheets %2 ng")
                      .arg(unit->sheetsSent())
                      .arg(unit->ngSent());
            // With a dropped part the unit counts into its partial counters alone, so the first
            // two numbers stay 0 and this addition carries the real totals.
            if (options.dropPart != 0)
                line += QStringLiteral(", %1 sheets %2 ng with part %3 dropped")
                            .arg(unit->partialSheetsSent())
                            .arg(unit->partialNgSent())
                            .arg(options.dropPart);
            printLine(line);
        }
        // One more pass lets the closes go out before the loop ends.
        QTimer::singleShot(50, &app, &QCoreApplication::quit);
    };

    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    QTimer signalPoll;
    QObject::connect(&signalPoll, &QTimer::timeout, [&] {
        // Reads and clears in one step, so a signal is acted on once, at most about 100 ms after
        // it came.
        if (g_stopSignal.exchange(0) != 0) {
            signalPoll.stop();
            finish();
        }
    });
    signalPoll.start(100);

    // The cap keeps the cast within int: 30 s gives 30000 ms, but 1e9 s would give 1e12 and is
    // held at 2.0e9.
    if (options.durationS > 0)
        QTimer::singleShot(int(std::min(options.durationS * 1000.0, 2.0e9)), &app, finish);

    for (auto& unit : units)
        unit->start();
    return app.exec();
}
