#pragma once
// A notice of K6_cmd_proc to the operator, in the system's own message box: shown above every
// other window (K6_Server fills the screen, K6_cmd_proc's own window may be 1 × 1 pixel) and
// waited for until OK is pressed.
#include <QString>

class QWidget;

namespace k6::cmdproc {

void showCmdProcNotice(const QString& text, QWidget* owner = nullptr);

// Opens the work-record folder in the shell after an export; when no application can show
// it, the operator is told where the records are instead of seeing nothing happen.
void openWorkRecordFolder(const QString& folder);

} // namespace k6::cmdproc
