/*
 * Turns plant.conf into a PlantConfig and refuses it unless it names a line and a conninfo that
 * libpq can parse. readPlantConfig limits the size and hands the bytes to parsePlantConfig, which
 * ends with conninfoProblem; that check can also be used alone for a conninfo from elsewhere.
 * Nothing here connects to the database.
 */
#include "sync/plant_config.h"

#include <QDir>
#include <QFile>

#include <libpq-fe.h>

namespace k6::sync {

QString plantConfPath(const QString& dataRoot)
{
    return QDir(dataRoot).filePath(QStringLiteral("Setting/plant.conf"));
}

QString conninfoProblem(const QString& conninfo)
{
    char* err = nullptr;
    // The array lists the keywords libpq knows, with a null val for those the string leaves out;
    // an entry with a null keyword ends it. Both the array and err are libpq's memory and go back
    // through its own free functions.
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &err);
    if (!options) {
        QString why = err ? QString::fromUtf8(err).trimmed() : QStringLiteral("out of memory");
        PQfreemem(err);
        return QStringLiteral("conninfo cannot be used: %1").arg(why);
    }
    QString problem;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            problem = QStringLiteral(
                "conninfo holds a password; put it into ~/.pgpass (or PGPASSFILE) instead");
    }
    PQconninfoFree(options);
    return problem;
}

ConfStatus parsePlantConfig(const QByteArray& bytes, PlantConfig* config, QString* error)
{
    *config = PlantConfig();
    QByteArray text = bytes;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    const QStringList lines = QString::fromUtf8(text).split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString l = lines[i];
        if (l.endsWith(u'\r'))
            l.chop(1);
        const QString trimmed = l.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        const qsizetype eq = trimmed.indexOf(u'=');
        // Covers a line without "=" (-1) as well as one that starts with it (0).
        if (eq <= 0) {
            config->notes
                << QStringLiteral("plant.conf line %1 is no \"key = value\"; ignored").arg(i + 1);
            continue;
        }
        // Only the first "=" splits: "conninfo = host=db port=5432" gives the key conninfo and the
        // value "host=db port=5432". A key given twice keeps its last value.
        const QString key = trimmed.left(eq).trimmed();
        const QString value = trimmed.mid(eq + 1).trimmed();
        if (key == u"line")
            config->line = value;
        else if (key == u"conninfo")
            config->conninfo = value;
        else
            config->notes << QStringLiteral("plant.conf: unknown key \"%1\" ignored").arg(key);
    }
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
    QFile f(path);
    // Missing leaves config and error untouched, so the caller can tell an absent file from a bad
    // one.
    if (!f.exists())
        return ConfStatus::Missing;
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read").arg(path);
        return ConfStatus::Invalid;
    }
    // One byte beyond the limit is enough to detect a file that is too large: 65536 bytes pass,
    // 65537 do not, and a huge file is not read whole.
    const QByteArray bytes = f.read(kPlantConfLimit + 1);
    if (bytes.size() > kPlantConfLimit) {
        *error = QStringLiteral("%1 is too large").arg(path);
        return ConfStatus::Invalid;
    }
    return parsePlantConfig(bytes, config, error);
}

} // namespace k6::sync
