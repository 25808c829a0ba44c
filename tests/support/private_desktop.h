#pragma once
// An X server of its own (Xvfb), optionally managed by openbox, for tests of windows as a
// window manager places them; both end with the object. xdotool() acts on that display.
#include "support/poll.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace k6::test {

class PrivateDesktop {
public:
    PrivateDesktop() = default;
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    ~PrivateDesktop()
    {
        for (QProcess* p : { &m_wm, &m_x }) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000))
                    p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    // size is "WIDTHxHEIGHT"; false with the reason in why when the desktop cannot be had.
    bool start(const QString& size, bool windowManager, QString* why)
    {
        m_x.setProcessChannelMode(QProcess::SeparateChannels);
        m_x.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), size + QStringLiteral("x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-noreset") });
        QByteArray out;
        const bool numbered = pollUntil(
            [&] {
                out += m_x.readAllStandardOutput();
                return out.contains('\n') || m_x.state() == QProcess::NotRunning;
            },
            10000);
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (!numbered || !ok) {
            *why = QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(out);
            return false;
        }
        display = QStringLiteral(":%1").arg(number);
        if (!windowManager)
            return true;

        m_wm.setProcessEnvironment(environment());
        m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // openbox announces itself on the root window once it manages the screen; on a
        // loaded machine a start now and then never gets there, and a second one does.
        auto announced = [&] {
            QString out;
            run(QStringLiteral("xprop"),
                { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") }, &out);
            return out.contains(QLatin1String("window id"));
        };
        bool managing = false;
        for (int attempt = 0; attempt < 3 && !managing; ++attempt) {
            if (m_wm.state() != QProcess::NotRunning) {
                m_wm.kill();
                m_wm.waitForFinished(3000);
            }
            m_wm.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
            managing = pollUntil(announced, 20000);
        }
        if (!managing)
            *why = QStringLiteral("openbox did not take the screen (state %1, exit %2)")
                       .arg(int(m_wm.state()))
                       .arg(m_wm.exitCode());
        return managing;
    }

    // The caller's environment with DISPLAY set to this desktop and Qt on X.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    // A tool on this display; its exit status, its standard output into out.
    int run(const QString& tool, const QStringList& args, QString* out = nullptr) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(tool, args);
        p.waitForFinished(5000);
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    int xdotool(const QStringList& args, QString* out = nullptr) const
    {
        return run(QStringLiteral("xdotool"), args, out);
    }

    QString display;

private:
    QProcess m_x;
    QProcess m_wm;
};

} // namespace k6::test
