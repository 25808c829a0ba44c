#include "docs/manual/manual_writer.h"

#include "common/core/safe_file.h"

#include <QBuffer>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

namespace k6::manual {

namespace {
// The width a page picture takes in the text, in the document's pixels (A4 at 96 dpi less
// the margins is about 680).
constexpr int kShotDisplayWidth = 640;
} // namespace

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
    for (const PageShot& shot : shots) {
        const QImage scaled = shot.image.scaledToWidth(
            std::min(kShotDisplayWidth, shot.image.width()), Qt::SmoothTransformation);
        doc->addResource(
            QTextDocument::ImageResource, QUrl(QStringLiteral("shot:") + shot.name), scaled);
    }
    doc->setHtml(html);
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
            QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter));
        document.print(&writer);
    }
    if (!bytes.startsWith("%PDF"))
        return false;
    return writeFileAtomically(pdfPath, bytes);
}

} // namespace k6::manual
