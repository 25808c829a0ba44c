// The operator's manual: built next to the programs, with its chapters, and with pictures
// that are the pages of the current main window.
#include "docs/manual/manual_writer.h"
#include "docs/manual/page_shots.h"
#include "support/file_helpers.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextList>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using k6::test::t;

// The build folder's docs/: the manual's source as the build read it, and the pictures it took.
QString builtDocs(const QString& path)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../docs/") + path;
}

QString manualSource()
{
    QFile f(builtDocs(QStringLiteral("manual/help.html")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The pages are grabbed once for all tests here: building the window takes a moment.
const std::vector<k6::manual::PageShot>& currentPages()
{
    static QTemporaryDir data;
    static const std::vector<k6::manual::PageShot> shots = k6::manual::grabPages(data.path());
    return shots;
}

TEST(Manual, HasTheChaptersAnOperatorNeeds)
{
    const QString html = manualSource();
    ASSERT_FALSE(html.isEmpty());
    auto doc = k6::manual::buildManual(html, {});
    const QString text = doc->toPlainText();
    const char* needed[] = {
        "システムの概要",
        "起動と終了",
        "操作画面と駒の表示",
        "タイルの色",
        "設定画面と７つのパラメータ",
        "判定レベル",
        "停止回数",
        "サーチ枠サイズ",
        "許容回転角",
        "汚れ判定サイズ",
        "補助登録枠",
        "トリガー位置",
        "作業登録",
        "検査の実行",
        "停止アラーム",
        "履歴画面",
        "詳細とNG画像",
        "作業記録をコピー",
        "印刷",
        "削除",
        "Spaceguard",
        "駒が応答しないとき",
        "選択を外す",
        "元に戻せません",
        "判定レベル未満",
        "作業記録.csv",
        "%APPDATA%",
        "~/.local/share/ORVEL/TM35K6",
    };
    for (const char* n : needed)
        EXPECT_TRUE(text.contains(t(n))) << n;
}

TEST(Manual, EveryPictureIsAPageOfTheWindow)
{
    const auto& shots = currentPages();
    ASSERT_EQ(shots.size(), 5u);
    auto doc = k6::manual::buildManual(manualSource(), shots);
    QStringList pictures;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat())
                continue;
            const QString name = f.toImageFormat().name();
            pictures << name;
            const QVariant image = doc->resource(QTextDocument::ImageResource, QUrl(name));
            EXPECT_TRUE(image.isValid() && !image.value<QImage>().isNull()) << name.toStdString();
        }
    }
    pictures.sort();
    EXPECT_EQ(pictures,
        QStringList({ "shot:details", "shot:details-detail", "shot:history", "shot:history-detail",
            "shot:operation", "shot:settings", "shot:work" }));
}

// Each picture shows the whole window across the text's width, never cut at the margin; the
// pictures show what the text speaks of: tiles with pictures, runs with their NG pictures.
TEST(Manual, PicturesShowTheWholeWindowAndWhatTheTextSays)
{
    const auto& shots = currentPages();
    auto doc = k6::manual::buildManual(manualSource(), shots);
    const qreal textWidth = k6::manual::manualPageSize().width();
    for (const auto& shot : shots) {
        const QImage shown
            = doc->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("shot:") + shot.name))
                  .value<QImage>();
        ASSERT_FALSE(shown.isNull()) << shot.name.toStdString();
        EXPECT_LE(shown.width(), textWidth) << shot.name.toStdString();
        // The whole window, scaled as one: the same shape as the grab.
        EXPECT_NEAR(double(shown.height()) / shown.width(),
            double(shot.image.height()) / shot.image.width(), 0.01)
            << shot.name.toStdString();
    }
    // The tiles of the connected stations are not black, the history's strip neither.
    auto share = [](const QImage& image, const QRect& r) {
        int light = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                light += qGray(image.pixel(x, y)) > 128;
        return double(light) / (r.width() * r.height());
    };
    for (const auto& shot : shots) {
        if (shot.name == QStringLiteral("operation"))
            EXPECT_GT(share(shot.image, QRect(240, 60, 120, 90)), 0.3) << "tile 01 is black";
        if (shot.name == QStringLiteral("history") || shot.name == QStringLiteral("details")) {
            const QRect strip(k6::manual::kShotWidth - 300, 80, 200, 200);
            EXPECT_GT(share(shot.image, strip), 0.3) << shot.name.toStdString();
        }
    }
}

