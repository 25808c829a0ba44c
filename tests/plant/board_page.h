#pragma once
// The plant page's board in headless Chromium, driven by tools/plant/board_page.mjs: one
// command at a time, each answered as JSON, while the test changes the lines in between.
#include "poll.h"
#include "source_dir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace k6::test {

class BoardPage {
public:
    explicit BoardPage(const QString& outDir)
    {
        m_node.setProcessChannelMode(QProcess::SeparateChannels);
        m_node.start(QStringLiteral("node"),
            { sourcePath(QStringLiteral("tools/plant/board_page.mjs")), QStringLiteral("--out"),
                outDir });
    }
    ~BoardPage()
    {
        if (m_node.state() == QProcess::NotRunning)
            return;
        m_node.write("{\"do\":\"quit\"}\n");
        if (!m_node.waitForFinished(20000)) {
            m_node.kill();
            m_node.waitForFinished();
        }
    }
    bool started() { return m_node.waitForStarted(10000); }
    // The answer to the command; {"ok": false, "error": …} when none came in time.
    QJsonObject ask(const QJsonObject& command, int timeoutMs = 30000)
    {
        m_node.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        const bool answered = pollUntil(
            [&] {
                m_out += m_node.readAllStandardOutput();
                m_err += m_node.readAllStandardError();
                return m_out.contains('\n') || m_node.state() == QProcess::NotRunning;
            },
            timeoutMs);
        const qsizetype end = m_out.indexOf('\n');
        if (!answered || end < 0)
            return { { "ok", false },
                { "error", QStringLiteral("no answer: %1").arg(QString::fromUtf8(m_err)) } };
        const QByteArray line = m_out.left(end);
        m_out.remove(0, end + 1);
        return QJsonDocument::fromJson(line).object();
    }
    static std::string text(const QJsonObject& o)
    {
        return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
    }

private:
    QProcess m_node;
    QByteArray m_out;
    QByteArray m_err;
};

} // namespace k6::test
