/*
 * Turns the program's arguments into a PrintTarget, starting from its defaults (no PDF path, 600
 * dpi) and replacing only what an option sets; the first problem found ends the work with a reason
 * and no target.
 */
#include "export/print_options.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace k6 {

std::optional<PrintTarget> parsePrintOptions(const QStringList& args, QString* error)
{
    PrintTarget target;
    // Yields nullopt, which becomes the empty result, so each check can end in one return. A null
    // error just drops the reason.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QCommandLineParser parser;
    const QCommandLineOption pdf(QStringLiteral("pdf"),
        QStringLiteral("print into this PDF file instead of showing the print dialog"),
        QStringLiteral("FILE"));
    const QCommandLineOption dpi(
        QStringLiteral("dpi"), QStringLiteral("resolution of the PDF"), QStringLiteral("N"));
    parser.addOptions({ pdf, dpi });
    const QString known = QStringLiteral(" (known: --pdf FILE, --dpi N)");
    // parse() only reports a bad option, where process() would end the program by itself.
    if (!parser.parse(args))
        return fail(parser.errorText() + known);
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unknown option %1").arg(parser.positionalArguments().first()) + known);
    if (parser.isSet(pdf)) {
        if (parser.value(pdf).isEmpty())
            return fail(QStringLiteral("--pdf wants a file name"));
        // Resolved against the current directory now, so a later change of directory cannot move
        // the output.
        target.pdfPath = QFileInfo(parser.value(pdf)).absoluteFilePath();
    }
    if (parser.isSet(dpi)) {
        bool ok = false;
        const int value = parser.value(dpi).toInt(&ok);
        // Both limits are allowed: 72 and 2400 pass, 71 and "abc" are refused.
        if (!ok || value < kMinPdfDpi || value > kMaxPdfDpi)
            return fail(QStringLiteral("--dpi wants %1..%2, got %3")
                            .arg(kMinPdfDpi)
                            .arg(kMaxPdfDpi)
                            .arg(parser.value(dpi)));
        target.dpi = value;
    }
    return target;
}

} // namespace k6
