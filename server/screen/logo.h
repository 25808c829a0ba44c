#pragma once
// The program's logo (208 x 50, drawn at the top left of the main window). It is kept as black
// on white and recoloured once at start-up so that it sits on the platform's button face.
#include <QColor>
#include <QImage>

namespace k6 {

inline constexpr int kLogoWidth = 208;
inline constexpr int kLogoHeight = 50;

// The logo as stored, 32 bits per pixel (null only if the resource is missing).
QImage loadLogo();

// Every pixel whose green is 255 becomes the face colour, green 8 becomes the accent blue
// RGB(8,121,239); the rest are graded between the two ends, each channel capped by the face.
QImage recolouredLogo(const QImage& source, QColor face);

} // namespace k6
