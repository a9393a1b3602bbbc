#include <csignal>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/linux/system/XdgAutostartLoginItem.h"
#include "support/HelperPrograms.h"
#include "support/async/EventLoopWaits.h"

#include <sys/types.h>

using namespace tessvale;

namespace {

// Stands in for Tessvale beside the real demo service: writes the profile and the service it was
// pointed at, and what that service's health check answered when it started, into $TESSVALE_LOGIN_MARK.
constexpr char kApplication[] = R"(#!/bin/sh
{
  echo "$TESSVALE_PROFILE"
  echo "$TESSVALE_REST_ORIGIN"
  curl -sS --max-time 10 --cacert "$TESSVALE_LOOPBACK_CA_FILE" "$TESSVALE_REST_ORIGIN/health" 2>&1
} > "$TESSVALE_LOGIN_MARK.part"
mv "$TESSVALE_LOGIN_MARK.part" "$TESSVALE_LOGIN_MARK"
)";

} // namespace

// "Launch at login" turned on under the demo: the next login (the entry as the desktop starts it,
// through GLib's reader and gio launch) starts the demo service first and points Tessvale at it.
TEST(DemoAtLogin, TheLoginEntryStartsTheDemoServiceBeforeTessvale)
{
    if (qEnvironmentVariableIsEmpty("TESSVALE_SOURCE_DIR"))
        GTEST_SKIP() << "TESSVALE_SOURCE_DIR (set by CTest) names no source folder";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::link(tessvale::testing::helperProgramPath("tessvale-fakecloud"), bin + "/tessvale-fakecloud"));
    ASSERT_TRUE(tessvale::testing::writeScript(bin, "Tessvale", kApplication));

    // What the running demo hands its login item: the profile and the launcher scripts/run set.
    qputenv(XdgAutostartLoginItem::launcherVariable,
        (qEnvironmentVariable("TESSVALE_SOURCE_DIR") + "/scripts/demo-service").toLocal8Bit());
    XdgAutostartLoginItem login(dir.filePath("autostart"), bin + "/Tessvale", { "TESSVALE_PROFILE=demo" },
        XdgAutostartLoginItem::launcherFromEnvironment());
    qunsetenv(XdgAutostartLoginItem::launcherVariable);
    const PlatformResult registered = login.registerApplication();
    ASSERT_TRUE(registered) << registered.reason().toStdString();
    ASSERT_EQ(login.status(), LoginItemStatus::enabled);

    // A fresh login: a runtime folder of its own, nothing of this run's endpoints; any free ports.
    const QString runtime = dir.filePath("runtime");
    ASSERT_TRUE(QDir().mkpath(runtime));
    const QString mark = dir.filePath("mark");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "TESSVALE_PROFILE", "TESSVALE_REST_ORIGIN", "TESSVALE_WEB_ORIGIN",
             "TESSVALE_SERVICE_DOMAIN", "TESSVALE_LOOPBACK_CA_FILE", "TESSVALE_LOGIN_LAUNCHER" })
        environment.remove(name);
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("TESSVALE_DEMO_REST_PORT", "0");
    environment.insert("TESSVALE_DEMO_STREAM_PORT", "0");
    environment.insert("TESSVALE_LOGIN_MARK", mark);
    // What the launcher says goes to a file that outlives gio, as a session's log does.
    const QString log = dir.filePath("login.log");
    QProcess gio;
    gio.setProcessEnvironment(environment);
    gio.setStandardOutputFile(log);
    gio.setStandardErrorFile(log, QIODevice::Append);
    gio.start("gio", { "launch", login.entryPath() });
    ASSERT_TRUE(gio.waitForFinished(60000));
    ASSERT_EQ(gio.exitCode(), 0);

    const bool marked = waitUntil([&] { return QFile::exists(mark); });
    // The service runs in a session of its own, as at a real login: ended here by its recorded pid.
    QFile pidFile(runtime + "/tessvale-demo/pid");
    if (pidFile.open(QIODevice::ReadOnly)) {
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
        if (pid > 0)
            ::kill(pid, SIGTERM);
    }
    QFile launched(log);
    ASSERT_TRUE(marked) << "Tessvale was not started: "
                        << (launched.open(QIODevice::ReadOnly) ? launched.readAll().toStdString() : std::string());
    QFile file(mark);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    ASSERT_GE(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "demo");
    EXPECT_TRUE(lines[1].startsWith("https://localhost:")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "ok") << lines.join('\n').toStdString();
}
