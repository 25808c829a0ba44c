#include "export/print_canvas.h"

#include "common/controls/ui_font.h"
#include "export/pdf_text.h"

#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>

namespace k6 {

QFont printFont(int heightDots)
{
    installFontSubstitutions();
    QFont font(QString::fromUtf8(kFontGothic));
    font.setPixelSize(std::max(1, heightDots));
    // Draft quality: no hinting games, the printer's own rendering.
    font.setStyleStrategy(QFont::PreferDefault);
    return pdfTextFont(font);
}

QImage pictureField(const QImage& picture)
{
    QImage field(320, 240, QImage::Format_RGB32);
    field.fill(Qt::white);
    QPainter p(&field);
    p.drawImage(QPoint(0, 0), picture);
    p.end();
    return field;
}

PainterCanvas::PainterCanvas(QPainter& painter, QPagedPaintDevice& device, PdfTextRecord* record)
    : m_painter(painter)
    , m_device(device)
    , m_record(record)
{
    m_painter.setPen(Qt::black);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

void PainterCanvas::setFontHeight(int dots)
{
    // The printer font's height is that of its whole cell, ascent and descent, as the
    // original's font request gave it; Qt's pixel size is the em, smaller than the cell.
    QFont font = printFont(dots);
    const int cell = QFontMetrics(font, &m_device).height();
    if (cell > dots && dots > 0)
        font.setPixelSize(std::max(1, int(qint64(dots) * dots / cell)));
    m_painter.setFont(font);
    m_metrics.emplace(font, &m_device);
}

void PainterCanvas::text(int x, int y, const QString& text)
{
    m_painter.drawText(QPoint(x, y + (m_metrics ? m_metrics->ascent() : 0)), text);
    if (m_record)
        m_record->note(text, m_painter.font());
}

void PainterCanvas::image(const QRect& target, const QImage& image)
{
    m_painter.drawImage(target, pictureField(image));
}

int PainterCanvas::charWidth(QChar c)
{
    if (!m_metrics)
        m_metrics.emplace(m_painter.font(), &m_device);
    return m_metrics->horizontalAdvance(c);
}

void PainterCanvas::newPage()
{
    m_device.newPage();
}

} // namespace k6