// The history list and the NG pictures' captions, which the whole window shows at half its
// size, are shown again from the window's own pixels at a size that reads on a screen of 110
// dpi: the list at least 0.8 of the window's size, the pictures at the window's size.
TEST(Manual, TheHistoryListAndTheCaptionsAreShownLegibly)
{
    const auto& shots = currentPages();
    auto doc = k6::manual::buildManual(manualSource(), shots);
    int enlarged = 0;
    for (const auto& shot : shots) {
        if (shot.detail.isEmpty())
            continue;
        ++enlarged;
        const QImage shown
            = doc->resource(QTextDocument::ImageResource,
                     QUrl(QStringLiteral("shot:") + shot.name + QStringLiteral("-detail")))
                  .value<QImage>();
        ASSERT_FALSE(shown.isNull()) << shot.name.toStdString();
        const QImage whole
            = doc->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("shot:") + shot.name))
                  .value<QImage>();
        const double scale = double(shown.width()) / shot.detail.width();
        EXPECT_GE(scale, shot.name == QStringLiteral("details") ? 1.0 : 0.8)
            << shot.name.toStdString();
        EXPECT_GT(scale, 1.5 * double(whole.width()) / shot.image.width())
            << shot.name.toStdString();
        if (scale == 1.0) // the window's own pixels
            EXPECT_TRUE(shown.convertToFormat(QImage::Format_RGB32)
                == shot.image.copy(shot.detail).convertToFormat(QImage::Format_RGB32));
    }
    EXPECT_EQ(enlarged, 2);
    // The NG pictures' part holds their red captions.
    for (const auto& shot : shots) {
        if (shot.name != QStringLiteral("details"))
            continue;
        const QImage part = shot.image.copy(shot.detail);
        int red = 0;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x) {
                const QRgb c = part.pixel(x, y);
                red += qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
            }
        EXPECT_GT(red, 200);
    }
}

// What the manual says of the screen is what the screen does: a station whose unit stopped
// keeps its picture and its green number until it is found silent, and the disk line stands at
// the bottom centre.
TEST(Manual, SaysWhatTheScreenShows)
{
    auto doc = k6::manual::buildManual(manualSource(), {});
    const QString text = doc->toPlainText();
    EXPECT_FALSE(text.contains(t("左下にはハードディスク")))
        << "the disk line is not at the bottom left";
    EXPECT_TRUE(text.contains(t("画面の下の中央にはハードディスクの残量")));
    EXPECT_FALSE(text.contains(t("接続していない、または応答がない")));
    EXPECT_TRUE(text.contains(t("タイルには最後の画像が残ります")));
    EXPECT_TRUE(text.contains(t("センサーが接続を切ったときは緑のまま")));
}

// No heading stands alone at the foot of a page: what it heads begins on the same page.
TEST(Manual, NoHeadingEndsAPage)
{
    auto doc = k6::manual::buildManual(manualSource(), currentPages());
    const qreal pageHeight = doc->pageSize().height();
    ASSERT_GT(pageHeight, 0);
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    layout->documentSize();
    int headings = 0;
    for (QTextBlock b = doc->begin(); b.isValid() && b.next().isValid(); b = b.next()) {
        if (b.blockFormat().headingLevel() == 0)
            continue;
        ++headings;
        const int page = k6::manual::pageOf(k6::manual::manualFirstLineTop(*layout, b), pageHeight);
        const int next
            = k6::manual::pageOf(k6::manual::manualFirstLineTop(*layout, b.next()), pageHeight);
        EXPECT_EQ(next, page) << b.text().toStdString();
    }
    EXPECT_GT(headings, 20);
    // Laid out to its end: the last chapter is on the last page.
    EXPECT_EQ(
        k6::manual::pageOf(k6::manual::manualFirstLineTop(*layout, doc->lastBlock()), pageHeight)
            + 1,
        doc->pageCount());
}

