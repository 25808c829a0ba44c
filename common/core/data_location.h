#pragma once
// Where DataRoot lies: the same lookup for every program that reads or writes under it.
#include <QString>

namespace k6 {

// The base folder: the application-data folder, or <currentDir>/DATA cut to maxFallbackLength
// characters when there is none (the programs' fixed path buffers).
QString chooseDataBase(const QString& appData, const QString& currentDir, int maxFallbackLength);

// DataRoot under a base folder: base/ORVEL/TM35K6.
QString dataRootUnder(const QString& base);
// The maker folder under a base folder: base/ORVEL.
QString makerFolderUnder(const QString& base);

} // namespace k6
