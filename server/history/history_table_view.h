#pragma once
// The run table of the history page (control 1227): the heading and one row per run, or the
// lines of the details view, or the "no history" line. It scrolls by whole rows with its own
// drawn bar at its right edge; presses, double-clicks and the wheel are reported as rows.
#include "server/history/run_details.h"
#include "server/history/run_list.h"
#include "server/screen/drawn_scroll_bar.h"

#include <QWidget>

#include <functional>

namespace k6 {

class HistoryTableView : public QWidget {
    Q_OBJECT
public:
    HistoryTableView(int unit, QWidget* parent);

    // Rows one page shows (one row step, a page of that many rows).
    void setPageRows(int rows);
    int pageRows() const { return m_pageRows; }

    void showRows(const RunList* list); // the table (null: empty)
    void showMessage(const QString& text); // heading plus one line of text
    void showDetails(const std::vector<DetailsLine>* lines, int selectedLine);
    void setSelectedDetailsLine(int line);
    // The operation history: its lines from the first row on, lines first .. first + count - 1
    // highlighted.
    void showLogLines(const QStringList* lines);
    void setHighlightedLines(int first, int count);
    // The room of a line of text in pixels, and how wide a text is drawn there: the table's
    // font is proportional, so its lines are measured, not counted in columns.
    int textRoom() const;
    int textWidth(QStringView text) const;
    bool detailsShown() const { return m_details != nullptr; }

    int offset() const { return m_bar.offset(); }
    void setOffset(int rows);
    const DrawnScrollBar& bar() const { return m_bar; }

    // Row under a point of this control: the heading gives -1, a row its index plus the
    // scroll position (in the details view: the drawn line; the operation history has no
    // heading, its lines start in the first row).
    int rowAt(int y) const;

    // The x of the seven headings and the y of table row n (1-based, on the screen).
    static std::array<int, 7> headingX(int u);

signals:
    void rowPressed(int row, bool shift); // -1: the heading
    void rowDoubleClicked(int row);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    int contentRows() const;
    void refreshBar();
    bool barActive() const;

    int m_u;
    int m_pageRows = 1;
    const RunList* m_list = nullptr;
    const std::vector<DetailsLine>* m_details = nullptr;
    const QStringList* m_logLines = nullptr;
    int m_highlightFirst = -1;
    int m_highlightCount = 0;
    int m_selectedLine = -1;
    QString m_message;
    DrawnScrollBar m_bar { Qt::Vertical, DrawnScrollBar::ThumbRule::AtLeast18 };
};

} // namespace k6
