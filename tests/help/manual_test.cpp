// The operator's manual: built next to the programs, with its chapters, and with pictures
// that are the pages of the current main window.
#include "docs/manual/manual_writer.h"
#include "docs/manual/page_shots.h"
#include "support/file_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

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
    };
    for (const char* n : needed)
        EXPECT_TRUE(text.contains(t(n))) << n;
}

TEST(Manual, EveryPictureIsAPageOfTheWindow)
{
    const auto& shots = currentPages();
    ASSERT_EQ(shots.size(), 4u);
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
    EXPECT_EQ(
        pictures, QStringList({ "shot:history", "shot:operation", "shot:settings", "shot:work" }));
}

TEST(Manual, BuiltBesideTheProgramsFromTheCurrentWindow)
{
    const QString bin = qEnvironmentVariable("K6_BIN_DIR");
    const QByteArray pdf = k6::test::readAll(bin + QStringLiteral("/help.pdf"));
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    const QString latin = QString::fromLatin1(pdf);
    EXPECT_GE(latin.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![A-Za-z])"))), 8);
    EXPECT_EQ(latin.count(QRegularExpression(QStringLiteral("/Subtype\\s*/Image"))), 4);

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

} // namespace
