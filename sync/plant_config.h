#pragma once
// Setting/plant.conf under DataRoot: UTF-8 "key = value" lines that name the line and the
// plant database. Blank lines and lines starting with "#" are ignored.
#include <QString>
#include <QStringList>

namespace k6::sync {

inline constexpr qint64 kPlantConfLimit = 64 * 1024;

struct PlantConfig {
    QString line; // the line's name shown to supervisors ("L03")
    QString conninfo; // a libpq connection string, key = value or URI form
    QString renameFrom; // the line's former name, when the line was renamed to line
    QStringList notes; // one text per unknown key or unreadable line, to report once
};

// The path of the file under a DataRoot.
QString plantConfPath(const QString& dataRoot);

enum class ConfStatus { Ok, Missing, Invalid };

// Reads and checks the file. Invalid (with *error set): unreadable, too large, no line name,
// no conninfo, a conninfo libpq cannot parse, or one that holds a password (passwords belong
// in libpq's password file, never in ours).
ConfStatus readPlantConfig(const QString& path, PlantConfig* config, QString* error);

// The same checks for a text (the file's bytes).
ConfStatus parsePlantConfig(const QByteArray& bytes, PlantConfig* config, QString* error);

// The conninfo check alone: empty when libpq can use it and it holds no password.
QString conninfoProblem(const QString& conninfo);

} // namespace k6::sync
