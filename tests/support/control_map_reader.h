#pragma once
// The whole-program tests' side of the control map a program keeps with --control-map FILE
// (common/controls/control_map.h): where to click a control, found by its identifier.
#include "support/poll.h"

#include <QFile>
#include <QPoint>
#include <QString>

#include <optional>

namespace k6::test {

// The middle of control id in its window, from the map at mapPath; waits until the map shows
// the control (a page just switched to), nothing when it never does.
inline std::optional<QPoint> controlMiddle(const QString& mapPath, int id)
{
    std::optional<QPoint> middle;
    pollUntil(
        [&] {
            QFile map(mapPath);
            if (!map.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray& line : map.readAll().split('\n')) {
                const QList<QByteArray> f = line.split(' ');
                if (f.size() == 5 && f[0].toInt() == id) {
                    middle
                        = QPoint(f[1].toInt() + f[3].toInt() / 2, f[2].toInt() + f[4].toInt() / 2);
                    return true;
                }
            }
            return false;
        },
        15000);
    return middle;
}

} // namespace k6::test
