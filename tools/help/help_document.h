#pragma once
// Where the help launcher finds the operator's manual.
#include <QString>

namespace k6 {

inline constexpr char kHelpDocumentName[] = "help.pdf";

// The manual to open: "help.pdf" in the current directory, where the shell looks for it;
// when that has none (a start from a shortcut or a terminal elsewhere), the one beside the
// program. Empty when neither exists.
QString findHelpDocument(const QString& currentDir, const QString& programDir);

} // namespace k6
