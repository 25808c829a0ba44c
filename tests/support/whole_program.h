#pragma once
// What the tests that start the real programs share: where the programs are, and xdotool to
// act on their windows as an operator would.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace k6::test {

inline QString binDir()
{
    return qEnvironmentVariable("K6_BIN_DIR");
}

// xdotool's exit status; its standard output into out.
inline int xdotool(const QStringList& args, QString* out = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(5000);
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return p.exitCode();
}

// xdotool's standard output, for the searches and queries whose answer is all that counts.
inline QString xdotoolOutput(const QStringList& args)
{
    QString out;
    xdotool(args, &out);
    return out;
}

} // namespace k6::test
