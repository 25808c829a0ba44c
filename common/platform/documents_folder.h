#pragma once
// The user's documents folder, where the exports go.
#include <QString>

namespace k6::platform {

// The personal documents folder (My Documents on Windows, the XDG documents directory,
// by default ~/Documents, elsewhere); empty when there is none.
QString documentsFolder();

} // namespace k6::platform
