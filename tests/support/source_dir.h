#pragma once
// The source tree, for tests that run its scripts or read its stored inputs. Taken at run time
// (the test mains set it from a file the build writes beside the programs) so that no test
// object holds a path of this clone and the compiler cache serves every clone.
#include <QString>

namespace k6::test {

inline QString sourceDir()
{
    return qEnvironmentVariable("K6_SOURCE_DIR");
}

inline QString sourcePath(const QString& relative)
{
    return sourceDir() + QLatin1Char('/') + relative;
}

} // namespace k6::test
