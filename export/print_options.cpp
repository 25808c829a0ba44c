/*
 * Goes through the arguments once and fills a PrintTarget, giving up at the first one it cannot
 * use. With no arguments the default target comes back, whose empty pdfPath selects the print
 * dialog.
 */
#include "export/print_options.h"

#include <QFileInfo>

namespace k6 {

std::optional<PrintTarget> parsePrintOptions(const QStringList& args, QString* error)
{
    PrintTarget target;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option without its value, or an empty file name, falls through to the unknown-option
        // message.
        if (a == QLatin1String("--pdf") && i + 1 < args.size() && !args[i + 1].isEmpty()) {
            // Stepping i consumes the value, so the loop does not take it for an option. The path
            // is made absolute against the current folder at this moment.
            target.pdfPath = QFileInfo(args[++i]).absoluteFilePath();
        } else if (a == QLatin1String("--dpi") && i + 1 < args.size()) {
            bool ok = false;
            const int dpi = args[++i].toInt(&ok);
            if (!ok || dpi < kMinPdfDpi || dpi > kMaxPdfDpi)
                return fail(QStringLiteral("--dpi wants %1..%2, got %3")
                                .arg(kMinPdfDpi)
                                .arg(kMaxPdfDpi)
                                .arg(args[i]));
            target.dpi = dpi;
        } else {
            return fail(QStringLiteral("unknown option %1 (known: --pdf FILE, --dpi N)").arg(a));
        }
    }
    return target;
}

} // namespace k6
