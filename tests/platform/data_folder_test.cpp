// The application-data folder is made when a fresh account has none yet.
#include "common/platform/platform.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Points XDG_DATA_HOME at a nested path that does not exist, asks for the folder and checks that
// it was made without the tested group and other rights.
TEST(ApplicationDataFolder, MissingFolderIsMadeForTheOwnerOnly)
{
    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("fresh/.local/share"));
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    const QString folder = k6::platform::applicationDataFolder();
    // Null means unset, so the variable is removed again, not left empty.
    if (old.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", old);

    EXPECT_EQ(folder, data);
    const QFileInfo info(data);
    ASSERT_TRUE(info.isDir());
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
        QFile::Permissions());
}

} // namespace
