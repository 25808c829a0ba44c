#pragma once
// The two options of K6_cmd_proc for tests and the headless demo: --pdf FILE prints into that
// PDF file instead of showing the print dialog, --dpi N sets its resolution (default 600).
// Without them the program takes no arguments, as the server starts it.
#include "export/print_job.h"

#include <QStringList>

#include <optional>

namespace k6 {

inline constexpr int kMinPdfDpi = 72;
inline constexpr int kMaxPdfDpi = 2400;

// args as QCoreApplication::arguments() gives them (the program first). nullopt, with the
// reason in error, for an unknown option or a bad value.
std::optional<PrintTarget> parsePrintOptions(const QStringList& args, QString* error);

} // namespace k6
