#pragma once
// Pictures of the four pages of the real main window (and of a run's details), drawn off screen
// with fixed screen metrics and a sample job, for the operator's manual.
#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

namespace k6::manual {

struct PageShot {
    QString name; // operation, settings, history, details, work: the manual's picture names
    QImage image;
    // The part the manual shows again at a readable size beneath the whole window (the
    // history list, the NG pictures' captions), as "shot:NAME-detail"; empty for none.
    QRect detail;
};

// Builds the main window with its data under dataHome (which must be empty and is left with
// the sample job), shows each page and grabs it. Needs a QApplication.
std::vector<PageShot> grabPages(const QString& dataHome);

// The metrics the pictures are taken with: a 1280 x 1024 screen, small enough to stay
// readable when a page is printed across the width of A4.
inline constexpr int kShotWidth = 1280;
inline constexpr int kShotHeight = 1024;

} // namespace k6::manual
