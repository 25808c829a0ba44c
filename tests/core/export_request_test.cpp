// The request and list files that K6_Server hands to K6_cmd_proc, byte for byte.
#include "common/core/export_request.h"

#include "common/core/picture_stamp.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace k6 {
namespace {

// The bytes are the UTF-8 mark, the header with the kind digit 2, then six fields, each ended by
// 0x03: start date, start time, end date, end time, number and text. The text is empty here, which
// is why two 0x03 bytes stand together at the end. The literal is broken after each \x03 because a
// hex escape takes all the hex digits that follow it; joined to "2014", it would no longer be the
// single byte 3.
const QByteArray kExample = QByteArray("\xEF\xBB\xBF"
                                       "CMD2\x03"
                                       "20140101\x03"
                                       "000000\x03"
                                       "20140101\x03"
                                       "235959\x03"
                                       "-1\x03\x03");

// Holds the same values as kExample, field for field, so the two must be changed together. The
// start time is the number 0 here but "000000" in the file, because times are written with six
// digits. The text stays at its default. Other tests take this request and change single fields.
ExportRequest exampleRequest()
{
    ExportRequest r;
    r.kind = RequestKind::RecordExport;
    r.startDate = 20140101;
    r.startTime = 0;
    r.endDate = 20140101;
    r.endTime = 235959;
    r.number = -1;
    return r;
}

// Uses EXPECT and not ASSERT, so one run reports every field that differs. A failure is reported
// at a line in here, not at the caller's, so in a loop it doesn't tell which round went wrong.
void expectSame(const ExportRequest& a, const ExportRequest& b)
{
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.startDate, b.startDate);
    EXPECT_EQ(a.startTime, b.startTime);
    EXPECT_EQ(a.endDate, b.endDate);
    EXPECT_EQ(a.endTime, b.endTime);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.text, b.text);
}

TEST(ExportRequestFile, ExampleIsByteExactBothWays)
{
    EXPECT_EQ(encodeExportRequest(exampleRequest()), kExample);
    // The second input is the example without its first three bytes, the UTF-8 mark. The writer
    // puts the mark there, but the reader has to give the same request without it.
    for (const QByteArray& bytes : { kExample, kExample.sliced(3) }) {
        ExportRequest r;
        ASSERT_EQ(decodeExportRequest(bytes, &r), RequestRead::Ok);
        expectSame(r, exampleRequest());
    }
}

TEST(ExportRequestFile, JapaneseTextAndEveryKindRoundTrip)
{
    // A name with a full-width space, a path whose underscores and slashes must come through
    // untouched, and a null string. Qt compares a null string equal to an empty one, so the last
    // case holds whichever of the two the reader gives back.
    const QString texts[] = {
        QStringLiteral("株式会社　山田印刷"),
        QStringLiteral("/home/ユーザー/.local/share/ORVEL/TM35K6/Task/2014/03/"
                       "20140301_120000_顧客_A-1.txt"),
        QString(),
    };
    // 1 to 6 are the kind digits a header may carry; CMD0 and CMD7 are refused in the header test
    // further down.
    for (int kind = 1; kind <= 6; ++kind) {
        for (const QString& text : texts) {
            ExportRequest w;
            w.kind = RequestKind(kind);
            w.startDate = 20140301;
            // As a number the time 09:05:07 loses its leading zero, so the writer has to pad it
            // back to six digits. The round trip alone would not show a missing zero, since
            // "90507" reads back as the same number.
            w.startTime = 90507;
            w.endDate = 20141231;
            w.endTime = 235959;
            w.number = kind == 2 ? 3 : 0;
            w.text = text;
            ExportRequest r;
            ASSERT_EQ(decodeExportRequest(encodeExportRequest(w), &r), RequestRead::Ok);
            expectSame(r, w);
        }
    }
    ExportRequest w = exampleRequest();
    w.startTime = 90507;
    // The 0x03 bytes on both sides belong to the check: they pin the whole field to 090507, with
    // nothing more before or after it.
    EXPECT_TRUE(encodeExportRequest(w).contains("\x03"
                                                "090507\x03"));
}

