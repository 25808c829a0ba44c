/*
 * Finds the runs of a period in the task folder and keeps them as sorted, formatted rows together
 * with the user's selection. rebuildCustomers comes first: it fills the customer list and the
 * stored names that build then uses, and build reads the files again for the selected customer or
 * for all listed ones. Choosing a customer changes only the selection, so the rows stay as they
 * are until the next build. Marks run parallel to the rows, and row indexes hold only until the
 * next build.
 */
#include "server/history/run_list.h"

#include "common/core/count_text.h"
#include "common/core/display_width.h"
#include "common/core/task_search.h"
#include "server/shell/texts.h"

#include <QSet>

#include <algorithm>

namespace k6 {

namespace {

constexpr int kTableNameColumns = 12;

bool within(qint64 date, qint64 from, qint64 to)
{
    return date >= from && date <= to;
}

QString datePart(const TaskMoment& m, TaskMoment::Part p, const char* format, const char* missing)
{
    return m.has(p) ? QString::asprintf(format, m.part(p)) : QString::fromLatin1(missing);
}

} // namespace

RunList::RunList(QString taskFolder, QString customerFolder)
    : m_taskFolder(std::move(taskFolder))
    , m_customerFolder(std::move(customerFolder))
{
}

// This is the file-name part, as in customers(), not the stored name that customerNames() shows.
QString RunList::selectedCustomerName() const
{
    return m_selectedName;
}

// One matching run is enough to list a customer, so reading stops at the first. Only the start
// date must lie in the period here, while build also requires the end date, so a listed customer
// can turn out to have no rows.
void RunList::rebuildCustomers(qint64 fromDate, qint64 toDate)
{
    m_customers.clear();
    m_storedNames.clear();
    TaskFolderIndex index(m_taskFolder);
    const QStringList parts = listCustomerParts(m_customerFolder);
    const QList<QStringList> files = index.customersFiles(parts, fromDate, toDate);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        const QString name = storedCustomerName(m_customerFolder, part);
        // Stored for customers without runs too, because build looks names up here before it reads
        // a customer file.
        m_storedNames.insert(part, name);
        for (const QString& path : files[i]) {
            const TaskRecord r = readTaskFile(path);
            // The index only proposes files for a part; the record itself decides whether the run
            // belongs to this customer.
            if (within(r.start.date(), fromDate, toDate) && r.anyInspected()
                && taskBelongsTo(r, part, name)) {
                m_customers.append(part);
                break;
            }
        }
    }
    // The selection is carried over by name because the index can shift when the list is rebuilt.
    // A customer no longer listed falls back to -1, all customers.
    m_selectedCustomer = m_selectedName.isEmpty() ? -1 : int(m_customers.indexOf(m_selectedName));
    if (m_selectedCustomer < 0)
        m_selectedName.clear();
}

QStringList RunList::customerNames() const
{
    QStringList names;
    names.reserve(m_customers.size());
    for (const QString& part : m_customers) {
        const QString stored = m_storedNames.value(part);
        names.append(stored.isEmpty() ? part : stored);
    }
    return names;
}

bool RunList::selectCustomer(int line)
{
    // Any negative line means "all" and becomes -1, so that the comparison with the current
    // selection works. Pressing the line already selected returns false.
    const int index = (line < 0 || line >= m_customers.size()) ? -1 : line;
    if (line >= m_customers.size())
        return false; // below the last line: nothing to pick
    if (index == m_selectedCustomer)
        return false;
    m_selectedCustomer = index;
    m_selectedName = index < 0 ? QString() : m_customers[index];
    return true;
}

void RunList::clearCustomer()
{
    m_selectedCustomer = -1;
    m_selectedName.clear();
}

// Row indexes from the previous list are dropped, but m_selectedPath is kept, so the selected run
// can still be known by its file after a rebuild.
void RunList::build(qint64 fromDate, qint64 toDate)
{
    m_rows.clear();
    m_marks.clear();
    m_overLimit = false;
    m_selectedRow = m_anchorRow = -1;

    struct Candidate {
        QString path;
        QString part;
        TaskRecord record;
    };
    std::vector<Candidate> accepted;
    QSet<QString> seen;
    TaskFolderIndex index(m_taskFolder);
    const QStringList parts
        = m_selectedName.isEmpty() ? m_customers : QStringList { m_selectedName };
    const QList<QStringList> files = index.customersFiles(parts, fromDate, toDate);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        const auto stored = m_storedNames.constFind(part);
        const QString name
            = stored != m_storedNames.cend() ? *stored : storedCustomerName(m_customerFolder, part);
        for (const QString& path : files[i]) {
            // The same file can be proposed for more than one customer part; the first part that
            // accepts it keeps it. Files that were rejected are not remembered, so a later part
            // can still accept them.
            if (seen.contains(path))
                continue;
            TaskRecord r = readTaskFile(path);
            if (!within(r.start.date(), fromDate, toDate) || !within(r.end.date(), fromDate, toDate)
                || !r.anyInspected() || !taskBelongsTo(r, part, name))
                continue;
            seen.insert(path);
            accepted.push_back({ path, part, std::move(r) });
            // Reading stops at the 1001st accepted run, which tells "more than 1000" from exactly
            // 1000. That run stays in the list, and the rows are then the first ones found, not
            // the earliest by start.
            if (int(accepted.size()) > kRowLimit)
                break;
        }
        if (int(accepted.size()) > kRowLimit)
            break;
    }
    m_overLimit = int(accepted.size()) > kRowLimit;

    // By start; a row without a start date by its end. Equal keys keep the order found.
    auto key = [](const TaskRecord& r) {
        return r.start.date() > 0 ? std::make_pair(r.start.date(), r.start.time())
                                  : std::make_pair(r.end.date(), r.end.time());
    };
    // Date and time are compared as a pair, so the time matters only between runs of the same day.
    std::stable_sort(accepted.begin(), accepted.end(),
        [&key](const Candidate& a, const Candidate& b) { return key(a.record) < key(b.record); });

    const bool all = m_selectedName.isEmpty();
    m_rows.reserve(accepted.size());
    // Numbers are given after sorting, from 1, so they match the displayed order.
    for (const Candidate& c : accepted)
        m_rows.push_back(describe(c.record, c.path, int(m_rows.size()) + 1, all));
    m_marks.assign(m_rows.size(), 0);
}

