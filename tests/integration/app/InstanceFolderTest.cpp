#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "instance/SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

using tessvale::SingleInstance;

namespace {

// Sets environment variables for the scope; restores them after.
class EnvironmentScope
{
public:
    void set(const char* name, const QString& value)
    {
        remember(name);
        qputenv(name, QFile::encodeName(value));
    }
    void unset(const char* name)
    {
        remember(name);
        qunsetenv(name);
    }
    ~EnvironmentScope()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }

private:
    void remember(const char* name)
    {
        for (const auto& saved : m_saved)
            if (saved.first == name)
                return;
        m_saved.emplace_back(
            name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
    }
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

QString folderOf(const QString& path)
{
    return QFileInfo(path).path();
}

mode_t modeOf(const QString& path)
{
    struct stat status = {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

} // namespace

// Without a private XDG_RUNTIME_DIR, the lock and the socket go to a private folder in the user's
// cache: never the current folder, never a name in /tmp that every user shares.
TEST(InstanceFolder, WithoutAPrivateRuntimeFolderTheFilesGoToAPrivateOneOfTheUser)
{
    QTemporaryDir base;
    const QString cache = base.filePath(QStringLiteral("cache"));
    const QString tmp = base.filePath(QStringLiteral("tmp"));
    const QString privateRun = base.filePath(QStringLiteral("run"));
    const QString openRun = base.filePath(QStringLiteral("open-run"));
    const QString othersRun = base.filePath(QStringLiteral("others-run"));
    const QString linkedRun = base.filePath(QStringLiteral("linked-run"));
    for (const QString& path : { tmp, privateRun, openRun, othersRun })
        ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(privateRun).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(openRun).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(othersRun).constData(), 0700), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(othersRun).constData(), 65534, 65534), 0);
    }
    ASSERT_TRUE(QFile::link(privateRun, linkedRun));
    // Where Qt would fall back to, taken by something else.
    ASSERT_TRUE(QFile(QDir(tmp).filePath(QStringLiteral("runtime-") + QString::fromLocal8Bit(qgetenv("USER"))))
                    .open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile(QDir(tmp).filePath(QStringLiteral("runtime-root"))).open(QIODevice::WriteOnly));

    EnvironmentScope environment;
    environment.set("XDG_CACHE_HOME", cache);
    environment.set("TMPDIR", tmp);
    // Whatever a relative path would make lands in the test's folder.
    struct CurrentFolder
    {
        QString previous = QDir::currentPath();
        ~CurrentFolder() { QDir::setCurrent(previous); }
    } currentFolder;
    ASSERT_TRUE(QDir::setCurrent(base.path()));
    const struct
    {
        const char* name;
        std::optional<QString> runtime;
        bool used;
    } rows[] = {
        { "unset", std::nullopt, false },
        { "empty", QString(), false },
        { "relative", QStringLiteral("relative-run"), false },
        { "missing", base.filePath(QStringLiteral("missing")), false },
        { "others may enter", openRun, false },
        { "another user's", othersRun, !root },
        { "a symlink", linkedRun, false },
        { "private", privateRun, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.runtime)
            environment.set("XDG_RUNTIME_DIR", *row.runtime);
        else
            environment.unset("XDG_RUNTIME_DIR");
        auto instance = std::make_unique<SingleInstance>();
        const QString folder = folderOf(instance->lockFilePath());
        EXPECT_EQ(folderOf(instance->socketPath()), folder);
        if (row.used) {
            EXPECT_EQ(folder, *row.runtime);
        } else {
            EXPECT_TRUE(folder.startsWith(cache + QStringLiteral("/tessvale/runtime-"))) << folder.toStdString();
        }
        ASSERT_EQ(instance->claim(), SingleInstance::Role::instance) << instance->failure().toStdString();
        EXPECT_TRUE(QFileInfo(instance->socketPath()).exists());
        EXPECT_EQ(modeOf(folder), mode_t(0700));
        instance.reset();
    }
    EXPECT_FALSE(QFileInfo::exists(base.filePath(QStringLiteral("tessvale.lock"))));
    EXPECT_FALSE(QFileInfo::exists(base.filePath(QStringLiteral("relative-run"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(tmp).filePath(QStringLiteral("tessvale.socket"))));
}

// A folder to fall back to that others could enter, or that is another user's, is not used: the
// start fails and says why.
TEST(InstanceFolder, AFallbackFolderThatIsNotPrivateIsRefusedWithItsReason)
{
    QTemporaryDir base;
    EnvironmentScope environment;
    environment.set("XDG_CACHE_HOME", base.filePath(QStringLiteral("cache")));
    environment.unset("XDG_RUNTIME_DIR");
    const QString folder = folderOf(SingleInstance().lockFilePath());
    // Its mode and owner change below: never anything but the test's own.
    ASSERT_TRUE(folder.startsWith(base.filePath(QStringLiteral("cache/")))) << folder.toStdString();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    SingleInstance instance;
    EXPECT_EQ(instance.claim(), SingleInstance::Role::failed);
    EXPECT_EQ(instance.failure(),
        QStringLiteral("Tessvale cannot start: XDG_RUNTIME_DIR is not set, and the folder for its lock and socket, "
                       "%1, may be entered by other users (mode 0777).")
            .arg(folder));
    EXPECT_FALSE(QFileInfo::exists(instance.lockFilePath()));
    if (::geteuid() != 0)
        return;
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    SingleInstance again;
    EXPECT_EQ(again.claim(), SingleInstance::Role::failed);
    EXPECT_TRUE(again.failure().endsWith(QStringLiteral("belongs to another user (uid 65534).")))
        << again.failure().toStdString();
}