TEST(ExportRequestFile, ControlCharactersNeverSplitTheText)
{
    ExportRequest w = exampleRequest();
    // 0x03 ends a field. Written as it is, it would end the text after "A", and the reader would
    // ignore the rest as lying past the sixth field; so the writer itself has to drop it. The
    // literal is split before "B" because B is a hex digit and would join the escape.
    w.text = QStringLiteral("A\x03"
                            "B\nC");
    ExportRequest r;
    ASSERT_EQ(decodeExportRequest(encodeExportRequest(w), &r), RequestRead::Ok);
    EXPECT_EQ(r.text, QStringLiteral("ABC"));
}

TEST(ExportRequestFile, HeaderFailuresAndShortOrLongFields)
{
    struct Case {
        QByteArray bytes;
        RequestRead read;
    };
    // One character over the limit and, below, exactly at it, so the cases pin the limit from both
    // sides. The letters are ASCII, so bytes and characters count the same.
    const QByteArray longField(kMaxRequestFieldChars + 1, 'x');
    const QByteArray longestField(kMaxRequestFieldChars, 'x');
    // The header is compared with case, needs a kind digit from 1 to 6, and the UTF-8 mark alone
    // doesn't replace it. A field over the limit makes the request Unreadable whether it is the
    // first or the sixth. A header with no field after it is still Ok.
    const Case cases[] = {
        { "CMX2\x03", RequestRead::BadHeader },
        { "cmd2\x03", RequestRead::BadHeader },
        { "CMD0\x03", RequestRead::BadHeader },
        { "CMD7\x03", RequestRead::BadHeader },
        { "CMD", RequestRead::BadHeader },
        { "", RequestRead::BadHeader },
        { "\xEF\xBB\xBF", RequestRead::BadHeader },
        { "\xFF\xFE"
          "C\0M\0D\0"
          "2\0",
            RequestRead::BadHeader },
        { "CMD2\x03" + longField + "\x03", RequestRead::Unreadable },
        { "CMD2\x03"
          "1\x03"
          "2\x03"
          "3\x03"
          "4\x03"
          "5\x03"
                + longField + "\x03",
            RequestRead::Unreadable },
        { "CMD2\x03"
          "1\x03"
          "2\x03"
          "3\x03"
          "4\x03"
          "5\x03"
                + longestField + "\x03",
            RequestRead::Ok },
        { "CMD6\x03", RequestRead::Ok },
    };
    for (const Case& c : cases) {
        ExportRequest r;
        EXPECT_EQ(decodeExportRequest(c.bytes, &r), c.read) << c.bytes.toStdString();
    }

    // Fewer than six fields: what is there is read, the rest stays 0 and empty; an unended
    // field is no field.
    ExportRequest r;
    ASSERT_EQ(decodeExportRequest("CMD3\x03"
                                  "20140301\x03"
                                  "12x\x03"
                                  "2014",
                  &r),
        RequestRead::Ok);
    EXPECT_EQ(r.kind, RequestKind::NgCopy);
    EXPECT_EQ(r.startDate, 20140301);
    // A number is read up to the first character that doesn't belong to it, so "12x" gives 12 and
    // does not fail the request.
    EXPECT_EQ(r.startTime, 12);
    // "2014" has no 0x03 after it, so it doesn't count as the end date, although it would read as
    // a number.
    EXPECT_EQ(r.endDate, 0);
    EXPECT_EQ(r.number, 0);
    EXPECT_TRUE(r.text.isEmpty());

    // Whatever follows the sixth field is ignored, however long.
    ASSERT_EQ(decodeExportRequest("CMD1\x03"
                                  "1\x03"
                                  "2\x03"
                                  "3\x03"
                                  "4\x03"
                                  "+5\x03"
                                  "t\x03"
                      + QByteArray(100000, 'y'),
                  &r),
        RequestRead::Ok);
    // A plus sign before the digits is accepted: "+5" gives 5.
    EXPECT_EQ(r.number, 5);
    EXPECT_EQ(r.text, QStringLiteral("t"));
}

