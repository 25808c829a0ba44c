/*
 * Runs the linked Google Test cases under a QCoreApplication, so they have an event loop but no
 * GUI.
 */
#include "test_environment.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    k6::test::setProgramAndSourcePaths();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
