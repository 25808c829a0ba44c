#include "sim/sim_options.h"

#include <QCommandLineParser>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace k6::sim {

namespace {

// Accepts a whole decimal number with both limits included and blanks around it allowed. On
// failure out keeps its old value, so a default survives.
bool parseInt(const QString& text, qint64 low, qint64 high, qint64& out)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < low || v > high)
        return false;
    out = v;
    return true;
}

bool parseReal(const QString& text, double low, double high, double& out)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < low || v > high)
        return false;
    out = v;
    return true;
}

} // namespace

bool parseStationList(const QString& text, QList<int>& out, QString& error)
{
    // The set absorbs overlaps: "1-3,2" gives 1, 2, 3. Its order is arbitrary, hence the sort at
    // the end.
    QSet<int> seen;
    const QStringList items = text.split(QLatin1Char(','));
    for (const QString& raw : items) {
        const QString item = raw.trimmed();
        const QStringList ends = item.split(QLatin1Char('-'));
        qint64 first = 0;
        qint64 last = 0;
        // A single "7" has one entry, so front and back both read it and the range is 7 to 7.
        // "5-3" fails on the order, "-3" on its empty first half and "1-2-3" on the count. An
        // empty list also fails, as split yields one empty item.
        const bool ok = (ends.size() == 1 || ends.size() == 2)
            && parseInt(ends.front(), kMinStation, kMaxStation, first)
            && parseInt(ends.back(), kMinStation, kMaxStation, last) && first <= last;
        if (!ok) {
            error = QStringLiteral(
                "bad station list item \"%1\" (stations %2 to %3, as in 1-24 or 3,5,30-40)")
                        .arg(item)
                        .arg(kMinStation)
                        .arg(kMaxStation);
            return false;
        }
        for (qint64 s = first; s <= last; ++s)
            seen.insert(int(s));
    }
    // Written only after every item has passed, so a bad list leaves the caller's stations alone.
    out = QList<int>(seen.begin(), seen.end());
    std::sort(out.begin(), out.end());
    return true;
}

SimOptionsResult parseSimOptions(const QStringList& args)
{
    SimOptionsResult r;
    SimOptions& o = r.options;
    QString stationText = QStringLiteral("1-24");
    bool dropGiven = false;

    auto fail = [&r](const QString& message) {
        r.ok = false;
        r.error = message;
        return r;
    };

    using Setter = std::function<bool(const QString&)>;
    auto real = [](double& target, double low, double high) -> Setter {
        return [&target, low, high](const QString& v) { return parseReal(v, low, high, target); };
    };
    auto integer = [](auto& target, qint64 low, qint64 high) -> Setter {
        return [&target, low, high](const QString& v) {
            qint64 x = 0;
            if (!parseInt(v, low, high, x))
                return false;
            target = std::remove_reference_t<decltype(target)>(x);
            return true;
        };
    };
    constexpr double kHuge = 1e9;
    const QList<std::pair<QString, Setter>> valued = {
        { QStringLiteral("server"),
            [&o](const QString& v) {
                const qsizetype colon = v.lastIndexOf(QLatin1Char(':'));
                qint64 port = 0;
                if (colon <= 0 || !parseInt(v.mid(colon + 1), 1, 65535, port))
                    return false;
                o.serverHost = v.left(colon);
                o.serverPort = uint16_t(port);
                return true;
            } },
        { QStringLiteral("stations"),
            [&stationText](const QString& v) {
                stationText = v;
                return true;
            } },
        { QStringLiteral("source-net"),
            [&o](const QString& v) {
                const QStringList octets = v.split(QLatin1Char('.'));
                qint64 x = 0;
                if (octets.size() != 3)
                    return false;
                for (const QString& octet : octets) {
                    if (octet.isEmpty() || !parseInt(octet, 0, 255, x))
                        return false;
                }
                o.sourceNet = v;
                return true;
            } },
        { QStringLiteral("rate"), real(o.rate, 0, 100000) },
        { QStringLiteral("ng-rate"), real(o.ngRate, 0, 1) },
        { QStringLiteral("parts"), integer(o.parts, 1, kMaxParts) },
        { QStringLiteral("seed"), integer(o.seed, 0, std::numeric_limits<uint32_t>::max()) },
        { QStringLiteral("silent-after"), real(o.silentAfterS, 0, kHuge) },
        { QStringLiteral("drop-part"),
            [&o, &dropGiven](const QString& v) {
                qint64 x = 0;
                if (!parseInt(v, 1, kMaxParts, x))
                    return false;
                o.dropPart = int(x);
                dropGiven = true;
                return true;
            } },
        { QStringLiteral("reconnect-every"), real(o.reconnectEveryS, 0.001, kHuge) },
        { QStringLiteral("duration"), real(o.durationS, 0, kHuge) },
    };

    // The descriptions are simUsage()'s; the parser only cuts the arguments.
    QCommandLineParser parser;
    const QCommandLineOption help({ QStringLiteral("h"), QStringLiteral("help") }, QString());
    const QCommandLineOption verbose(QStringLiteral("verbose"), QString());
    const QCommandLineOption garbage(QStringLiteral("garbage"), QString());
    parser.addOptions({ help, verbose, garbage });
    for (const auto& [name, set] : valued)
        parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    if (!parser.parse(QStringList { QStringLiteral("k6_unit_sim") } + args))
        return fail(parser.errorText());
    if (parser.isSet(help)) {
        r.helpRequested = true;
        r.ok = true;
        return r;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unknown option \"%1\"").arg(parser.positionalArguments().first()));
    o.verbose = parser.isSet(verbose);
    o.garbage = parser.isSet(garbage);
    for (const auto& [name, set] : valued) {
        if (!parser.isSet(name))
            continue;
        const QString value = parser.value(name);
        if (!set(value))
            return fail(QStringLiteral("bad value \"%1\" for --%2").arg(value, name));
    }

    QString error;
    if (!parseStationList(stationText, o.stations, error))
        return fail(error);
    if (dropGiven && o.dropPart > o.parts)
        return fail(
            QStringLiteral("--drop-part %1 exceeds --parts %2").arg(o.dropPart).arg(o.parts));
    r.ok = true;
    return r;
}

QString simUsage()
{
    // The defaults in brackets are typed by hand. They must follow the initial values in
    // SimOptions, the "1-24" above and kMaxParts when those change.
    return QStringLiteral(
        "usage: k6_unit_sim [options]\n"
        "Simulates the camera sensor units of the stations; each connects from <net>.<station>.\n"
        "  --server HOST:PORT       server to connect to (127.0.0.1:3000)\n"
        "  --stations LIST          stations, as in 1-24 or 3,5,30-40 (1-24)\n"
        "  --source-net A.B.C       network part of the units' addresses (127.0.0)\n"
        "  --rate SHEETS_PER_S      sheets per second and station while remote (5)\n"
        "  --ng-rate P              share of NG sheets, 0 to 1 (0.05)\n"
        "  --parts N                ImageFrames per picture, 1 to 1000 (4)\n"
        "  --seed N                 random seed (1)\n"
        "  --verbose                print every command received\n"
        "  --silent-after S         send nothing after S seconds\n"
        "  --garbage                put random bytes between frames\n"
        "  --drop-part K            leave out part K of every picture\n"
        "  --reconnect-every S      close and reconnect every S seconds\n"
        "  --duration S             end after S seconds (0: run until interrupted)\n");
}

} // namespace k6::sim