RunRow RunList::describe(const TaskRecord& r, const QString& path, int n, bool allCustomers)
{
    RunRow row;
    row.path = path;
    row.startDate = r.start.date();
    row.startTime = r.start.time();
    row.endDate = r.end.date();
    row.endTime = r.end.time();
    using P = TaskMoment::Part;
    row.date = datePart(r.start, P::Year, "%04d.", "____:")
        + datePart(r.start, P::Month, "%02d.", "__:") + datePart(r.start, P::Day, "%02d", "__");
    row.time = datePart(r.start, P::Hour, "%02d:", "__:")
        + datePart(r.start, P::Minute, "%02d:", "__:") + datePart(r.start, P::Second, "%02d", "__");
    row.customer = r.customer();
    row.customerShown = cutToColumns(row.customer, kTableNameColumns);
    row.order = r.order();
    row.inspected = groupedCount(r.inspectedTotal());
    row.ng = groupedCount(r.ngTotal());
    const QString number = QString::asprintf("%03d", n);
    row.rowText
        = number + u' ' + row.date + u' ' + row.time + QStringLiteral("  ") + row.customerShown;
    if (allCustomers) {
        // With all customers the line names the customer, and each field is padded to a fixed
        // column (36, 50, 66) so that names of different lengths still leave the fields aligned.
        // For a single customer the name is left out.
        QString line
            = padToColumns(number + u' ' + row.date + u' ' + row.time + u' ' + row.customer, 36);
        line = padToColumns(line + QStringLiteral(" [") + row.order + u']', 50);
        line = padToColumns(line + QString::fromUtf8(texts::kExportInspected) + row.inspected, 66);
        row.exportLine = line + QString::fromUtf8(texts::kExportNg) + row.ng;
    } else {
        row.exportLine = number + u' ' + row.date + u' ' + row.time + QStringLiteral(" [")
            + row.order + u']' + QString::fromUtf8(texts::kExportInspected) + row.inspected
            + QString::fromUtf8(texts::kExportNgTotal) + row.ng;
    }
    return row;
}

QStringList RunList::exportLines() const
{
    QStringList lines;
    for (const RunRow& r : m_rows)
        lines.append(r.exportLine);
    return lines;
}

void RunList::clickRow(int row, bool shift)
{
    if (row < 0 || row >= rowCount())
        return;
    std::fill(m_marks.begin(), m_marks.end(), 0);
    // A Shift click leaves the anchor where it was, so ranges pivot on it: with the anchor at 3, a
    // Shift click on 7 marks 3 to 7, and another on 1 marks 1 to 3. Without an anchor it acts as a
    // plain click.
    if (shift && m_anchorRow >= 0) {
        for (int i = std::min(row, m_anchorRow); i <= std::max(row, m_anchorRow); ++i)
            m_marks[i] = 1;
    } else {
        m_marks[row] = 1;
        m_anchorRow = row;
    }
    m_selectedRow = row;
    m_selectedPath = m_rows[row].path;
}

// The anchor is dropped, so a following Shift click starts afresh. A row outside the list leaves
// nothing marked or selected, while m_selectedPath keeps its value.
void RunList::selectRow(int row)
{
    std::fill(m_marks.begin(), m_marks.end(), 0);
    m_anchorRow = -1;
    m_selectedRow = -1;
    if (row < 0 || row >= rowCount())
        return;
    m_marks[row] = 1;
    m_selectedRow = row;
    m_selectedPath = m_rows[row].path;
}

// The selected row and its path stay; clearSelection drops those as well.
void RunList::clearMarks()
{
    std::fill(m_marks.begin(), m_marks.end(), 0);
    m_anchorRow = -1;
}

void RunList::clearSelection()
{
    clearMarks();
    m_selectedRow = -1;
    m_selectedPath.clear();
}

bool RunList::isMarked(int row) const
{
    return row >= 0 && row < int(m_marks.size()) && m_marks[row];
}

std::vector<int> RunList::markedRows() const
{
    std::vector<int> rows;
    for (int i = 0; i < int(m_marks.size()); ++i)
        if (m_marks[i])
            rows.push_back(i);
    return rows;
}

} // namespace k6