TEST(Manual, BuiltBesideTheProgramsFromTheCurrentWindow)
{
    const QString bin = qEnvironmentVariable("K6_BIN_DIR");
    const QByteArray pdf = k6::test::readAll(bin + QStringLiteral("/help.pdf"));
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    const QString latin = QString::fromLatin1(pdf);
    EXPECT_GE(latin.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![A-Za-z])"))), 8);
    EXPECT_EQ(latin.count(QRegularExpression(QStringLiteral("/Subtype\\s*/Image"))), 7);
    // The text is set in an embedded font. Without a font that has the characters, Qt draws
    // each one as a box and the PDF holds no font at all.
    EXPECT_TRUE(pdf.contains("/FontFile2")) << "help.pdf embeds no font";

    // The pictures the build put into the manual are what the window shows now.
    for (const auto& shot : currentPages()) {
        const QImage built(
            builtDocs(QStringLiteral("shots/")) + shot.name + QStringLiteral(".png"));
        ASSERT_FALSE(built.isNull()) << shot.name.toStdString();
        EXPECT_EQ(built.size(), QSize(k6::manual::kShotWidth, k6::manual::kShotHeight));
        EXPECT_TRUE(built.convertToFormat(QImage::Format_RGB32)
            == shot.image.convertToFormat(QImage::Format_RGB32))
            << shot.name.toStdString() << ": rebuild the manual";
    }
}

// What pdftotext reads from one page of a PDF in the order it was drawn, or a null string
// when it cannot run.
QString pdfPageText(const QString& pdf, int page)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
        { QStringLiteral("-raw"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
            QString::number(page), pdf, QStringLiteral("-") });
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString withoutSpace(QString s)
{
    s.remove(
        QRegularExpression(QStringLiteral("\\s"), QRegularExpression::UseUnicodePropertiesOption));
    return s;
}

// help.pdf gives back its text exactly, in order: each character once, none lost (the digits
// after Latin letters: K6, TM35K6), none read as another that shares its glyph (日 月 一 行 示
// 入 as Kangxi radicals, ・ as ‧, the ideographic space as an em space). Only white space and
// the breaking of lines are the reader's own.
TEST(Manual, ItsPdfGivesBackItsTextExactly)
{
    const QString pdf = qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/help.pdf");
    auto doc = k6::manual::buildManual(manualSource(), currentPages());
    doc->documentLayout()->documentSize();
    QString expected;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        // Numbers of numbered lists are text; bullets are drawn shapes.
        QTextList* list = b.textList();
        if (list && list->format().style() <= QTextListFormat::ListDecimal)
            expected += list->itemText(b);
        expected += b.text();
    }
    expected.remove(QChar::ObjectReplacementCharacter); // the pictures
    QString read;
    const int pages = doc->pageCount();
    for (int page = 1; page <= pages; ++page) {
        QString text = pdfPageText(pdf, page);
        ASSERT_FALSE(text.isNull()) << "pdftotext";
        // The page number stands last on its page.
        text = text.trimmed();
        ASSERT_TRUE(text.endsWith(QString::number(page))) << page;
        text.chop(QString::number(page).size());
        read += text;
    }
    EXPECT_TRUE(pdfPageText(pdf, pages + 1).isNull() || pdfPageText(pdf, pages + 1).isEmpty());
    const QString want = withoutSpace(expected), got = withoutSpace(read);
    for (const char* word : { "表示", "日", "K6_Server", "TM35K6", "10章" })
        EXPECT_TRUE(got.contains(t(word))) << word;
    if (want != got) {
        qsizetype at = 0;
        while (at < want.size() && at < got.size() && want[at] == got[at])
            ++at;
        ADD_FAILURE() << "first difference at " << at << " (U+" << std::hex
                      << int(at < want.size() ? want[at].unicode() : 0) << std::dec
                      << "):\n  wanted " << want.mid(at, 40).toStdString() << "\n  read   "
                      << got.mid(at, 40).toStdString();
    }
}

} // namespace
