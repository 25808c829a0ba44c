#pragma once
// Lays out NG picture sheets: a white 1060 × 1420 picture with three columns (x = 40, 380,
// 720) and five rows (y = 20, 300, 580, 860, 1140) of 320 × 240 pictures, each with its
// caption in the 20 pixels above it. Per station: the station's label at the left of each of
// its rows, its registration picture (or "登録画像 不明") in the first column, then its NG
// pictures in order, or "NGなし". A full sheet is written and a fresh one begun.
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>

namespace k6::cmdproc {

class NgSheetComposer {
public:
    static constexpr int kWidth = 1060;
    static constexpr int kHeight = 1420;
    static constexpr int kPictureWidth = 320;
    static constexpr int kPictureHeight = 240;

    // Sheets are written into folder as "NG画像.jpg" when there is only one, else
    // "NG画像(01).jpg", "NG画像(02).jpg", …
    explicit NgSheetComposer(QString folder);

    // Starts a station's rows. registration: its reference picture, or null when there is
    // none or it could not be loaded.
    void beginStation(int station, const QImage* registration);
    // The station has no NG picture in the run.
    void noPictures();
    // One loaded picture with its time (hhmmss) and kind.
    void addPicture(const QImage& picture, int time, int kind);
    void endStation();
    // Writes the last sheet when anything is on it.
    void finish();

    // Full paths of the sheets written, in order.
    const QStringList& written() const { return m_written; }

    // The caption text of a picture kind ("" for kinds without one).
    static QString captionForKind(int kind);

private:
    void clearSheet();
    void saveSheet(bool last);
    void drawText(int x, int y, const QString& text);
    void drawPicture(int x, int y, const QImage& picture);
    void drawStationLabel();

    QString m_folder;
    QImage m_sheet;
    QFont m_font;
    int m_x = 40;
    int m_y = 20;
    int m_sheetNumber = 1;
    int m_itemsOnSheet = 0;
    int m_station = 0;
    QStringList m_written;
};

// The sheet as JPEG bytes, encoded once at a quality that keeps the captions sharp.
QByteArray encodeSheet(const QImage& sheet);

} // namespace k6::cmdproc
