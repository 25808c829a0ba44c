// The shared operation-log reader numbers every entry with its line in the file, so that a
// copy elsewhere (the plant database) can tell each entry by file and line.
#include "common/core/operation_log_reader.h"
#include "file_helpers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace k6::test {
namespace {

TEST(OperationLogLines, EntriesCarryTheirLineNumberPastUnreadableAndTornLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("master_log_20260110_01.txt"));
    ASSERT_TRUE(writeRaw(path,
        kBom + le(u"09:00:00\t01\t検査開始\r\n") + le(u"not an entry\r\n")
            + le(u"09:00:01\t00\tB\r\n") + le(u"\r\n") + le(u"09:00:02\t03\tC\r\n")
            + le(u"09:00:03\t04\ttorn")));
    std::vector<std::pair<int, QString>> got;
    oplog::readFile({ 20260110, 1, path }, [&](OperationEntry& e) {
        EXPECT_EQ(e.date, 20260110);
        got.emplace_back(e.line, e.text);
        return true;
    });
    const std::vector<std::pair<int, QString>> want = { { 1, QStringLiteral("検査開始") },
        { 3, QStringLiteral("B") }, { 5, QStringLiteral("C") } };
    EXPECT_EQ(got, want);
}

} // namespace
} // namespace k6::test
