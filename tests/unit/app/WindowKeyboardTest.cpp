#include <gtest/gtest.h>

#include <memory>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "menu/MenuBarContentView.h"
#include "platform/system/LoginItemService.h"
#include "setup/SetupView.h"
#include "setup/SetupWindowController.h"
#include "support/coordinator/CoordinatorHarness.h"
#include "system/LaunchAtLoginService.h"
#include "windows/KeyboardNavigation.h"
#include "windows/settings/SettingsView.h"
#include "windows/settings/SettingsWindowController.h"
#include "windows/shortcuts/ShortcutBindingEditorRow.h"
#include "windows/shortcuts/ShortcutSettingsCard.h"

using namespace tessvale;

namespace {

class StillLoginItem final : public LoginItemService
{
public:
    LoginItemStatus status() const override { return LoginItemStatus::notRegistered; }
    PlatformResult registerApplication() override { return PlatformResult::ok(); }
    PlatformResult unregisterApplication() override { return PlatformResult::ok(); }
};

// Both windows as the application builds them, with their shortcuts cards.
struct Windows
{
    CoordinatorHarness h;
    LaunchAtLoginService login { std::make_shared<StillLoginItem>() };
    SetupWindowController setup { h.settings(), h.coordinator(), login };
    SettingsWindowController settings { h.settings(), h.coordinator(), login };

    Windows()
    {
        setup.setShortcutsCardFactory([this] { return new ShortcutSettingsCard(h.settings(), h.coordinator()); });
        settings.setShortcutsCardFactory(
            [](AppSettings& s, DictationCoordinator& c) { return new ShortcutSettingsCard(s, c); });
    }

    QWidget* open(bool setupWindow)
    {
        if (setupWindow)
            setup.showSetupWindow();
        else
            settings.showSettingsWindow();
        QWidget* window = setupWindow ? setup.window() : settings.window();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        h.settle();
        QCoreApplication::processEvents();
        return window;
    }
};

// The position in the page of the section that holds widget.
int sectionOf(QWidget* widget, QScrollArea* page)
{
    QWidget* content = page->widget();
    while (widget && widget->parentWidget() != content)
        widget = widget->parentWidget();
    return widget ? content->layout()->indexOf(widget) : -1;
}

// Where Tab takes the keyboard from the window's focus on, once round.
QList<QWidget*> tabRound(QWidget* window)
{
    QList<QWidget*> stops { window->focusWidget() };
    for (int i = 0; i < 200 && stops.back(); ++i) {
        QTest::keyClick(stops.back(), Qt::Key_Tab);
        QWidget* next = window->focusWidget();
        if (next == stops.front())
            break;
        stops.append(next);
    }
    return stops;
}

} // namespace

TEST(WindowKeyboard, TabFollowsTheSectionsFromTheFirstControl)
{
    Windows w;
    for (const bool setupWindow : { true, false }) {
        SCOPED_TRACE(setupWindow ? "setup window" : "Preferences");
        QWidget* window = w.open(setupWindow);
        auto* page = window->findChild<QScrollArea*>();
        ASSERT_NE(page, nullptr);
        auto* card = window->findChild<ShortcutSettingsCard*>();
        ASSERT_NE(card, nullptr);
        QWidget* first = setupWindow ? static_cast<QWidget*>(w.setup.view()->primaryButton())
                                     : static_cast<QWidget*>(card->pushToTalkRow()->recordButton());
        EXPECT_EQ(window->focusWidget(), first);

        const QList<QWidget*> stops = tabRound(window);
        ASSERT_GT(stops.size(), 5);
        int section = -1;
        for (QWidget* stop : stops) {
            ASSERT_NE(stop, nullptr);
            const auto* button = qobject_cast<QAbstractButton*>(stop);
            const std::string name = stop->metaObject()->className() + std::string(" ")
                + (button ? button->text() : stop->accessibleName()).toStdString();
            EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(stop), nullptr) << name;
            const int at = sectionOf(stop, page);
            EXPECT_GE(at, section) << name;
            section = std::max(section, at);
        }
        EXPECT_TRUE(stops.contains(card->resetButton()));
        window->hide();
    }
}

