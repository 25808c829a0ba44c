#pragma once
// What the platform's print dialog offers for keeping a printout as a PDF file.
namespace k6::platform {

// True where the print dialog is Qt's own (all but Windows): with printing to a file allowed it
// lists a PDF file as its printer list's last entry. The Windows dialog lists the system's own
// "Microsoft Print to PDF" printer instead; its print-to-file box would write the printer's
// language, not a PDF, and stays off.
bool printDialogListsPdfFile();

} // namespace k6::platform
