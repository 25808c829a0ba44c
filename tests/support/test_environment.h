#pragma once
// Where the tests find the programs and the source tree: found at run time, so that no test
// object holds a path of this build and the compiler cache serves every clone.
#include <QCoreApplication>
#include <QFile>

namespace k6::test {

inline void setProgramAndSourcePaths()
{
    // The programs the tests start are built beside the test programs; K6_BIN_DIR can point
    // elsewhere.
    const QString bin = QCoreApplication::applicationDirPath();
    if (qEnvironmentVariableIsEmpty("K6_BIN_DIR"))
        qputenv("K6_BIN_DIR", QFile::encodeName(bin));
    // The source tree, named by the build in a file beside the programs.
    if (qEnvironmentVariableIsEmpty("K6_SOURCE_DIR")) {
        QFile named(bin + QStringLiteral("/k6_source_dir.txt"));
        if (named.open(QIODevice::ReadOnly))
            qputenv("K6_SOURCE_DIR", named.readAll().trimmed());
    }
}

} // namespace k6::test
