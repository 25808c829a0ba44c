#pragma once
// The station grid of the work registration page: one bank of 24 stations as 6 x 4 cells,
// green with a black number when the station is in the job, black with a grey number when it
// is not. A press on a cell toggles its station; the bank list chooses the bank shown, 全選択
// selects it and クリア clears the job's stations. The rules and notices are the selection's.
#include "server/work/station_selection.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>

namespace k6 {

class MainControls;
class MessageHost;
class StationTable;

class SelectionGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 6;
    static constexpr int kRows = 4;

    SelectionGrid(StationSelection& selection, const StationTable& table, MessageHost& host,
        QWidget* parent = nullptr);

    // The bank list 1221, 全選択 1224 and クリア 1222 of the page.
    void bindControls(MainControls& controls);

    // The bank shown (0..3): the bank list's index once bound.
    int bank() const { return m_bank; }
    void setBank(int b);

    // The cell of place k (0..23) in the grid's own coordinates.
    QRect cellRect(int k) const;
    // The station of cell k in the bank shown.
    int stationOfCell(int k) const { return m_bank * kBankSize + k + 1; }

    // Repaints the grid from the selection.
    void DrawSelectionGrid();
    // A left-button press at (x, y) in the main window's client coordinates: toggles the
    // station of the cell under it. The caller has checked the page and the run state.
    void PickStation(int x, int y);
    // 全選択 and クリア.
    void selectShownBank();
    void clearSelection();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

signals:
    // A station left the job (0: all of them): the operation screen forgets its chosen and its
    // enlarged station when they are that station.
    void stationsDropped(int station);

private:
    SelectionHooks hooks();

    StationSelection& m_selection;
    const StationTable& m_table;
    MessageHost& m_host;
    int m_bank = 0;
    bool m_asking = false;
};

} // namespace k6
