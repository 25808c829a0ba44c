#pragma once
// Qt's own texts (the print dialog's buttons, context menus of edits, standard dialogs) in
// Japanese, like the rest of the programs, whatever the desktop's language.
class QCoreApplication;
class QTranslator;

namespace k6::platform {

// Installs Qt's Japanese translation into app: qtbase_ja.qm from Qt's translations folder
// (Debian: qt6-translations-l10n), else from "translations" beside the program. Returns the
// installed translator (owned by app), or null when neither folder holds it; Qt's texts then
// stay English.
QTranslator* installQtTranslation(QCoreApplication& app);

} // namespace k6::platform
