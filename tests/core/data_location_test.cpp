// Where DataRoot lies, the same for every program.
#include "common/core/data_location.h"

#include <gtest/gtest.h>

using namespace k6;

namespace {

TEST(DataLocation, BaseFolderAndDataRoot)
{
    EXPECT_EQ(
        chooseDataBase(QStringLiteral("/home/op/.local/share"), QStringLiteral("/opt/k6"), 511),
        QStringLiteral("/home/op/.local/share"));
    // Without an application-data folder: DATA in the current directory.
    EXPECT_EQ(
        chooseDataBase(QString(), QStringLiteral("/opt/k6"), 511), QStringLiteral("/opt/k6/DATA"));
    // Cut to the program's limit (511 characters for Spaceguard, 255 for K6_Server).
    const QString deep = QStringLiteral("/") + QString(600, QLatin1Char('d'));
    EXPECT_EQ(chooseDataBase(QString(), deep, 511).size(), 511);
    EXPECT_EQ(chooseDataBase(QString(), deep, 255), deep.left(255));

    EXPECT_EQ(dataRootUnder(QStringLiteral("/home/op/.local/share")),
        QStringLiteral("/home/op/.local/share/ORVEL/TM35K6"));
    EXPECT_EQ(
        makerFolderUnder(QStringLiteral("/opt/k6/DATA")), QStringLiteral("/opt/k6/DATA/ORVEL"));
}

} // namespace
