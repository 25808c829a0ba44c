#include "docs/manual/manual_writer.h"

#include "common/core/safe_file.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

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

} // namespace

QSizeF manualPageSize()
{
    const qreal dpi = documentDpi();
    return QSizeF((kPageWidthMm - 2 * kSideMarginMm) / 25.4 * dpi,
        (kPageHeightMm - 2 * kTopMarginMm) / 25.4 * dpi);
}

std::unique_ptr<QTextDocument> buildManual(const QString& html, const std::vector<PageShot>& shots)
{
    auto doc = std::make_unique<QTextDocument>();
    QFont font;
    // Noto Sans CJK JP on the machines that build the manual, the system's own Japanese font
    // on Windows.
    font.setFamilies({ QStringLiteral("Noto Sans CJK JP"), QStringLiteral("MS UI Gothic") });
    font.setPointSizeF(10.5);
    doc->setDefaultFont(font);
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
    }
    doc->setHtml(html);
    keepHeadingsWithTheirText(*doc);
    return doc;
}

bool writeManualPdf(QTextDocument& document, const QString& pdfPath)
{
    QByteArray bytes;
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
        QFont numberFont = document.defaultFont();
        numberFont.setPointSizeF(9);
        for (int i = 0; i < pages; ++i) {
            if (i > 0)
                writer.newPage();
            painter.save();
            painter.scale(scale, scale);
            painter.translate(0, -i * page.height());
            document.drawContents(&painter, QRectF(QPointF(0, i * page.height()), page));
            painter.restore();
            painter.setFont(numberFont);
            const qreal mm = writer.resolution() / 25.4;
            painter.drawText(
                QRectF(0, page.height() * scale + 6 * mm, page.width() * scale, 6 * mm),
                Qt::AlignHCenter | Qt::AlignTop, QString::number(i + 1));
        }
        painter.end();
    }
    if (!bytes.startsWith("%PDF"))
        return false;
    return writeFileAtomically(pdfPath, bytes);
}

} // namespace k6::manual
