#pragma once
// Copying pictures into the export folders. A copy goes to a temporary name in the target
// folder first and is renamed over the target only when it is complete, so a failed or
// interrupted copy never leaves a cut-off file under the picture's name.
#include <QString>

namespace k6 {

// Copies source to target, replacing a file of that name. False (and no target change) on
// failure, and for a source that is not a regular file reached without a link or is larger
// than any picture of ours.
bool copyFileReplacing(const QString& source, const QString& target);

} // namespace k6