TEST(HistoryListFileFormat, LinesEndWithCrLfAfterTheMark)
{
    // The empty line in the middle has to survive as an entry of its own. In the bytes it shows as
    // two CR LF pairs in a row; if it were dropped, the lines after it would move up.
    const QStringList lines
        = { QStringLiteral("001 2014.03.01 12:00:00 顧客 [A1]"), QString(), QStringLiteral("x") };
    const QByteArray bytes = encodeHistoryList(lines);
    EXPECT_EQ(bytes,
        QByteArray("\xEF\xBB\xBF") + QStringLiteral("001 2014.03.01 12:00:00 顧客 [A1]").toUtf8()
            + "\r\n\r\nx\r\n");
    // Reading takes off the mark and the CR before each LF, and the last CR LF doesn't add an
    // empty fourth line. The check after this one shows that an LF alone ends a line too.
    EXPECT_EQ(decodeHistoryList(bytes), lines);
    // A last line without LF is no line; a long line stays whole.
    EXPECT_EQ(decodeHistoryList("a\nb\r\nc"), QStringList({ "a", "b" }));
    EXPECT_EQ(decodeHistoryList(QByteArray(300, 'z') + "\n").first().size(), 300);
    EXPECT_TRUE(decodeHistoryList(QByteArray()).isEmpty());
}

// Damaged copies of real files, so that every outcome of the readers is reached and checked,
// not only the early refusals that random bytes give.
TEST(HandOverFiles, DamagedFilesAreReadWithoutHarm)
{
    // The fixed seed gives the same damage in every run, so a failure can be repeated. The lower
    // limits at the end of the test are met by this sequence; another seed, alphabet or order of
    // draws changes the counts.
    QRandomGenerator random(11);
    // Bytes that mean something to the readers: header letters, digits, the field end, the parts
    // of the UTF-8 mark, line ends and the letters of picture names. The last three bytes form one
    // UTF-8 character, so drawing one of them alone gives broken text.
    const QByteArray alphabet("CMD0123456789\x03\x02\xEF\xBB\xBF\r\n_-.jpgerrotouku\xE3\x81\x82");
    QList<QByteArray> originals;
    for (int kind = 1; kind <= 6; ++kind) {
        ExportRequest r = exampleRequest();
        r.kind = RequestKind(kind);
        r.number = 17 * kind;
        // Odd kinds get a short text of multi-byte characters, even kinds 90 letters times the
        // kind, so 180 for kind 2. Damage then meets short and long fields.
        r.text = kind % 2 ? QStringLiteral("株式会社　山田印刷") : QString(kind * 90, u'x');
        originals.append(encodeExportRequest(r));
    }
    const QByteArray ng("error_05_3_2014_0301_123456_007.jpg");
    const QByteArray registration("touroku_05_-8_2014_0301_123456.jpg");
    int ok = 0, unreadable = 0, badHeader = 0, stamps = 0;
    for (int i = 0; i < 3000; ++i) {
        // Every third round damages a picture name: round 2 takes the registration name, round 5
        // the error name. The other rounds start from a request file.
        QByteArray bytes = i % 3 == 2 ? (i % 2 ? ng : registration) : originals[i % 6];
        // The upper bound is excluded, so each copy is damaged one to three times.
        for (int m = int(random.bounded(1, 4)); m > 0; --m) {
            const int at = int(random.bounded(bytes.size()));
            // One draw in four takes any byte value; the others come from the alphabet, which
            // keeps many copies close enough to a real file to get past the header check.
            const char c = random.bounded(4) == 0 ? char(random.bounded(256))
                                                  : alphabet[int(random.bounded(alphabet.size()))];
            switch (random.bounded(4)) {
            case 0:
                bytes[at] = c;
                break;
            case 1:
                // Inserts 1 to 599 equal bytes; such runs are what can push a field over its
                // length limit.
                bytes.insert(at, QByteArray(int(random.bounded(1, 600)), c));
                break;
            case 2:
                bytes.remove(at, int(random.bounded(1, 8)));
                break;
            default:
                bytes.truncate(at);
                break;
            }
            // Removing or cutting at position 0 can leave nothing, and the next round would then
            // have no valid position to draw or to write to.
            if (bytes.isEmpty())
                break;
        }
        ExportRequest r;
        switch (decodeExportRequest(bytes, &r)) {
        case RequestRead::Ok:
            ++ok;
            // These two kinds are taken as the lowest and highest the reader may return. A kind
            // added outside them needs this range changed.
            EXPECT_GE(int(r.kind), int(RequestKind::NgSheets));
            EXPECT_LE(int(r.kind), int(RequestKind::Nothing));
            EXPECT_LE(r.text.size(), kMaxRequestFieldChars);
            EXPECT_FALSE(r.text.contains(QChar(3)));
            break;
        case RequestRead::Unreadable:
            ++unreadable;
            break;
        case RequestRead::BadHeader:
            ++badHeader;
            // After a bad header the kind is None, so code that looks only at the kind finds no
            // request to carry out.
            EXPECT_EQ(r.kind, RequestKind::None);
            break;
        }
        for (const QString& line : decodeHistoryList(bytes))
            EXPECT_FALSE(line.contains(u'\n'));
        // Latin-1 turns each byte into exactly one character, so damaged bytes reach the name
        // reader instead of being lost in decoding. The first 80 bytes hold either undamaged name
        // whole.
        const auto stamp = splitPictureName(QString::fromLatin1(bytes.left(80)));
        if (stamp) {
            ++stamps;
            EXPECT_GE(stamp->station, 0);
            EXPECT_LE(stamp->station, 99);
            // The prefix alone decides between the two sorts of picture, however the rest was
            // damaged.
            EXPECT_EQ(stamp->registration, bytes.startsWith("touroku_"));
        }
    }
    // Each reader got past its first checks often.
    EXPECT_GT(ok, 300);
    EXPECT_GT(unreadable, 100);
    EXPECT_GT(badHeader, 100);
    EXPECT_GT(stamps, 50);
}

