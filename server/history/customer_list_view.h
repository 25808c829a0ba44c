#pragma once
// The customer list of the history page (control 1231): "全ての顧客履歴" (or "顧客情報なし")
// and one line per customer, names cut at 14 columns, the selected line white on blue. Its
// drawn bar lives in control 1232.
#include "server/screen/drawn_scroll_bar.h"

#include <QStringList>
#include <QWidget>

#include <functional>

namespace k6 {

class CustomerListView : public QWidget {
    Q_OBJECT
public:
    CustomerListView(int unit, QWidget* parent);

    // customers: the listed names; selected: -1 the first line, else the customer's index.
    void showCustomers(const QStringList& customers, int selected);
    // The station filter of the operation history: its lines as they are ("全ての駒" first);
    // selected as above.
    void showLines(const QStringList& lines, int selected);
    const QStringList& lines() const { return m_lines; }
    DrawnScrollBar& bar() { return m_bar; }
    int offset() const { return m_bar.offset(); }
    void scrollBy(int notches);

    // The line under y: -1 the first line, k the k-th customer (scroll position included).
    int lineAt(int y) const;

signals:
    // A left press on line (as lineAt gives it).
    void linePressed(int line);
    // The offset moved from here (the wheel): the bar drawn beside the list shows it.
    void scrolled();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void refreshBar();
    int visibleLines() const;

    int m_u;
    QStringList m_lines; // shown texts, the first line included
    int m_selected = -1;
    DrawnScrollBar m_bar { Qt::Vertical, DrawnScrollBar::ThumbRule::AtLeast18 };
};

} // namespace k6
