#include "server/history/ng_strip_view.h"

#include "common/core/regular_file.h"
#include "server/shell/texts.h"

#include <QImageReader>
#include <QPainter>
#include <QWheelEvent>

namespace k6 {

namespace {

// The caption stays red, as everywhere, with a thin light outline: the pictures are of
// printed sheets whose dark bars would swallow red alone.
void drawOutlinedCaption(QPainter& p, const QRect& box, const QString& text)
{
    constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop;
    p.setPen(QColor(255, 255, 255));
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx != 0 || dy != 0)
                p.drawText(box.translated(dx, dy), kFlags, text);
        }
    }
    p.setPen(QColor(255, 0, 0));
    p.drawText(box, kFlags, text);
}

} // namespace

NgStripView::NgStripView(QWidget* parent)
    : QWidget(parent)
{
    m_canvas = QImage(kPictureW, kPictureH, QImage::Format_RGB32);
    m_canvas.fill(Qt::black);
}

void NgStripView::resizeEvent(QResizeEvent*)
{
    ensureCanvas(height());
}

void NgStripView::ensureCanvas(int h)
{
    if (h <= m_canvas.height())
        return;
    // The old pixels are copied over, so the strip keeps its content until the next draw.
    QImage grown(kPictureW, h, QImage::Format_RGB32);
    grown.fill(Qt::black);
    QPainter(&grown).drawImage(0, 0, m_canvas);
    m_canvas = grown;
}

void NgStripView::refreshBar()
{
    // The cap keeps the product inside an int: 4,194,304 × 240 is 1,006,632,960.
    const int total = int(std::min<size_t>(m_pictures.size(), 1u << 22)) * kPictureH;
    m_bar.setPlacement(QPoint(0, 0), m_visibleHeight);
    m_bar.setContent(total, m_visibleHeight, std::max(1, total / 100), m_visibleHeight);
}

void NgStripView::setPictures(std::vector<NgPicture> pictures)
{
    m_pictures = std::move(pictures);
    m_decoded = 0;
    m_noPicturesText = false;
    m_bar.setOffset(0);
    refreshBar();
}

void NgStripView::setVisibleHeight(int height)
{
    m_visibleHeight = std::max(1, height);
    ensureCanvas(m_visibleHeight);
    refreshBar();
}

void NgStripView::clearBlack(bool noPicturesText)
{
    m_pictures.clear();
    m_noPicturesText = noPicturesText;
    m_bar.setOffset(0);
    refreshBar();
    m_canvas.fill(Qt::black);
    if (noPicturesText) {
        QPainter p(&m_canvas);
        p.setFont(font());
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, kPictureW, kPictureH), Qt::AlignCenter,
            QString::fromUtf8(texts::kNoNgPictures));
    }
    update();
}

void NgStripView::scrollBy(int notches)
{
    if (!m_bar.setOffset(m_bar.offset() - notches * m_bar.step()))
        return;
    emit scrolled();
    DrawNgStrip();
}

void NgStripView::DrawNgStrip()
{
    if (pump)
        pump();
    if (m_canvas.isNull())
        return;
    const int offset = m_bar.offset();
    const int visible = std::min(m_visibleHeight, m_canvas.height());
    QPainter p(&m_canvas);
    p.setFont(font());
    const int first = offset / kPictureH;
    for (int i = first; i < int(m_pictures.size()); ++i) {
        const int top = i * kPictureH - offset;
        if (top >= visible)
            break;
        const std::optional<QByteArray> bytes
            = readRegularFile(m_pictures[i].path, kPictureReadLimit);
        const QImage picture = bytes ? QImage::fromData(*bytes) : QImage();
        ++m_decoded;
        if (picture.isNull())
            continue; // the band stays as it was
        p.setClipRect(QRect(0, 0, kPictureW, visible));
        p.fillRect(QRect(0, top, kPictureW, kPictureH), Qt::black);
        p.drawImage(QPoint(0, top), picture, QRect(0, 0, kPictureW, kPictureH));
        // The NG kind on a line of its own: beside the moment it would run out of the strip.
        p.drawImage(QPoint(3, top + 1), captionImage(ngCaption(m_pictures[i], QLatin1Char('\n'))));
    }
    p.end();
    update();
}

const QImage& NgStripView::captionImage(const QString& text)
{
    auto it = m_captions.constFind(text);
    if (it != m_captions.constEnd())
        return *it;
    // A strip shows a few hundred pictures at most; a longer list starts the cache again.
    if (m_captions.size() >= 1024)
        m_captions.clear();
    // One pixel of room around the text for its outline.
    QImage image(kPictureW - 6, kPictureH, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font());
    drawOutlinedCaption(p, QRect(1, 1, kPictureW - 8, kPictureH - 2), text);
    p.end();
    return *m_captions.insert(text, image);
}

void NgStripView::changeEvent(QEvent* e)
{
    // The captions were drawn in the old font.
    if (e->type() == QEvent::FontChange)
        m_captions.clear();
    QWidget::changeEvent(e);
}

void NgStripView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_canvas);
}

void NgStripView::wheelEvent(QWheelEvent* e)
{
    scrollBy(e->angleDelta().y() / 120);
    e->accept();
}

} // namespace k6