TEST(PictureStamps, EachNameSplitOnItsOwn)
{
    const auto ng = splitPictureName(u"error_05_3_2014_0301_123456_007.jpg");
    ASSERT_TRUE(ng);
    EXPECT_EQ(ng->resultCode, 3);
    // The date and time parts are joined as decimal digits: 2014, 0301 and 123456 become
    // 20140301123456. Such numbers sort in order of time, and they are too large for 32 bits.
    EXPECT_EQ(ng->moment(), 20140301123456);
    EXPECT_EQ(ng->millisecond, 7);
    EXPECT_FALSE(ng->registration);
    // The registration picture after it takes nothing from it: sequence number 0.
    const auto reg = splitPictureName(u"touroku_12_-8_2016_0725_090500.jpg");
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->station, 12);
    EXPECT_EQ(reg->resultCode, -8);
    EXPECT_EQ(reg->moment(), 20160725090500);
    EXPECT_EQ(reg->millisecond, 0);
    EXPECT_TRUE(reg->registration);
    // Building the name again from the numbers has to restore the zeros they lost: month 07 and
    // time 090500 are padded back to their full width.
    EXPECT_EQ(
        registrationPictureFileName(*reg), QStringLiteral("touroku_12_-8_2016_0725_090500.jpg"));
    // In order: no picture name at all, a registration name without its time, one with a sequence
    // number it must not have, an error name without the number it must have, a station of three
    // digits, and another extension.
    for (const char16_t* other : { u"notes.jpg", u"touroku_12_-8_2016_0725.jpg",
             u"touroku_12_-8_2016_0725_090500_001.jpg", u"error_05_3_2014_0301_123456.jpg",
             u"touroku_123_-8_2016_0725_090500.jpg", u"error_05_3_2014_0301_123456_007.png" })
        EXPECT_FALSE(splitPictureName(other)) << QString::fromUtf16(other).toStdString();
}

TEST(HandOverPaths, UnderTheSettingFolderAndTheDocuments)
{
    // Only the text of the path is compared, so the folder need not exist. The file is handed from
    // one program to another, which makes its place as much a part of the agreement as its bytes.
    EXPECT_EQ(
        requestFilePath(QStringLiteral("/d")), QStringLiteral("/d/ORVEL/TM35K6/Setting/cmd.txt"));
    EXPECT_EQ(historyListFilePath(QStringLiteral("/d")),
        QStringLiteral("/d/ORVEL/TM35K6/Setting/cmd_rireki_list.txt"));
    EXPECT_EQ(workRecordFolderIn(QStringLiteral("/h/Documents")),
        QStringLiteral("/h/Documents/作業記録"));
}

} // namespace
} // namespace k6
