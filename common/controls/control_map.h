#pragma once
// Where a window's controls are, for the programs that drive the whole window from outside
// as an operator would (the end-to-end tests, the demo, the storm, the Windows run): with
// --control-map FILE, K6_Server and Spaceguard keep FILE up to date with one line per
// visible control, "ID X Y WIDTH HEIGHT", in the window's client coordinates (what
// `xdotool mousemove --window` takes). The drivers find a control by its numeric identifier
// instead of by pixels that hold for one screen size only, and wait for it to appear instead
// of sleeping after a page switch. A file rather than a query, so that it works the same for
// K6_Server.exe under Wine.
#include <QObject>
#include <QString>
#include <QTimer>

class QWidget;

namespace k6 {

class ControlMapWriter : public QObject {
    Q_OBJECT
public:
    // Watches the controls that window holds now (call after it has built them) and writes
    // the map whenever one of them or the window is shown, hidden, moved or resized.
    ControlMapWriter(QWidget& window, QString path);

    // The map's text for the window as it is: the visible controls in ascending identifier
    // order; nothing while the window itself is not shown.
    static QByteArray describe(const QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void write();

    QWidget& m_window;
    QString m_path;
    QByteArray m_written;
    QTimer m_pending; // many events of one change make one write
};

} // namespace k6
