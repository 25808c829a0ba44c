#pragma once
// What the two print jobs draw with: text whose cell's top-left corner is given (as the
// printer's text output places it), pictures stretched into a rectangle, and page breaks.
// All coordinates are printer dots. The painter form draws on a printer or a PDF; tests use
// a recording form.
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QRect>
#include <QString>

#include <optional>

class QPagedPaintDevice;
class QPainter;

namespace k6 {

class PdfTextRecord;

class PrintCanvas {
public:
    virtual ~PrintCanvas() = default;
    // "ＭＳ ゴシック" whose character cell is the given height in dots.
    virtual void setFontHeight(int dots) = 0;
    virtual void text(int x, int y, const QString& text) = 0;
    virtual void image(const QRect& target, const QImage& image) = 0;
    // Advance of one character in the current font.
    virtual int charWidth(QChar c) = 0;
    virtual void newPage() = 0;
};

class PainterCanvas : public PrintCanvas {
public:
    // The painter is active on device. Every text drawn is noted in the record when one is
    // given (a PDF, whose text is mended from it afterwards).
    PainterCanvas(QPainter& painter, QPagedPaintDevice& device, PdfTextRecord* record = nullptr);

    void setFontHeight(int dots) override;
    void text(int x, int y, const QString& text) override;
    void image(const QRect& target, const QImage& image) override;
    int charWidth(QChar c) override;
    void newPage() override;

private:
    QPainter& m_painter;
    QPagedPaintDevice& m_device;
    PdfTextRecord* m_record;
    std::optional<QFontMetrics> m_metrics;
};

// The printer font of both jobs; its family is substituted where it is missing. Its glyphs
// are the plain ones of the character map, so that a PDF's text reads back as drawn.
QFont printFont(int heightDots);

// A picture as the jobs place it: drawn at its own size into a 320 × 240 white field (a
// larger one is cut), which is then stretched.
QImage pictureField(const QImage& picture);

} // namespace k6
