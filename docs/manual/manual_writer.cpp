#include "docs/manual/manual_writer.h"

#include "common/core/safe_file.h"
#include "export/pdf_text.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>
#include <QUrl>

#include <cmath>

namespace k6::manual {

namespace {

constexpr qreal kPageWidthMm = 210, kPageHeightMm = 297;
constexpr qreal kSideMarginMm = 20, kTopMarginMm = 18;

// The units the document lays out in: the default resolution of text layout without a device.
qreal documentDpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}

// Where a block's first line stands: a line that did not fit is moved to the next page
// while its block's rectangle stays where the block began.
qreal firstLineTop(QAbstractTextDocumentLayout& layout, const QTextBlock& b)
{
    const qreal top = layout.blockBoundingRect(b).top();
    const QTextLayout* lines = b.layout();
    return lines && lines->lineCount() > 0 ? top + lines->lineAt(0).y() : top;
}

} // namespace

int pageOf(qreal y, qreal pageHeight)
{
    // A line moved to a page's top lands on the boundary less a rounding error.
    return int((y + 0.5) / pageHeight);
}

qreal manualFirstLineTop(QAbstractTextDocumentLayout& layout, const QTextBlock& b)
{
    return firstLineTop(layout, b);
}

namespace {

// Headings that would end a page start the next one instead; the layout is redone until no
// heading is left at a page's foot.
void keepHeadingsWithTheirText(QTextDocument& doc)
{
    const qreal pageHeight = doc.pageSize().height();
    if (pageHeight <= 0)
        return;
    for (int pass = 0; pass < 50; ++pass) {
        bool moved = false;
        QAbstractTextDocumentLayout* layout = doc.documentLayout();
        layout->documentSize(); // the whole layout, not only what was asked for so far
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            if (b.blockFormat().headingLevel() == 0 || !b.next().isValid())
                continue;
            const int page = pageOf(firstLineTop(*layout, b), pageHeight);
            const int nextPage = pageOf(firstLineTop(*layout, b.next()), pageHeight);
            if (nextPage > page
                && b.blockFormat().pageBreakPolicy() == QTextFormat::PageBreak_Auto) {
                QTextBlockFormat f = b.blockFormat();
                f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                QTextCursor(b).setBlockFormat(f);
                moved = true;
                break; // the pages after it move; look again from the start
            }
        }
        if (!moved)
            return;
    }
}

// Every text the document draws, with the font it is drawn in.
void noteDocumentText(const QTextDocument& doc, PdfTextRecord& record)
{
    const QFont base = doc.defaultFont();
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (QTextList* list = b.textList())
            record.note(list->itemText(b), b.charFormat().font().resolve(base));
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.isValid() && !f.charFormat().isImageFormat())
                record.note(f.text(), f.charFormat().font().resolve(base));
        }
    }
}

// The layout draws every block that reaches into a page whole and leaves the rest to the
// clip; a line moved to the next page belongs to a block that began on this one. The PDF would
// hold those hidden lines' text twice. Painting goes through this engine to the PDF's painter,
// which takes every drawing as it is but a text whose baseline lies outside the page.
class PageTextEngine : public QPaintEngine {
public:
    PageTextEngine(QPainter& target, const QRectF& pageInDevice)
        : QPaintEngine(QPaintEngine::AllFeatures)
        , m_target(target)
        , m_page(pageInDevice)
    {
    }

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override
    {
        const QPaintEngine::DirtyFlags dirty = state.state();
        if (dirty & DirtyPen)
            m_target.setPen(state.pen());
        if (dirty & DirtyBrush)
            m_target.setBrush(state.brush());
        if (dirty & DirtyBrushOrigin)
            m_target.setBrushOrigin(state.brushOrigin());
        if (dirty & DirtyFont)
            m_target.setFont(state.font());
        if (dirty & DirtyBackground)
            m_target.setBackground(state.backgroundBrush());
        if (dirty & DirtyBackgroundMode)
            m_target.setBackgroundMode(state.backgroundMode());
        if (dirty & DirtyTransform)
            m_target.setTransform(state.transform());
        if (dirty & DirtyHints)
            m_target.setRenderHints(state.renderHints());
        if (dirty & DirtyCompositionMode)
            m_target.setCompositionMode(state.compositionMode());
        if (dirty & DirtyOpacity)
            m_target.setOpacity(state.opacity());
        // The page's clip is the target's own, set in device units before painting.
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        const QPointF baseline = m_target.transform().map(p);
        if (baseline.y() >= m_page.top() && baseline.y() < m_page.bottom())
            m_target.drawTextItem(p, item);
    }
    void drawRects(const QRectF* rects, int count) override { m_target.drawRects(rects, count); }
    void drawRects(const QRect* rects, int count) override { m_target.drawRects(rects, count); }
    void drawLines(const QLineF* lines, int count) override { m_target.drawLines(lines, count); }
    void drawLines(const QLine* lines, int count) override { m_target.drawLines(lines, count); }
    void drawEllipse(const QRectF& r) override { m_target.drawEllipse(r); }
    void drawPath(const QPainterPath& path) override { m_target.drawPath(path); }
    void drawPoints(const QPointF* points, int count) override
    {
        m_target.drawPoints(points, count);
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        if (mode == PolylineMode)
            m_target.drawPolyline(points, count);
        else
            m_target.drawPolygon(
                points, count, mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
    }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
    {
        m_target.drawPixmap(r, pm, sr);
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& s) override
    {
        m_target.drawTiledPixmap(r, pm, s);
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
        Qt::ImageConversionFlags flags) override
    {
        m_target.drawImage(r, image, sr, flags);
    }

private:
    QPainter& m_target;
    QRectF m_page;
};

// A surface with the PDF's metrics whose painting goes through a PageTextEngine.
class PageTextDevice : public QPaintDevice {
public:
    PageTextDevice(QPainter& target, QPaintDevice& metrics, const QRectF& pageInDevice)
        : m_engine(target, pageInDevice)
        , m_metrics(metrics)
    {
    }
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return m_metrics.width();
        case PdmHeight:
            return m_metrics.height();
        case PdmWidthMM:
            return m_metrics.widthMM();
        case PdmHeightMM:
            return m_metrics.heightMM();
        case PdmNumColors:
            return m_metrics.colorCount();
        case PdmDepth:
            return m_metrics.depth();
        case PdmDpiX:
            return m_metrics.logicalDpiX();
        case PdmDpiY:
            return m_metrics.logicalDpiY();
        case PdmPhysicalDpiX:
            return m_metrics.physicalDpiX();
        case PdmPhysicalDpiY:
            return m_metrics.physicalDpiY();
        case PdmDevicePixelRatio:
            return int(m_metrics.devicePixelRatio());
        case PdmDevicePixelRatioScaled:
            return int(m_metrics.devicePixelRatio() * devicePixelRatioFScale());
        }
        return 0;
    }

