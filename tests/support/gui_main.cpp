#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
#ifdef K6_BIN_DIR_DEFAULT
    if (qEnvironmentVariableIsEmpty("K6_BIN_DIR"))
        qputenv("K6_BIN_DIR", K6_BIN_DIR_DEFAULT);
#endif
    // Widget tests draw off screen, also when the test list is read at build time.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
