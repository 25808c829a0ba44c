#pragma once
// The inspection history list: the customers with runs in a period, the accepted runs of one
// customer or of all, sorted by start, with their table texts and export lines, the row
// marks and the selected run. No widget: the table and the customer list draw from it.
#include "common/core/task_record.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace k6 {

inline constexpr int kRowLimit = 1000;

struct RunRow {
    QString path; // the task file (hidden list 1212)
    qint64 startDate = 0, startTime = 0, endDate = 0, endTime = 0;
    QString date; // "%04d.%02d.%02d"
    QString time; // "%02d:%02d:%02d"
    QString customer; // as read (at most 63 characters)
    QString customerShown; // cut at 12 columns
    QString order;
    QString inspected; // grouped
    QString ng; // grouped
    QString rowText; // lists 1177 and 1228
    QString exportLine; // list 1216
};

class RunList {
public:
    RunList(QString taskFolder, QString customerFolder);
    void setFolders(const QString& taskFolder, const QString& customerFolder)
    {
        m_taskFolder = taskFolder;
        m_customerFolder = customerFolder;
    }

    // The customers (file-name parts) that have at least one run starting in the period with
    // an inspected sheet. A selected customer stays selected when it is still listed.
    void rebuildCustomers(qint64 fromDate, qint64 toDate);
    const QStringList& customers() const { return m_customers; }
    // The same customers as the operator typed them: the name stored in each one's file (a
    // file name cannot hold every character), the file-name part where the file has none.
    QStringList customerNames() const;
    // -1 all customers, else the index in customers().
    int selectedCustomer() const { return m_selectedCustomer; }
    QString selectedCustomerName() const;
    // A press on customer line `line` (-1 the first line, "all"). True when it changed.
    bool selectCustomer(int line);
    void clearCustomer();

    // The rows of the selected customer (or of all) for the period.
    void build(qint64 fromDate, qint64 toDate);
    const std::vector<RunRow>& rows() const { return m_rows; }
    int rowCount() const { return int(m_rows.size()); }
    bool overLimit() const { return m_overLimit; }
    QStringList exportLines() const;

    // Marks: a click marks the row (and sets the anchor), with Shift the rows from the
    // anchor to it. The clicked row becomes the selected row and its file the selected path.
    void clickRow(int row, bool shift);
    void clearMarks();
    // No row selected or marked: the requests then take the whole list.
    void clearSelection();
    void selectRow(int row); // marks only this row, no anchor change
    bool isMarked(int row) const;
    std::vector<int> markedRows() const;
    int selectedRow() const { return m_selectedRow; }
    int anchorRow() const { return m_anchorRow; }
    const QString& selectedPath() const { return m_selectedPath; }
    void setSelectedPath(const QString& path) { m_selectedPath = path; }

    // The texts of one run, as the table and the export show them.
    static RunRow describe(const TaskRecord& record, const QString& path, int n, bool allCustomers);

private:
    QString m_taskFolder;
    QString m_customerFolder;
    QStringList m_customers;
    QHash<QString, QString> m_storedNames; // part -> the customer's name in its file
    int m_selectedCustomer = -1;
    QString m_selectedName;
    std::vector<RunRow> m_rows;
    std::vector<char> m_marks;
    bool m_overLimit = false;
    int m_selectedRow = -1;
    int m_anchorRow = -1;
    QString m_selectedPath;
};

} // namespace k6
