#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The programs the tests start are built beside the test programs; K6_BIN_DIR can point
    // elsewhere. Found at run time, so that no object holds a path of this build.
    if (qEnvironmentVariableIsEmpty("K6_BIN_DIR"))
        qputenv("K6_BIN_DIR", QFile::encodeName(QCoreApplication::applicationDirPath()));
    // The source tree, named by the build in a file beside the programs.
    if (qEnvironmentVariableIsEmpty("K6_SOURCE_DIR")) {
        QFile named(QCoreApplication::applicationDirPath() + QStringLiteral("/k6_source_dir.txt"));
        if (named.open(QIODevice::ReadOnly))
            qputenv("K6_SOURCE_DIR", named.readAll().trimmed());
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
