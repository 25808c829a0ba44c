#include "export/print_dispatch.h"

#include "export/cmd_proc_notice.h"
#include "export/ng_sheet_composer.h"
#include "export/print_job.h"
#include "export/run_pictures.h"
#include "export/texts.h"

#include <QDir>

namespace k6::cmdproc {

namespace {

// A printout that the chosen printer or file could not take is said, not left unnoticed.
void tellWhenFailed(const PrintTarget& target)
{
    if (*target.printerFailed)
        showCmdProcNotice(QString::fromUtf8(texts::kPrintFailed));
}

} // namespace

// The print jobs do not look at the cancel flag: the window is already 1 × 1 pixel.
void printRunRecord(const ExportRequest& request, const PrintContext& context, JobHost&)
{
    PictureFolderIndex index;
    const QString imageRoot = context.imageRoot;
    const PictureSource pictures = [&](int station, const PrintedRun& run) {
        const StationPictures found = collectStationPictures(index, imageRoot, station, run.window);
        PrintStation out;
        out.reference = loadRegistrationReference(imageRoot, station, found.reference);
        out.pictures.reserve(found.pictures.size());
        for (const RunPicture& p : found.pictures) {
            const PictureName& s = p.stamp;
            out.pictures.push_back({ s.time / 10000, s.time / 100 % 100, s.time % 100,
                NgSheetComposer::captionForKind(s.resultCode), p.path });
        }
        return out;
    };
    printWorkRecordJob(request.text, context.target, pictures, nullptr);
    tellWhenFailed(context.target);
}

void printHistoryList(const ExportRequest& request, const PrintContext& context, JobHost&)
{
    printHistoryListJob(historyListFilePath(context.dataBase), context.target, nullptr,
        historyListJobTitle(request.startDate, request.endDate));
    tellWhenFailed(context.target);
}

} // namespace k6::cmdproc
