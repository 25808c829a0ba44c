#pragma once
// The caption of an NG picture of a run (which pictures belong to a run, and their walk of the
// picture folders, are core's).
#include "common/core/run_pictures.h"

#include <QChar>
#include <QString>

namespace k6 {

// The caption over a picture: "駒%02d %04d.%02d.%02d %02d:%02d:%02d", then the NG kind.
// kindSeparator stands between the moment and the NG kind (a line break where the caption
// must fit the picture's width).
QString ngCaption(const NgPicture& p, QChar kindSeparator = QLatin1Char(' '));

} // namespace k6
