#include "test_environment.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Widget tests draw off screen, also when the test list is read at build time.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    k6::test::setProgramAndSourcePaths();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
