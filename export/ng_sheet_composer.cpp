/*
 * Paints captions and pictures into one image in memory and writes it out as a JPEG when the next
 * row no longer fits. The cursor (m_x, m_y) carries the position from call to call, so the order
 * matters: beginStation, then noPictures or the addPicture calls, then endStation, and after the
 * last station finish, without which the last sheet stays unwritten.
 */
#include "export/ng_sheet_composer.h"

#include "common/controls/ui_font.h"
#include "common/core/ng_kind.h"
#include "common/core/safe_file.h"
#include "export/texts.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>

namespace k6::cmdproc {

namespace {

// The steps are the picture size plus gaps: 320 + 20 across, and 20 of caption + 240 + 20 down.
constexpr int kColumnStep = 340;
constexpr int kRowStep = 280;
constexpr int kTop = 20;
constexpr int kFirstColumn = 40;
constexpr int kSecondColumn = 380;
// A row needs 20 pixels of caption and 240 of picture above the bottom margin.
constexpr int kRowBottomLimit = 1400;
constexpr int kRowNeed = 260;
constexpr int kCaptionHeight = 20;
constexpr int kSheetJpegQuality = 95;

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

QByteArray encodeSheet(const QImage& sheet)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!sheet.save(&buffer, "JPG", kSheetJpegQuality))
        return {};
    return bytes;
}

NgSheetComposer::NgSheetComposer(QString folder)
    : m_folder(std::move(folder))
    , m_sheet(kWidth, kHeight, QImage::Format_RGB32)
    , m_font(makeUiFont(QString::fromUtf8(kFontUiGothic), 16, 700))
{
    // A new QImage has undefined pixels, so it must be filled before the first drawing.
    clearSheet();
}

QString NgSheetComposer::captionForKind(int kind)
{
    return ngKindName(kind);
}

void NgSheetComposer::clearSheet()
{
    m_sheet.fill(Qt::white);
    m_itemsOnSheet = 0;
}

void NgSheetComposer::drawText(int x, int y, const QString& s)
{
    QPainter p(&m_sheet);
    p.setFont(m_font);
    p.setPen(Qt::black);
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(Qt::white);
    p.drawText(QRect(x, y, kWidth - x, kCaptionHeight), Qt::AlignLeft | Qt::AlignTop, s);
    ++m_itemsOnSheet;
}

void NgSheetComposer::drawPicture(int x, int y, const QImage& picture)
{
    QPainter p(&m_sheet);
    // Drawn at its own size; a larger picture is cut to its field.
    p.drawImage(QPoint(x, y), picture,
        QRect(0, 0, qMin(picture.width(), kPictureWidth), qMin(picture.height(), kPictureHeight)));
    ++m_itemsOnSheet;
}

void NgSheetComposer::drawStationLabel()
{
    // Level with the picture's top, not its caption. It is drawn before the row's pictures, so a
    // label running past x = 40 is covered by a picture there.
    drawText(0, m_y + kCaptionHeight, QString::asprintf(texts::kStationLabel, m_station));
}

void NgSheetComposer::saveSheet(bool last)
{
    // The last sheet gets the plain name only if none was saved before it; after one overflow
    // m_sheetNumber is 2 and the numbered form is used.
    const QString name = (last && m_sheetNumber == 1)
        ? text(texts::kSheetName)
        : QString::asprintf(texts::kNumberedSheetName, m_sheetNumber);
    const QString path = QDir(m_folder).filePath(name);
    const QByteArray bytes = encodeSheet(m_sheet);
    // A sheet that cannot be written is lost; the later ones are still written.
    if (!bytes.isEmpty() && writeFileAtomically(path, bytes))
        m_written.append(path);
    // Counts on even after a failed write, so later sheets keep their numbers.
    ++m_sheetNumber;
    clearSheet();
}

void NgSheetComposer::beginStation(int station, const QImage* registration)
{
    m_station = station;
    // The row at y = 1140 still fits, as 1140 + 260 = 1400; the next, at 1420, starts a new sheet.
    if (m_y + kRowNeed > kRowBottomLimit) {
        saveSheet(false);
        m_y = kTop;
    }
    drawStationLabel();
    if (registration) {
        drawText(kFirstColumn, m_y, text(texts::kRegistrationLabel));
        drawPicture(kFirstColumn, m_y + kCaptionHeight, *registration);
    } else {
        drawText(kFirstColumn, m_y, text(texts::kRegistrationUnknown));
    }
    m_x = kSecondColumn;
}

void NgSheetComposer::noPictures()
{
    drawText(m_x, m_y, text(texts::kNoNg));
}

void NgSheetComposer::addPicture(const QImage& picture, int time, int kind)
{
    if (m_y + kRowNeed > kRowBottomLimit) {
        saveSheet(false);
        m_x = kFirstColumn;
        m_y = kTop;
    }
    // Every row of a station carries its label, also the first row on a fresh sheet.
    if (m_x == kFirstColumn)
        drawStationLabel();
    // The time is split by decimal places: 93015 gives 9, 30 and 15.
    drawText(m_x, m_y,
        QString::asprintf(texts::kPictureCaption, time / 10000, time / 100 % 100, time % 100,
            qUtf8Printable(captionForKind(kind))));
    drawPicture(m_x, m_y + kCaptionHeight, picture);
    m_x += kColumnStep;
    // From 380 the cursor goes to 720 and then 1060, which wraps. A station's first row thus holds
    // two NG pictures beside the registration, later rows three.
    if (m_x >= kWidth) {
        m_y += kRowStep;
        m_x = kFirstColumn;
    }
}

void NgSheetComposer::endStation()
{
    // In the first column the last picture has just filled its row and m_y has already moved on;
    // another step would leave an empty row.
    if (m_x != kFirstColumn)
        m_y += kRowStep;
    m_x = kFirstColumn;
}

void NgSheetComposer::finish()
{
    if (m_itemsOnSheet > 0)
        saveSheet(true);
}

} // namespace k6::cmdproc
