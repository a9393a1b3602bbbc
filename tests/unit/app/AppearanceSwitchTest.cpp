#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "coordinator/DictationCoordinatorTestAccess.h"
#include "menu/TrayController.h"
#include "platform/system/LoginItemService.h"
#include "setup/SetupBlocks.h"
#include "setup/SetupWindowController.h"
#include "support/coordinator/CoordinatorHarness.h"
#include "system/LaunchAtLoginService.h"
#include "windows/DesktopAppearance.h"
#include "windows/rows/SettingsToggleRow.h"
#include "windows/settings/SettingsWindowController.h"
#include "windows/shortcuts/ShortcutBindingEditorRow.h"
#include "windows/shortcuts/ShortcutSettingsCard.h"

using namespace tessvale;
using Preference = DesktopColorScheme::Preference;

// What a part made before a switch between light and dark shows is what the same part made after it
// shows: nothing keeps the colours it was made with.

namespace {

QImage imageOf(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

QList<QImage> menuIcons(const TrayController& tray)
{
    QList<QImage> icons;
    for (QAction* action : tray.contextMenu()->actions())
        icons.append(action->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32));
    return icons;
}

// The WCAG contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class StillLoginItem final : public LoginItemService
{
public:
    LoginItemStatus status() const override { return LoginItemStatus::notRegistered; }
    PlatformResult registerApplication() override { return PlatformResult::ok(); }
    PlatformResult unregisterApplication() override { return PlatformResult::ok(); }
};

// The texts drawn in a colour of their own (a badge, a permission's state, the shortcut engine's
// complaint) in the windows as they stand.
struct ColouredTexts
{
    LaunchAtLoginService login { std::make_shared<StillLoginItem>() };
    SetupWindowController setup;
    SettingsWindowController preferences;

    explicit ColouredTexts(CoordinatorHarness& h)
        : setup(h.settings(), h.coordinator(), login)
        , preferences(h.settings(), h.coordinator(), login)
    {
        setup.setShortcutsCardFactory([&h] { return new ShortcutSettingsCard(h.settings(), h.coordinator()); });
        preferences.setShortcutsCardFactory(
            [](AppSettings& a, DictationCoordinator& c) { return new ShortcutSettingsCard(a, c); });
        setup.showSetupWindow();
        preferences.showSettingsWindow();
        h.settle();
        QCoreApplication::processEvents();
    }

    QList<QImage> images() const
    {
        QList<QImage> shown;
        for (QWidget* window : { setup.window(), preferences.window() }) {
            for (StatusBadge* badge : window->findChildren<StatusBadge*>())
                shown.append(imageOf(badge));
            for (PermissionLine* line : window->findChildren<PermissionLine*>())
                shown.append(imageOf(line->stateLabel()));
            shown.append(imageOf(window->findChild<ShortcutSettingsCard*>()->errorLabel()));
        }
        return shown;
    }
};

struct Scene
{
    CoordinatorHarness h;
    // No desktop preference is watched: the test switches.
    DesktopAppearance appearance { nullptr };

    ~Scene() { appearance.apply(Preference::light); }

    void switchTo(Preference preference)
    {
        appearance.apply(preference);
        h.settle();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(AppearanceSwitch, ShortcutPillsAndTrayMenuIconsFollowBothWays)
{
    Scene s;
    DictationCoordinatorTestAccess::setSignedIn(s.h.coordinator(), CoordinatorHarness::sampleMe());
    for (const bool toDark : { true, false }) {
        SCOPED_TRACE(toDark ? "light to dark" : "dark to light");
        s.switchTo(toDark ? Preference::light : Preference::dark);
        ShortcutSettingsCard card(s.h.settings(), s.h.coordinator());
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
        TrayController tray(
            s.h.coordinator(), [] {}, [] {}, [] {});
        tray.start();
        s.h.settle();

        s.switchTo(toDark ? Preference::dark : Preference::light);
        ShortcutSettingsCard fresh(s.h.settings(), s.h.coordinator());
        fresh.resize(card.size());
        fresh.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
        EXPECT_EQ(imageOf(card.pushToTalkRow()->bindingLabel()), imageOf(fresh.pushToTalkRow()->bindingLabel()));
        EXPECT_EQ(imageOf(card.handsFreeRow()->bindingLabel()), imageOf(fresh.handsFreeRow()->bindingLabel()));

        TrayController freshTray(
            s.h.coordinator(), [] {}, [] {}, [] {});
        freshTray.start();
        s.h.settle();
        QCoreApplication::processEvents();
        EXPECT_EQ(menuIcons(tray), menuIcons(freshTray));
    }
}

TEST(AppearanceSwitch, TextsInAColourOfTheirOwnKeepItBothWays)
{
    Scene s;
    s.h.coordinator().updateShortcutError(QStringLiteral("The shortcut could not be registered."));
    for (const bool toDark : { true, false }) {
        SCOPED_TRACE(toDark ? "light to dark" : "dark to light");
        s.switchTo(toDark ? Preference::light : Preference::dark);
        ColouredTexts before(s.h);
        s.switchTo(toDark ? Preference::dark : Preference::light);
        // Taken before anything else changes: a later refresh of the window would mend what the
        // switch alone left.
        const QList<QImage> was = before.images();
        ColouredTexts fresh(s.h);
        const QList<QImage> is = fresh.images();
        ASSERT_EQ(was.size(), is.size());
        for (qsizetype i = 0; i < was.size(); ++i)
            EXPECT_EQ(was[i], is[i]) << i;
    }
}

// A switch that is off reads on a light and on a dark palette: the track against the window, the
// knob against the track.
TEST(AppearanceSwitch, ASwitchThatIsOffStandsOutInLightAndDark)
{
    Scene s;
    for (const Preference preference : { Preference::light, Preference::dark }) {
        SCOPED_TRACE(preference == Preference::dark ? "dark" : "light");
        s.switchTo(preference);
        SwitchButton button;
        button.resize(button.sizeHint());
        const QColor window = button.palette().color(QPalette::Window);
        QImage image(button.size(), QImage::Format_ARGB32);
        image.fill(window);
        button.render(&image);
        const QColor knob = image.pixelColor(11, 11);
        const QColor track = image.pixelColor(button.width() - 8, button.height() / 2);
        EXPECT_GE(contrast(track, window), 3.0) << qPrintable(track.name() + QLatin1Char(' ') + window.name());
        EXPECT_GE(contrast(knob, track), 3.0) << qPrintable(knob.name() + QLatin1Char(' ') + track.name());
    }
}
