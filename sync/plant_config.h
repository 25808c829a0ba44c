#pragma once
// Setting/plant.conf under DataRoot: "key = value" lines (UTF-8, or UTF-16 with its byte-order
// mark) that name the line and the plant database. Blank lines and lines starting with "#" are
// ignored; a key given twice makes the file invalid.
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

// Reads and checks the file (a regular file only, never through a link, never waiting on a
// pipe). Invalid (with *error set): unreadable, too large, not text, a repeated key, no line name,
// no conninfo, a conninfo libpq cannot parse, or one that holds a password (passwords belong
// in libpq's password file, never in ours).
ConfStatus readPlantConfig(const QString& path, PlantConfig* config, QString* error);

// The same checks for a text (the file's bytes).
ConfStatus parsePlantConfig(const QByteArray& bytes, PlantConfig* config, QString* error);

// The conninfo check alone: empty when libpq can use it and it holds no password.
QString conninfoProblem(const QString& conninfo);

} // namespace k6::sync
