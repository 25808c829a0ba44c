/*
 * Finds the runs of customers by file name and decides whether a run really is a given customer's.
 * TaskFolderIndex searches the month folders and then the Task folder, using listings it keeps in
 * m_listings. A name match is only a candidate: the caller reads the file and passes the record to
 * taskBelongsTo, ideally with the name from storedCustomerName.
 */
#include "common/core/task_search.h"

#include "common/core/calendar.h"
#include "common/core/regular_file.h"
#include "common/core/task_paths.h"
#include "common/core/utf16_fields.h"

#include <QDir>

namespace k6 {

QStringList listCustomerParts(const QString& corporationFolder)
{
    QStringList parts;
    const QStringList names = QDir(corporationFolder)
                                  .entryList({ QStringLiteral("*.txt") },
                                      QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        // A file called just ".txt" would give an empty part, so it is left out.
        if (name.size() > 4)
            parts.append(name.chopped(4));
    }
    return parts;
}

QString storedCustomerName(const QString& corporationFolder, QStringView customerPart)
{
    const std::optional<QByteArray> bytes = readRegularFile(
        QDir(corporationFolder).filePath(customerPart.toString() + QStringLiteral(".txt")),
        kCustomerFileReadLimit);
    if (!bytes)
        return QString();
    const QString text = decodeUnicodeText(*bytes);
    const QStringList fields = splitFields(text, 1);
    return fields.isEmpty() ? QString() : fields.first().left(kTaskFieldChars);
}

bool taskBelongsTo(const TaskRecord& record, QStringView customerPart, QStringView storedName)
{
    // An exact comparison, case included. The parser cut the record's field to 63 characters, so a
    // stored name of 70 is compared by its first 63.
    if (!storedName.isEmpty())
        return record.customer()
            == storedName.first(std::min<qsizetype>(storedName.size(), kTaskFieldChars));
    // Both sides pass through customerNamePart, so a run with an empty customer field belongs to
    // the part "noname".
    return customerNamePart(record.customer())
        == customerNamePart(
            customerPart.first(std::min<qsizetype>(customerPart.size(), kTaskFieldChars)));
}

TaskFolderIndex::TaskFolderIndex(QString taskFolder)
    : m_taskFolder(std::move(taskFolder))
{
}

const QStringList& TaskFolderIndex::namesIn(const QString& folder)
{
    // A listing is never refreshed, so files added later need a new index. The returned reference
    // points into the hash and should not be held across another call, whose insertion may move
    // it.
    auto it = m_listings.find(folder);
    if (it == m_listings.end()) {
        it = m_listings.insert(folder,
            QDir(folder).entryList({ QStringLiteral("*.txt") },
                QDir::Files | QDir::Hidden | QDir::System, QDir::Name));
    }
    return *it;
}

QStringList TaskFolderIndex::customerFiles(QStringView customerPart, qint64 fromDate, qint64 toDate)
{
    // The result has one element per part given, so constFirst is valid even when nothing matched
    // or the part is empty.
    return customersFiles({ customerPart.toString() }, fromDate, toDate).constFirst();
}

QList<QStringList> TaskFolderIndex::customersFiles(
    const QStringList& customerParts, qint64 fromDate, qint64 toDate)
{
    // "*_<part>_*" holds exactly when some text between two underscores of the name (before
    // ".txt") is the part, compared without case as the pattern search does. So each name is
    // taken apart once and its pieces looked up, instead of testing every customer on it.
    QHash<QString, QList<int>> byFolded;
    // Parts that differ only in case share a key, hence a list of positions. An empty part gets no
    // key and its result stays empty.
    for (int i = 0; i < customerParts.size(); ++i) {
        if (!customerParts[i].isEmpty())
            byFolded[customerParts[i].toCaseFolded()].append(i);
    }
    QList<QStringList> found(customerParts.size());
    static constexpr QStringView kSuffix = u".txt";
    QList<qsizetype> underscores;
    auto search = [&](const QString& folder) {
        const QDir dir(folder);
        for (const QString& name : namesIn(folder)) {
            if (!name.endsWith(kSuffix, Qt::CaseInsensitive))
                continue;
            const QString body = name.chopped(kSuffix.size()).toCaseFolded();
            underscores.clear();
            for (qsizetype k = 0; k < body.size(); ++k) {
                if (body[k] == u'_')
                    underscores.append(k);
            }
            QString path;
            // Tries each pair of underscores, since a part may hold underscores itself:
            // "20160705_090307_x_a_7" has them at 8, 15, 17 and 19, and the pair 15 and 19 yields
            // "x_a".
            for (qsizetype a = 0; a < underscores.size(); ++a) {
                for (qsizetype b = a + 1; b < underscores.size(); ++b) {
                    const qsizetype from = underscores[a] + 1, length = underscores[b] - from;
                    if (length == 0)
                        continue;
                    const auto it = byFolded.constFind(body.sliced(from, length));
                    if (it == byFolded.constEnd())
                        continue;
                    if (path.isEmpty())
                        path = dir.filePath(name);
                    for (int customer : *it) {
                        // A name may hold the part twice; it is still one file.
                        QStringList& files = found[customer];
                        // Comparing with the last entry is enough, because all matches of one name
                        // come before the next name is looked at.
                        if (files.isEmpty() || files.constLast() != path)
                            files.append(path);
                    }
                }
            }
        }
    };
    for (const YearMonth& ym : periodMonths(fromDate, toDate))
        search(taskMonthFolder(m_taskFolder, ym.year, ym.month));
    // Searched whatever the period is, and without a date filter, so files found here may lie
    // outside it.
    search(m_taskFolder);
    return found;
}

} // namespace k6
