#include "instance/RuntimeFolder.h"

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace tessvale {

namespace {

using FileStatus = struct stat;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The host name as a file name: letters, digits, '.', '-' and '_' only.
QString hostPart()
{
    QString host = QSysInfo::machineHostName();
    for (QChar& character : host) {
        const bool safe = (character.isLetterOrNumber() && character.unicode() < 0x80) || character == u'.'
            || character == u'-' || character == u'_';
        if (!safe)
            character = u'_';
    }
    if (host.isEmpty() || host.startsWith(u'.'))
        host.prepend(u'_');
    return host;
}

QString fallbackFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {};
    return QDir(cache).filePath(QStringLiteral("tessvale/runtime-") + hostPart());
}

} // namespace

QString privateFolderProblem(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("is not set");
    if (QFileInfo(path).isRelative())
        return QStringLiteral("is not an absolute path");
    FileStatus status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("cannot be examined: %1").arg(errorText(errno));
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("is a symbolic link");
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("is not a folder");
    if (status.st_uid != ::geteuid())
        return QStringLiteral("belongs to another user (uid %1)").arg(status.st_uid);
    if ((status.st_mode & 0077) != 0)
        return QStringLiteral("may be entered by other users (mode %1)")
            .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

QString preparedPrivateFolderProblem(const QString& path)
{
    if (!path.isEmpty() && !QFileInfo(path).isRelative() && !QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) {
        QDir().mkpath(QFileInfo(path).path());
        // Made private from the start: never a moment in which another user could enter it.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("cannot be created: %1").arg(errorText(errno));
    }
    return privateFolderProblem(path);
}

RuntimeFolder instanceRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString problem = privateFolderProblem(runtime);
    if (problem.isEmpty())
        return { runtime, {} };
    const QString reason = runtime.isEmpty() ? QStringLiteral("XDG_RUNTIME_DIR is not set")
                                             : QStringLiteral("XDG_RUNTIME_DIR (%1) %2").arg(runtime, problem);
    return { fallbackFolder(), reason };
}

} // namespace tessvale
