/*
 * Stores the registered job as a row of fields and restores part of it at start-up. Fields are
 * known by position alone, so a change to the writing order must be matched in the reader.
 */
#include "server/work/latest_work_file.h"

#include "common/core/safe_file.h"
#include "common/core/utf16_fields.h"

#include <QDir>
#include <QFile>

namespace k6 {

namespace {
constexpr int kRestoredFields = 7; // fields 0..6; the later ones are not looked at
} // namespace

QString latestWorkFilePath(const QString& taskFolder)
{
    return QDir(taskFolder).filePath(QString::fromLatin1(kLatestWorkFileName));
}

QByteArray encodeLatestWorkFile(const WorkInfo& work)
{
    Utf16FieldWriter w;
    w.field(work.customer).field(work.order).field(work.product).field(work.operatorName);
    w.field(copiesNumber(work.copies));
    w.field(work.workYear).field(work.workMonth).field(work.workDay);
    for (int part : work.RegistrationTime)
        w.field(part);
    return w.bytes();
}

bool writeLatestWorkFile(const QString& path, const WorkInfo& work)
{
    return writeFileAtomically(path, encodeLatestWorkFile(work));
}

void applyLatestWorkFile(WorkInfo& work, QByteArrayView content)
{
    // The cut comes before decoding, so an oversized file costs bounded work; qMin keeps first()
    // within a shorter one.
    const QString text
        = decodeUnicodeText(content.first(qMin(content.size(), kLatestWorkReadLimit)));
    const QStringList fields = splitFields(text, kRestoredFields);
    // A missing or empty field leaves the job's present value, so a truncated file restores what
    // it has.
    auto take = [&fields](int i, QString& into) {
        if (i < fields.size() && !fields[i].isEmpty())
            into = fields[i];
    };
    take(0, work.customer);
    take(1, work.order);
    take(2, work.product);
    if (fields.size() > 4) {
        QString copies = fields[4];
        // "1,000" becomes "1000"; a field holding only commas ends up empty and changes nothing.
        copies.remove(u',');
        if (!copies.isEmpty())
            work.copies = copies;
    }
    work.operatorName.clear();
}

} // namespace k6