TEST(WindowKeyboard, EscapeClosesBothWindowsAndCtrlWClosesPreferences)
{
    Windows w;
    QWidget* setup = w.open(true);
    QTest::keyClick(setup->focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(setup->isVisible());

    for (const QKeySequence& key : { QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ControlModifier | Qt::Key_W) }) {
        SCOPED_TRACE(key.toString().toStdString());
        QWidget* preferences = w.open(false);
        QTest::keySequence(preferences->focusWidget(), key);
        EXPECT_FALSE(preferences->isVisible());
    }

    // During a recording, Escape cancels the recording and leaves the window open.
    QWidget* preferences = w.open(false);
    ShortcutBindingEditorRow* row = preferences->findChild<ShortcutSettingsCard*>()->pushToTalkRow();
    QTest::mouseClick(row->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(row->isRecording());
    QTest::keyClick(row->recordButton(), Qt::Key_Escape);
    EXPECT_FALSE(row->isRecording());
    EXPECT_TRUE(preferences->isVisible());
}

// Enter and keypad Enter press the focused button as Space does, in both windows and on the tray's
// card; while a shortcut is recorded, Enter is a key of the recording.
TEST(WindowKeyboard, EnterPressesTheFocusedButtonButARecordingKeepsIt)
{
    Windows w;
    QWidget* preferences = w.open(false);
    auto* card = preferences->findChild<ShortcutSettingsCard*>();
    QWidget* setup = w.open(true);
    struct Case
    {
        const char* name;
        QAbstractButton* button;
    };
    const Case cases[] = {
        { "setup window's primary button", w.setup.view()->primaryButton() },
        { "Preferences' update check", w.settings.view()->checkForUpdatesButton() },
        { "Preferences' Reset to Defaults", card->resetButton() },
    };
    for (const Case& c : cases) {
        for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter }) {
            SCOPED_TRACE(std::string(c.name) + (key == Qt::Key_Enter ? ", keypad Enter" : ", Return"));
            QWidget* window = c.button->window();
            window->show();
            c.button->setFocus(Qt::TabFocusReason);
            QSignalSpy clicked(c.button, &QAbstractButton::clicked);
            QTest::keyClick(c.button, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(clicked.count(), 1);
        }
    }
    setup->hide();

    // The record button starts a recording on Enter; the next Enter is the recording's.
    ShortcutBindingEditorRow* row = card->pushToTalkRow();
    preferences->show();
    row->recordButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row->recordButton(), Qt::Key_Return);
    ASSERT_TRUE(row->isRecording());
    QTest::keyClick(row->recordButton(), Qt::Key_Return);
    EXPECT_TRUE(row->isRecording()) << "Enter pressed Cancel Recording instead of going to the recording";
    QTest::keyClick(row->recordButton(), Qt::Key_Escape);
    EXPECT_FALSE(row->isRecording());
    w.h.settle();

    // The card: Enter on "Open Setup" opens the setup window.
    int setups = 0;
    MenuBarContentView view(
        w.h.coordinator(), [&setups] { ++setups; }, [] {});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QWidget* openSetup = view.buttonFor(MenuCommand::showSetup);
    ASSERT_NE(openSetup, nullptr);
    openSetup->setFocus(Qt::TabFocusReason);
    QTest::keyClick(openSetup, Qt::Key_Return);
    EXPECT_EQ(setups, 1);
    QTest::keyClick(openSetup, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(setups, 2);
}

// The card opens on its status every time: the same keys at each opening reach the same command,
// never one further (Tab, Space three times once ended on "Quit Tessvale").
TEST(WindowKeyboard, TheCardOpensOnItsStatusEveryTime)
{
    CoordinatorHarness h;
    int setups = 0;
    int quits = 0;
    MenuBarContentView card(
        h.coordinator(), [&setups] { ++setups; }, [&quits] { ++quits; }, [] {});
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(opening);
        card.show();
        card.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&card));
        QTest::keyClick(card.focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(card.focusWidget(), card.buttonFor(MenuCommand::showSetup));
        QTest::keyClick(card.focusWidget(), Qt::Key_Space);
        card.hide();
    }
    EXPECT_EQ(setups, 3);
    EXPECT_EQ(quits, 0);
}

// Starting a browser sign-in from the keyboard leaves the focus on a control in view, and wherever the
// focus goes in the page, the page scrolls it into view.
TEST(WindowKeyboard, TheFocusStaysInViewWhenASignInStarts)
{
    Windows w;
    QWidget* window = w.open(true);
    window->resize(window->width(), 480);
    w.h.settle();
    QScrollArea* page = w.setup.view()->scrollArea();
    const auto inView = [page](QWidget* widget) {
        const QRect shown(widget->mapTo(page->viewport(), QPoint(0, 0)), widget->size());
        return page->viewport()->rect().contains(shown);
    };
    QPushButton* primary = w.setup.view()->primaryButton();
    ASSERT_EQ(window->focusWidget(), primary);
    QTest::keyClick(primary, Qt::Key_Space);
    w.h.settle();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.h.coordinator().browserSignIn().has_value());
    QWidget* focused = window->focusWidget();
    ASSERT_NE(focused, nullptr);
    const auto* button = qobject_cast<QAbstractButton*>(focused);
    EXPECT_TRUE(focused->isVisible() && inView(focused))
        << focused->metaObject()->className() << " "
        << (button ? button->text() : focused->accessibleName()).toStdString();

    // Tab to the end of the page and back: every stop is in view when it has the focus.
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(window->focusWidget(), i < 30 ? Qt::Key_Tab : Qt::Key_Backtab);
        QCoreApplication::processEvents();
        QWidget* stop = window->focusWidget();
        EXPECT_TRUE(inView(stop)) << i << ' ' << stop->metaObject()->className();
    }
}

// A page's own events go on while its scroll area is being destroyed; the undefined-behaviour checker
// fails this if the area is asked for its page then.
TEST(WindowKeyboard, AnAreaKeepingTheFocusInViewIsDestroyedCleanly)
{
    auto area = std::make_unique<QScrollArea>();
    auto* page = new QWidget;
    new QVBoxLayout(page);
    area->setWidget(page);
    keepFocusInView(area.get());
    area.reset();
}
