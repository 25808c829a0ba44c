// Makes help.pdf: k6_manual_tool SOURCE.html SHOT_FOLDER OUT.pdf. The page pictures are also
// kept in SHOT_FOLDER as PNG.
#include "docs/manual/manual_writer.h"
#include "docs/manual/page_shots.h"

#include "common/controls/ui_font.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Four is the program's own name and three operands; options that Qt handles itself, such as
    // -platform, are no longer in the list.
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: k6_manual_tool SOURCE.html SHOT_FOLDER OUT.pdf\n");
        // 2 means a wrong call; 1 further down means a file that could not be read or written.
        return 2;
    }
    k6::installFontSubstitutions();
    QFile source(args[1]);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "k6_manual_tool: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const QString html = QString::fromUtf8(source.readAll());

    // A fresh folder, since grabPages needs an empty one. It is deleted when main returns; the
    // pictures are held in memory, so the document does not depend on it.
    QTemporaryDir data;
    const auto shots = k6::manual::grabPages(data.path());
    QDir().mkpath(args[2]);
    for (const auto& shot : shots)
        shot.image.save(QDir(args[2]).filePath(shot.name + QStringLiteral(".png")));

    auto doc = k6::manual::buildManual(html, shots);
    if (!k6::manual::writeManualPdf(*doc, args[3])) {
        std::fprintf(stderr, "k6_manual_tool: cannot write %s\n", qPrintable(args[3]));
        return 1;
    }
    return 0;
}
