#include <gtest/gtest.h>

#include <memory>

#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include "platform/system/LoginItemService.h"
#include "setup/SetupWindowController.h"
#include "support/ChildCase.h"
#include "support/Skips.h"
#include "support/async/EventLoopWaits.h"
#include "support/coordinator/CoordinatorHarness.h"
#include "support/focus/PrivateXDesktop.h"
#include "system/LaunchAtLoginService.h"
#include "windows/settings/SettingsWindowController.h"
#include "windows/shortcuts/ShortcutSettingsCard.h"

using namespace tessvale;
using tessvale::testing::PrivateXDesktop;

// The setup window and Preferences open whole, title bar and frame included, on small screens and at
// large scales: each size and scale runs in a desktop of its own (an X server of that size with a
// window manager), where a child of this program opens both windows.

namespace {

constexpr char kChildVariable[] = "TESSVALE_WINDOW_FIT_CHILD";

class StillLoginItem final : public LoginItemService
{
public:
    LoginItemStatus status() const override { return LoginItemStatus::notRegistered; }
    PlatformResult registerApplication() override { return PlatformResult::ok(); }
    PlatformResult unregisterApplication() override { return PlatformResult::ok(); }
};

// The window, its frame included, once the window manager has framed it.
QRect framed(QWidget* window)
{
    const bool known = waitUntil([window] {
        QWindow* handle = window->windowHandle();
        return handle && handle->isExposed() && handle->frameMargins().top() > 0;
    });
    return known ? window->frameGeometry() : QRect();
}

void expectWhole(QWidget* window, const char* name)
{
    SCOPED_TRACE(name);
    const QRect frame = framed(window);
    ASSERT_TRUE(frame.isValid()) << "never framed";
    // A pixel of rounding at a fractional scale.
    const QRect screen = window->screen()->geometry().adjusted(-1, -1, 1, 1);
    EXPECT_TRUE(screen.contains(frame)) << "frame " << frame.x() << ',' << frame.y() << ' ' << frame.width() << 'x'
                                        << frame.height() << " on " << screen.width() << 'x' << screen.height();
}

} // namespace

// The child's half of the test below, on a desktop of the size and scale it gives.
TESSVALE_CHILD_TEST(WindowsFitTheScreen, ChildOpensBothWindows, kChildVariable)
{
    CoordinatorHarness h;
    LaunchAtLoginService login { std::make_shared<StillLoginItem>() };
    SetupWindowController setup(h.settings(), h.coordinator(), login);
    setup.setShortcutsCardFactory([&h] { return new ShortcutSettingsCard(h.settings(), h.coordinator()); });
    SettingsWindowController preferences(h.settings(), h.coordinator(), login);
    preferences.setShortcutsCardFactory(
        [](AppSettings& s, DictationCoordinator& c) { return new ShortcutSettingsCard(s, c); });
    setup.showSetupWindow();
    expectWhole(setup.window(), "setup window");
    setup.window()->hide();
    preferences.showSettingsWindow();
    expectWhole(preferences.window(), "Preferences");
}

TEST(WindowsFitTheScreen, BothWindowsOpenWholeOnSmallAndScaledScreens)
{
    for (const char* tool : { "Xvfb", "openbox", "xprop" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            TESSVALE_SKIP_WITHOUT_DESKTOP() << tool << " is not installed";
    }
    struct Case
    {
        const char* size;
        const char* scale;
    };
    for (const Case& c : { Case { "1024x600", "2" }, Case { "1280x800", "1.5" }, Case { "1024x600", "1" } }) {
        SCOPED_TRACE(std::string(c.size) + " at " + c.scale);
        PrivateXDesktop desktop;
        ASSERT_TRUE(desktop.start(QString::fromLatin1(c.size)));
        QProcessEnvironment environment = desktop.environment();

        QProcess child;
        environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(c.scale));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=WindowsFitTheScreen.ChildOpensBothWindows") });
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}
