#pragma once
// Command line of k6_unit_sim. Parsing is pure so that tests can drive it.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace k6::sim {

// The unit's address is <net>.<station>, so a station is any valid last octet.
constexpr int kMinStation = 1;
constexpr int kMaxStation = 254;
constexpr int kMaxParts = 1000;

struct SimOptions {
    QString serverHost = QStringLiteral("127.0.0.1");
    uint16_t serverPort = 3000;
    QList<int> stations; // ascending, no duplicates
    QString sourceNet = QStringLiteral("127.0.0");
    double rate = 5.0; // sheets per second and station while remote
    double ngRate = 0.05; // share of NG sheets, 0..1
    int parts = 4; // ImageFrames per picture
    uint32_t seed = 1;
    bool verbose = false;
    double silentAfterS = -1; // < 0: never falls silent
    bool garbage = false;
    int dropPart = 0; // 0: no part is dropped
    double reconnectEveryS = 0; // 0: stays connected
    double durationS = 0; // 0: runs until interrupted
    int reconnectDelayMs = 500; // after a close or a failed connection attempt
    int longOperationMs = 800; // between TS and the registration picture
};

struct SimOptionsResult {
    bool ok = false;
    bool helpRequested = false;
    QString error; // set when !ok
    SimOptions options;
};

// args excludes the program name.
SimOptionsResult parseSimOptions(const QStringList& args);

// "1-24", "3,5,30-40": ascending stations without duplicates; false with a message otherwise.
bool parseStationList(const QString& text, QList<int>& out, QString& error);

QString simUsage();

} // namespace k6::sim