private:
    mutable PageTextEngine m_engine;
    QPaintDevice& m_metrics;
};

} // namespace

QSizeF manualPageSize()
{
    const qreal dpi = documentDpi();
    // The layout reckons in 1/64 of a unit; a page height between two of them would leave
    // a line moved to the next page a fraction above that page's top.
    const qreal height = std::floor((kPageHeightMm - 2 * kTopMarginMm) / 25.4 * dpi * 64) / 64;
    return QSizeF((kPageWidthMm - 2 * kSideMarginMm) / 25.4 * dpi, height);
}

std::unique_ptr<QTextDocument> buildManual(const QString& html, const std::vector<PageShot>& shots)
{
    auto doc = std::make_unique<QTextDocument>();
    QFont font;
    // Noto Sans CJK JP on the machines that build the manual, the system's own Japanese font
    // on Windows.
    font.setFamilies({ QStringLiteral("Noto Sans CJK JP"), QStringLiteral("MS UI Gothic") });
    font.setPointSizeF(10.5);
    // Plain glyphs only, so that the PDF's text reads back as written.
    doc->setDefaultFont(pdfTextFont(font));
    doc->setDocumentMargin(0);
    const QSizeF page = manualPageSize();
    doc->setPageSize(page);
    // A whole window across the text's width, a little narrower than the text so that it
    // never touches the margin.
    const int shotWidth = int(page.width()) - 4;
    for (const PageShot& shot : shots) {
        const QImage scaled = shot.image.scaledToWidth(
            std::min(shotWidth, shot.image.width()), Qt::SmoothTransformation);
        doc->addResource(
            QTextDocument::ImageResource, QUrl(QStringLiteral("shot:") + shot.name), scaled);
        // The enlarged part: at the window's own size, narrowed to the text only if wider.
        const QImage detail = shot.image.copy(shot.detail);
        if (!shot.detail.isEmpty() && !detail.isNull()) {
            doc->addResource(QTextDocument::ImageResource,
                QUrl(QStringLiteral("shot:") + shot.name + QStringLiteral("-detail")),
                detail.width() > shotWidth
                    ? detail.scaledToWidth(shotWidth, Qt::SmoothTransformation)
                    : detail);
        }
    }
    doc->setHtml(html);
    keepHeadingsWithTheirText(*doc);
    return doc;
}

bool writeManualPdf(QTextDocument& document, const QString& pdfPath)
{
    QByteArray bytes;
    PdfTextRecord text;
    noteDocumentText(document, text);
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setTitle(QStringLiteral("K6 検査システム 操作説明書"));
        writer.setCreator(QStringLiteral("K6"));
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
            QMarginsF(kSideMarginMm, kTopMarginMm, kSideMarginMm, kTopMarginMm),
            QPageLayout::Millimeter));
        // Page by page as laid out, the page number in the bottom margin.
        QPainter painter(&writer);
        if (!painter.isActive())
            return false;
        const qreal scale = writer.resolution() / documentDpi();
        const QSizeF page = document.pageSize();
        document.documentLayout()->documentSize(); // lays out to the end
        const int pages = document.pageCount();
        QFont numberFont = pdfTextFont(document.defaultFont());
        numberFont.setPointSizeF(9);
        for (int i = 0; i < pages; ++i) {
            if (i > 0)
                writer.newPage();
            // The page's text area in the PDF's dots: the clip, and where a text's baseline
            // must lie to be drawn on this page.
            const QRectF area(0, 0, page.width() * scale, page.height() * scale);
            painter.save();
            painter.setClipRect(area);
            {
                PageTextDevice device(painter, writer, area);
                QPainter onPage(&device);
                onPage.scale(scale, scale);
                onPage.translate(0, -i * page.height());
                QAbstractTextDocumentLayout::PaintContext context;
                context.palette.setColor(QPalette::Text, Qt::black);
                context.clip = QRectF(QPointF(0, i * page.height()), page);
                document.documentLayout()->draw(&onPage, context);
            }
            painter.restore();
            painter.setFont(numberFont);
            const qreal mm = writer.resolution() / 25.4;
            painter.drawText(
                QRectF(0, page.height() * scale + 6 * mm, page.width() * scale, 6 * mm),
                Qt::AlignHCenter | Qt::AlignTop, QString::number(i + 1));
        }
        painter.end();
        for (int i = 0; i < pages; ++i)
            text.note(QString::number(i + 1), numberFont);
    }
    const std::optional<QByteArray> readable = restorePdfText(bytes, text);
    if (!readable)
        return false;
    return writeFileAtomically(pdfPath, *readable);
}

} // namespace k6::manual
