/*
 * Picks the information line's text, testing the selection first, so its hint replaces even a
 * nonzero unit count.
 */
#include "server/screen/info_line.h"

#include "server/shell/texts.h"
#include "server/work/station_selection.h"

namespace k6 {

QString infoLineText(const StationSelection& selection, int connected)
{
    if (selection.count() == 0)
        return QString::fromUtf8(texts::kNoStationInJob);
    return QString::asprintf(texts::kInfoLine, connected);
}

} // namespace k6
