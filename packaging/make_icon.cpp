// Writes the menu icon, cut from the program's logo, as OUTDIR/SIZE/k6-server.png for each size.
#include "server/screen/logo.h"

#include <QDir>
#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: k6_make_icon OUTDIR SIZE...\n");
        return 2;
    }
    const QImage logo = k6::loadLogo();
    if (logo.isNull()) {
        std::fprintf(stderr, "k6_make_icon: the logo is missing\n");
        return 1;
    }
    // The boxed mark fills the square at the left of the logo; the white face turns the stored
    // black into the blue the window shows.
    const QImage mark
        = k6::recolouredLogo(logo, Qt::white).copy(0, 0, k6::kLogoHeight, k6::kLogoHeight);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 1 || size > 1024) {
            std::fprintf(stderr, "k6_make_icon: bad size %s\n", argv[i]);
            return 2;
        }
        const QString folder = out.filePath(QString::number(size));
        const QString file = QDir(folder).filePath(QStringLiteral("k6-server.png"));
        if (!QDir().mkpath(folder)
            || !mark.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(file, "PNG")) {
            std::fprintf(stderr, "k6_make_icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
