/*
 * Loads Qt's Japanese texts from the first of two folders that yields them and installs them into
 * the application.
 */
#include "common/platform/qt_translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace k6::platform {

QTranslator* installQtTranslation(QCoreApplication& app)
{
    const QString folders[] = {
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
    };
    for (const QString& folder : folders) {
        auto* translator = new QTranslator(&app);
        if (translator->load(QStringLiteral("qtbase_ja"), folder)
            && QCoreApplication::installTranslator(translator))
            return translator;
        // A translator that did not load is dropped before the next folder is tried, so app
        // gathers no idle children.
        delete translator;
    }
    return nullptr;
}

} // namespace k6::platform
