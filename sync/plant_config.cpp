/*
 * Turns the plant.conf under a data root into a PlantConfig, or tells why it cannot.
 * readPlantConfig deals with the file itself (absent, unreadable, too large) and passes the bytes
 * to parsePlantConfig, which judges the content. What makes the settings unusable ends in Invalid
 * with a text in error; stray lines and unknown keys only add notes, and the result can still be
 * Ok.
 */
#include "sync/plant_config.h"

#include "common/core/key_value_file.h"
#include "common/core/regular_file.h"
#include "common/pg/pg_connection.h"

#include <QDir>
#include <QFileInfo>

#include <limits>

namespace k6::sync {

QString plantConfPath(const QString& dataRoot)
{
    return QDir(dataRoot).filePath(QStringLiteral("Setting/plant.conf"));
}

QString conninfoProblem(const QString& conninfo)
{
    // The qualification matters: a bare conninfoProblem would find this very function and recurse
    // without end.
    return k6::conninfoProblem(conninfo);
}

// The config is reset first and filled on the way, so after Invalid it may hold some of the
// values; only Ok means that line and conninfo are both there.
ConfStatus parsePlantConfig(const QByteArray& bytes, PlantConfig* config, QString* error)
{
    *config = PlantConfig();
    const KeyValueText text = parseKeyValueText(bytes);
    if (text.undecodable) {
        *error = QStringLiteral("plant.conf is neither UTF-8 nor UTF-16 with its byte-order mark");
        return ConfStatus::Invalid;
    }
    // Which of two lines was meant is not ours to guess.
    if (!text.repeated.isEmpty()) {
        *error = QStringLiteral("plant.conf %1").arg(text.repeatedKeyTexts().join(u"; "));
        return ConfStatus::Invalid;
    }
    // The notes in the order of the file's lines.
    qsizetype bad = 0;
    const auto badBefore = [&](int line) {
        for (; bad < text.badLines.size() && text.badLines[bad] < line; ++bad)
            config->notes << QStringLiteral("plant.conf line %1 is no \"key = value\"; ignored")
                                 .arg(text.badLines[bad]);
    };
    for (const KeyValueLine& e : text.entries) {
        badBefore(e.line);
        if (e.key == u"line")
            config->line = e.value;
        else if (e.key == u"conninfo")
            config->conninfo = e.value;
        else if (e.key == u"rename_from")
            config->renameFrom = e.value;
        else
            config->notes << QStringLiteral("plant.conf: unknown key \"%1\" ignored").arg(e.key);
    }
    badBefore(std::numeric_limits<int>::max());
    // A key with an empty value counts as not given. rename_from has no such check, as it may be
    // left out.
    if (config->line.isEmpty()) {
        *error = QStringLiteral("plant.conf names no line (line = …)");
        return ConfStatus::Invalid;
    }
    if (config->conninfo.isEmpty()) {
        *error = QStringLiteral("plant.conf names no database (conninfo = …)");
        return ConfStatus::Invalid;
    }
    const QString problem = conninfoProblem(config->conninfo);
    if (!problem.isEmpty()) {
        *error = QStringLiteral("plant.conf: %1").arg(problem);
        return ConfStatus::Invalid;
    }
    return ConfStatus::Ok;
}

ConfStatus readPlantConfig(const QString& path, PlantConfig* config, QString* error)
{
    // Missing leaves config and error untouched, so a caller can tell a PC without the file from
    // one whose file is bad.
    if (!QFileInfo::exists(path))
        return ConfStatus::Missing;
    // The extra byte makes an oversized file show in the size check below instead of being parsed
    // cut off.
    const std::optional<QByteArray> bytes = readRegularFile(path, kPlantConfLimit + 1);
    if (!bytes) {
        *error = QStringLiteral("%1 cannot be read").arg(path);
        return ConfStatus::Invalid;
    }
    if (bytes->size() > kPlantConfLimit) {
        *error = QStringLiteral("%1 is too large").arg(path);
        return ConfStatus::Invalid;
    }
    return parsePlantConfig(*bytes, config, error);
}

} // namespace k6::sync
