#pragma once
// The identity of a line PC's DataRoot: a random UUID made at the first start of k6_sync and
// kept in Setting/line_identity.txt. The plant database records it at the line's first
// contact and refuses another under the same line, so that two PCs never feed one line.
#include <QString>
#include <QUuid>

#include <optional>

namespace k6::sync {

QString lineIdentityPath(const QString& dataRoot);

// The DataRoot's identity, made (and written atomically) when there is none yet. nullopt
// with *error set when the file cannot be read or written, or holds no identity: a file that
// is there but damaged is never replaced silently, as the plant knows the line by it.
std::optional<QUuid> lineIdentity(const QString& dataRoot, QString* error);

} // namespace k6::sync
