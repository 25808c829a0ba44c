#pragma once
// The one LISTEN connection of the plant view: it waits on its own thread for the lines'
// notifications (channel k6_live, the line's name as payload), reads the line's state again
// and hands every change on, whatever the number of pages watching. It also looks once a
// second at every line's event id and silence, so that a line that has gone quiet turns
// silent on the board, a notification lost while the database was away is made up for, and an
// NG picture that arrived after the state that named it gets its number. When the database
// goes away it connects again and catches up.
#include "plant/live_board.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

#include <chrono>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace k6::plant {

class PlantDatabase;

inline constexpr char kLiveChannel[] = "k6_live";

class LiveFeed : public QObject {
    Q_OBJECT
public:
    LiveFeed(QByteArray conninfo, double silentSeconds,
        std::chrono::milliseconds look = std::chrono::milliseconds(1000));
    ~LiveFeed() override;

public slots:
    // Called on the feed's thread once it runs.
    void start();

signals:
    // Lines whose state, silence or pictures changed since they were last handed on (every
    // line at the first look).
    void changed(const QList<k6::plant::LiveLine>& lines);

private:
    void look();
    void onNotified();
    // Reads the lines again (all when empty) and hands on those that changed.
    bool fetch(const QStringList& lines);
    bool ensureListening();
    void dropConnection();

    QByteArray m_conninfo;
    double m_silentSeconds;
    std::chrono::milliseconds m_lookEvery;
    std::unique_ptr<PlantDatabase> m_db;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer* m_timer = nullptr;
    quint64 m_listeningOn = 0;
    int m_failures = 0;
    QHash<QString, LiveLine> m_known;
};

} // namespace k6::plant
