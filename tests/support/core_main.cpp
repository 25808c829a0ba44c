#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
#ifdef K6_BIN_DIR_DEFAULT
    if (qEnvironmentVariableIsEmpty("K6_BIN_DIR"))
        qputenv("K6_BIN_DIR", K6_BIN_DIR_DEFAULT);
#endif
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
