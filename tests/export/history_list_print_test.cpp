// The printed history list: title once, lines page by page, what the list file's lines are.
#include "common/core/export_request.h"
#include "export/history_list_print.h"
#include "export/page_header_canvas.h"
#include "export/print_job.h"
#include "recording_canvas.h"
#include "support/file_helpers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using k6::test::RecordingCanvas;
using k6::test::t;

const k6::ListMetrics k600 = k6::listMetrics(600, 600);
constexpr int kWidth600 = 4960;

// A carriage return goes away when it stands right before the line feed and stays anywhere else;
// empty lines and blanks around the text are kept. The byte order mark may be there or not and is
// never part of the first line.
TEST(ListFileLines, LfEndsALineAndALastLineWithoutLfIsNoLine)
{
    // The mark stands in a literal of its own because a hex escape runs on over following hex
    // digits: written together, \xBFa would be read as one escape.
    struct Case {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        { {}, {} },
        { "\xEF\xBB\xBF", {} },
        { "\xEF\xBB\xBF"
          "a\r\nb\r\n",
            { "a", "b" } },
        { "a\nb", { "a" } }, // without the mark, and the unfinished last line
        { "\r\n\n x \r\n", { "", "", " x " } },
        { "a\rb\n", { "a\rb" } },
        { "\xEF\xBB\xBF"
          "\xE6\xA4\x9C\xE6\x9F\xBB\n",
            { t("検査") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(k6::decodeHistoryList(c.bytes), c.lines) << c.bytes.toHex().toStdString();
    // Long lines are kept whole.
    const QByteArray longLine(600, 'x');
    // value(0) gives an empty string for an empty list, so a failure shows as a wrong size and not
    // as an access out of range.
    EXPECT_EQ(k6::decodeHistoryList(longLine + "\n").value(0).size(), 600);
}

// Follows 200 lines over six pages and works out the page and height of each from its index, so a
// shift anywhere shows at the line where it begins.
TEST(HistoryListPrint, TwoHundredLinesGoOnOverPagesWithoutRepeatingTheTitle)
{
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    RecordingCanvas c;
    k6::printHistoryList(c, k600, kWidth600, lines);
    EXPECT_EQ(c.fontHeight, 100);
    const auto texts = c.texts();
    ASSERT_EQ(texts.size(), 201u);
    EXPECT_EQ(texts[0].text, t("検査履歴"));
    EXPECT_EQ(texts[0].x, 236);
    EXPECT_EQ(texts[0].y, 236);
    // With T = 236 and U = 112 the integer division gives 448 / 3 = 149, hence 385.
    EXPECT_EQ(texts[1].y, 385); // T + 4U/3
    EXPECT_EQ(texts[2].y, 385 + 168);
    // Page 1 holds the lines down to B = 6471: 385 + 36 x 168 = 6433; each further page
    // starts at the top margin and holds 38.
    for (size_t i = 1; i < texts.size(); ++i) {
        const int line = int(i) - 1;
        const int page = line < 37 ? 0 : 1 + (line - 37) / 38;
        const int row = line < 37 ? line : (line - 37) % 38;
        EXPECT_EQ(texts[i].text, QStringLiteral("line %1").arg(line));
        EXPECT_EQ(texts[i].page, page) << line;
        EXPECT_EQ(texts[i].y, (page == 0 ? 385 : 236) + row * 168) << line;
        EXPECT_EQ(texts[i].x, 236);
        EXPECT_LE(texts[i].y, k600.B);
    }
    // Pages count from 0. The last line, 199, gives 1 + 162 / 38 = 5.
    EXPECT_EQ(c.page, 5);
    int titles = 0;
    for (const auto& i : texts)
        titles += i.text == t("検査履歴");
    EXPECT_EQ(titles, 1);
}

TEST(HistoryListPrint, EmptyListPrintsTheTitleAloneAndEmptyLinesTakeNoRoom)
{
    RecordingCanvas empty;
    k6::printHistoryList(empty, k600, kWidth600, {});
    // The items are counted here, not just the texts, so nothing else may be drawn with the title.
    ASSERT_EQ(empty.items.size(), 1u);
    EXPECT_EQ(empty.items[0].text, t("検査履歴"));
    EXPECT_EQ(empty.page, 0);

    RecordingCanvas c;
    k6::printHistoryList(c, k600, kWidth600, { "a", "", "", "b" });
    const auto texts = c.texts();
    // The title, a and b remain; b stands one line step below a, as if the two empty lines were
    // not in the list.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[2].text, QStringLiteral("b"));
    EXPECT_EQ(texts[2].y, 385 + 168);
}

TEST(HistoryListPrint, ALineWiderThanThePageIsWrappedWhole)
{
    // 100-dot characters; 4960 - 2 x 236 leaves room for 44 on a line.
    QString line;
    for (int i = 0; i < 300; ++i)
        line += QChar(u'a' + i % 26);
    line += QString::fromUtf16(u"\U0001F600"); // a pair that must stay together
    RecordingCanvas c;
    k6::printHistoryList(c, k600, kWidth600, { line, "next" });
    auto texts = c.texts();
    // With the title gone, the index of a text is also its row below the first line.
    texts.erase(texts.begin());
    ASSERT_EQ(texts.size(), 8u); // 7 pieces of at most 44 characters, then "next"
    QString joined;
    for (size_t i = 0; i + 1 < texts.size(); ++i) {
        EXPECT_EQ(texts[i].x, 236);
        EXPECT_EQ(texts[i].y, 385 + int(i) * 168);
        EXPECT_LE(texts[i].text.size() * 100, kWidth600 - 2 * 236);
        joined += texts[i].text;
    }
    // The pieces put together must give the line back exactly, so a break may neither drop a
    // character nor add a hyphen or blank.
    EXPECT_EQ(joined, line);
    // Each piece takes a full line step, so the next entry starts in row 7 and not in row 1.
    EXPECT_EQ(texts.back().y, 385 + 7 * 168);
}

// Runs the job from a list file to a real PDF. A missing list is treated like an empty one and
// still succeeds, whereas an output file that cannot be made gives false.
TEST(HistoryListJob, PrintsToPdfAndAFailingPrinterEndsQuietly)
{
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("cmd_rireki_list.txt"));
    QByteArray bytes = "\xEF\xBB\xBF";
    for (int i = 0; i < 60; ++i)
        bytes += QStringLiteral("%1 2014/03/01 09:05 オルベル印刷 A-1234 1,000 2\r\n")
                     .arg(i)
                     .toUtf8();
    ASSERT_TRUE(k6::test::writeRaw(list, bytes));
    const QString pdf = dir.filePath(QStringLiteral("list.pdf"));
    ASSERT_TRUE(k6::printHistoryListJob(list, { pdf, 300 }, nullptr));
    EXPECT_TRUE(k6::test::readAll(pdf).startsWith("%PDF"));
    // A missing list still gives the title page.
    const QString titleOnly = dir.filePath(QStringLiteral("title.pdf"));
    EXPECT_TRUE(k6::printHistoryListJob(
        dir.filePath(QStringLiteral("gone.txt")), { titleOnly, 300 }, nullptr));
    EXPECT_TRUE(QFile::exists(titleOnly));
    // The folder named no was never made, so the PDF cannot be opened for writing.
    EXPECT_FALSE(
        k6::printHistoryListJob(list, { dir.filePath(QStringLiteral("no/x.pdf")), 300 }, nullptr));
}

} // namespace

namespace {

// The page header sits in the top margin of every page and leaves the body where it was:
// the same texts at the same places, with the header's three texts added above T.
TEST(PageHeader, EveryPageCarriesItInTheMarginAndTheBodyStaysPut)
{
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    // Printed without a header, this is the reference for the position and text of each body item.
    RecordingCanvas plain;
    k6::printHistoryList(plain, k600, kWidth600, lines);

    // The header shows the page number with the total, so the total must be known before the first
    // page is drawn. The same list is therefore run through the counting canvas first.
    k6::PageCountCanvas counter;
    k6::printHistoryList(counter, k600, kWidth600, lines);
    EXPECT_EQ(counter.pages, plain.page + 1);

    RecordingCanvas c;
    const int top = 236;
    // The header canvas stands between the printer and c, so body and header both end up in c. Its
    // right edge, 4724, is the width 4960 less the margin of 236.
    k6::PageHeaderCanvas header(c,
        { QStringLiteral("検査履歴 2014.03.01～2014.03.31"), QDate(2026, 12, 15), counter.pages,
            236, 4724, top });
    k6::printHistoryList(header, k600, kWidth600, lines);

    std::vector<k6::test::DrawnItem> body, heads;
    // The body's first line on a page may stand exactly at 236, so the comparison has to be strict
    // to keep it out of the heads.
    for (const auto& i : c.items)
        (i.y < top ? heads : body).push_back(i);
    // Equal sizes are asserted because the loop uses one index for both lists.
    ASSERT_EQ(body.size(), plain.items.size());
    for (size_t i = 0; i < body.size(); ++i) {
        EXPECT_EQ(body[i].page, plain.items[i].page) << i;
        EXPECT_EQ(body[i].x, plain.items[i].x) << i;
        EXPECT_EQ(body[i].y, plain.items[i].y) << i;
        EXPECT_EQ(body[i].text, plain.items[i].text) << i;
    }
    EXPECT_EQ(c.fontHeight, plain.fontHeight); // the body's font again after each header
    // Two items a page, the title and then the text on the right, make 12 for six pages; the
    // indices 2p and 2p + 1 below depend on that order.
    ASSERT_EQ(int(heads.size()), 2 * counter.pages);
    for (int p = 0; p < counter.pages; ++p) {
        const auto& title = heads[size_t(2 * p)];
        const auto& right = heads[size_t(2 * p + 1)];
        EXPECT_EQ(title.page, p);
        EXPECT_EQ(title.text, QStringLiteral("検査履歴 2014.03.01～2014.03.31"));
        EXPECT_EQ(title.x, 236);
        EXPECT_EQ(right.text,
            QStringLiteral("印刷日 2026/12/15　　%1 / %2").arg(p + 1).arg(counter.pages));
        EXPECT_GT(right.x, title.x);
        EXPECT_GT(title.y, 0);
        // 236 x 2 / 5 is 94 in whole numbers, so the title may start no lower than 142 for those
        // 94 dots to stay inside the margin.
        EXPECT_LE(title.y + top * 2 / 5, top);
    }
}

} // namespace
