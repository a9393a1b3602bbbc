#pragma once

#include <QString>

namespace tessvale {

// Where the single instance keeps its lock and its socket: a folder that only this user may enter,
// so no other user can plant a file there or reach the socket.
struct RuntimeFolder
{
    QString path;
    // Why XDG_RUNTIME_DIR is not the folder; empty when it is.
    QString fallbackReason;
};

// XDG_RUNTIME_DIR when it is a private folder of this user, else a folder in this user's cache
// named for this computer (a home shared between computers holds one for each). Never a shared
// name in /tmp, never the current folder. Creates nothing.
RuntimeFolder instanceRuntimeFolder();

// Why path is not a private folder of this user (an absolute path of a folder, not a symlink,
// owned by the effective user, that nobody else may read, write or enter), as the end of a
// sentence; empty when it is one.
QString privateFolderProblem(const QString& path);

// Creates path when it is missing (the folder itself private), then checks it as above.
QString preparedPrivateFolderProblem(const QString& path);

} // namespace tessvale
