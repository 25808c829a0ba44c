#include "server/history/ng_pictures.h"

#include "common/core/ng_kind.h"
#include "server/shell/texts.h"

namespace k6 {

QString ngCaption(const NgPicture& p, QChar kindSeparator)
{
    QString caption = QString::asprintf(texts::kNgCaption, p.station, int(p.date / 10000),
        int(p.date / 100 % 100), int(p.date % 100), p.time / 10000, p.time / 100 % 100,
        p.time % 100);
    // The NG kind, as the picture sheets name it.
    const QString kind = ngKindName(p.resultCode);
    if (!kind.isEmpty())
        caption += kindSeparator + kind;
    return caption;
}

} // namespace k6
