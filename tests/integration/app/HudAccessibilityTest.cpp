#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QWindow>

#include "coordinator/DictationCoordinatorTestAccess.h"
#include "hud/DictationHUDWindowController.h"
#include "support/ChildCase.h"
#include "support/Skips.h"
#include "support/async/EventLoopWaits.h"
#include "support/coordinator/CoordinatorHarness.h"

#include <unistd.h>

// GLib names a struct member "signals", which Qt defines as a keyword.
#undef signals
#include <atspi/atspi.h>

using namespace tessvale;
using Access = DictationCoordinatorTestAccess;

// A screen reader's view of the HUD, from another process over the accessibility bus: the HUD runs in
// a child (this program again), which shows it step by step; this process walks its tree in each
// step and hears its announcements.

namespace {

constexpr char kChildVariable[] = "TESSVALE_HUD_ACCESSIBILITY_CHILD";
const QString kLostStream = QStringLiteral("The connection to the service was lost.");

// One thing that changes what the HUD shows.
struct Step
{
    const char* name;
    std::function<void(CoordinatorHarness&)> apply;
    bool shown;
};

QList<Step> steps()
{
    return {
        // A new user's press: refused, and the HUD says why.
        { "refused", [](CoordinatorHarness& h) { h.coordinator().startPushToTalk(); }, true },
        { "refusal over",
            [](CoordinatorHarness& h) {
                h.advance(h.services().timing.failureShownFor);
                Access::setSignedIn(h.coordinator(), CoordinatorHarness::sampleMe());
                Access::setPhase(h.coordinator(), DictationPhase::ready);
            },
            false },
        { "recording", [](CoordinatorHarness& h) { Access::setPhase(h.coordinator(), DictationPhase::recording); },
            true },
        { "finalizing", [](CoordinatorHarness& h) { Access::setPhase(h.coordinator(), DictationPhase::finalizing); },
            true },
        { "postProcessing",
            [](CoordinatorHarness& h) { Access::setPhase(h.coordinator(), DictationPhase::postProcessing); }, true },
        { "inserting", [](CoordinatorHarness& h) { Access::setPhase(h.coordinator(), DictationPhase::inserting); },
            true },
        { "failed",
            [](CoordinatorHarness& h) {
                Access::setLastError(h.coordinator(), kLostStream);
                Access::setPhase(h.coordinator(), DictationPhase::error);
            },
            true },
    };
}

template <typename T> struct GUnref
{
    void operator()(T* object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GRef = std::unique_ptr<T, GUnref<T>>;

QString takeString(gchar* text)
{
    const QString result = QString::fromUtf8(text ? text : "");
    g_free(text);
    return result;
}

QString nameOf(AtspiAccessible* accessible)
{
    atspi_accessible_clear_cache(accessible);
    return takeString(atspi_accessible_get_name(accessible, nullptr));
}

bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    GRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}

// What the walk of one step found.
struct Walk
{
    QStringList unnamed;
    QStringList named;
    QStringList labels;
    bool active = false;
};

void walk(AtspiAccessible* node, const QString& path, Walk& found)
{
    const gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < count; ++i) {
        GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, i, nullptr));
        if (!child || !hasState(child.get(), ATSPI_STATE_SHOWING))
            continue;
        const QString role = takeString(atspi_accessible_get_role_name(child.get(), nullptr));
        const QString name = nameOf(child.get());
        const QString here = path + QLatin1Char('/') + role;
        if (name.trimmed().isEmpty())
            found.unnamed << here;
        else
            found.named << here + QStringLiteral(" \"") + name + QLatin1Char('"');
        if (atspi_accessible_get_role(child.get(), nullptr) == ATSPI_ROLE_LABEL)
            found.labels << name;
        walk(child.get(), here, found);
    }
}

// The application with this process id on the accessibility bus, once it has registered there.
GRef<AtspiAccessible> applicationOf(qint64 pid)
{
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    const gint applications = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint a = 0; a < applications; ++a) {
        GRef<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), a, nullptr));
        if (application && atspi_accessible_get_process_id(application.get(), nullptr) == pid)
            return application;
    }
    return nullptr;
}

// The HUD's window of the application with this process id.
GRef<AtspiAccessible> hudWindow(qint64 pid)
{
    GRef<AtspiAccessible> application = applicationOf(pid);
    if (!application)
        return nullptr;
    const gint windows = atspi_accessible_get_child_count(application.get(), nullptr);
    for (gint w = 0; w < windows; ++w) {
        GRef<AtspiAccessible> window(atspi_accessible_get_child_at_index(application.get(), w, nullptr));
        if (window && nameOf(window.get()) == QStringLiteral("Tessvale dictation"))
            return window;
    }
    return nullptr;
}

// Announcements heard: a notification that shows, with what it says.
struct Ears
{
    qint64 pid = 0;
    QStringList heard;

    static void onEvent(AtspiEvent* event, void* data)
    {
        auto* ears = static_cast<Ears*>(data);
        if (event->detail1 == 1 && event->source
            && atspi_accessible_get_role(event->source, nullptr) == ATSPI_ROLE_NOTIFICATION
            && atspi_accessible_get_process_id(event->source, nullptr) == ears->pid)
            ears->heard << nameOf(event->source);
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }
};

} // namespace

// The child's half of the test below, in a process of its own: shows the HUD for each step as the
// parent asks.
TESSVALE_CHILD_TEST(HudAccessibility, ChildShowsTheHudStepByStep, kChildVariable)
{
    CoordinatorHarness h;
    // Phases set one by one, without the sessions that would hold them.
    h.onInvariantViolation = [](const QString&) {};
    DictationHUDWindowController hud(h.coordinator());
    hud.setCompositorProbe([] { return false; });
    h.settle();
    int asked = 0;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&asked] {
        char byte = 0;
        while (::read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') { }
        ++asked;
    });
    int done = 0;
    for (const Step& step : steps()) {
        ASSERT_TRUE(waitUntil([&] { return asked > done; }));
        ++done;
        step.apply(h);
        h.settle();
        ASSERT_TRUE(waitUntil([&] {
            QWindow* handle = hud.window()->windowHandle();
            return hud.window()->isVisible() == step.shown && (!step.shown || (handle && handle->isExposed()));
        })) << step.name;
        fprintf(stdout, "step %s\n", step.name);
        fflush(stdout);
    }
    // Until the parent has walked the last step.
    ASSERT_TRUE(waitUntil([&] { return asked > done; }));
}

TEST(HudAccessibility, EveryPartIsNamedAndEveryChangeIsAnnounced)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        TESSVALE_SKIP_WITHOUT_DESKTOP() << "needs the private desktop (scripts/test-env)";
    ASSERT_LE(atspi_init(), 1);
    Ears ears;
    AtspiEventListener* listener = atspi_event_listener_new(Ears::onEvent, &ears, nullptr);
    ASSERT_TRUE(atspi_event_listener_register(listener, "object:state-changed:showing", nullptr));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=HudAccessibility.ChildShowsTheHudStepByStep") });
    ASSERT_TRUE(child.waitForStarted());
    ears.pid = child.processId();
    QByteArray output;
    // Registered, it has asked which events are listened to: what it announces from now on is heard.
    ASSERT_TRUE(waitUntil([&] { return applicationOf(ears.pid) != nullptr; }));

    for (const Step& step : steps()) {
        SCOPED_TRACE(step.name);
        const qsizetype heardBefore = ears.heard.size();
        child.write("next\n");
        ASSERT_TRUE(waitUntil([&] {
            output += child.readAllStandardOutput();
            return output.contains(QByteArray("step ") + step.name + '\n');
        })) << output.toStdString();
        if (!step.shown) {
            spinEventLoop(std::chrono::milliseconds(200));
            EXPECT_EQ(ears.heard.size(), heardBefore) << qPrintable(ears.heard.join('\n'));
            continue;
        }
        GRef<AtspiAccessible> window;
        ASSERT_TRUE(waitUntil([&] { return (window = hudWindow(ears.pid)) != nullptr; }));
        EXPECT_FALSE(hasState(window.get(), ATSPI_STATE_ACTIVE)) << "the HUD took the focus";
        Walk found;
        walk(window.get(), QString(), found);
        EXPECT_TRUE(found.unnamed.isEmpty()) << qPrintable(found.unnamed.join('\n'));
        EXPECT_GE(found.named.size(), 5) << qPrintable(found.named.join('\n'));
        // What the HUD shows is said: its title, and after a failure its text.
        ASSERT_FALSE(found.labels.isEmpty());
        const QString title = found.labels.first();
        ASSERT_TRUE(waitUntil([&] { return ears.heard.size() > heardBefore && ears.heard.back().startsWith(title); }))
            << qPrintable(title + QStringLiteral(" | heard: ") + ears.heard.join(QStringLiteral(" | ")));
        if (QByteArray(step.name) == "failed") {
            EXPECT_TRUE(ears.heard.back().contains(kLostStream)) << qPrintable(ears.heard.back());
        }
        // The one button stops a recording, and cancels a stopped dictation still waiting for the service.
        const QByteArray name(step.name);
        const QString button = name == "recording"               ? QStringLiteral("\"Stop Dictation\"")
            : (name == "finalizing" || name == "postProcessing") ? QStringLiteral("\"Cancel Dictation\"")
                                                                 : QString();
        if (!button.isEmpty()) {
            EXPECT_TRUE(found.named.join('\n').contains(button)) << qPrintable(found.named.join('\n'));
        }
        if (QByteArray(step.name) == "refused") {
            EXPECT_TRUE(ears.heard.back().contains(QStringLiteral("signed out"))) << qPrintable(ears.heard.back());
        }
        fprintf(stderr, "%s: heard \"%s\"; named: %s\n", step.name, qPrintable(ears.heard.back()),
            qPrintable(found.named.join(QStringLiteral(", "))));
    }
    child.write("next\n");
    EXPECT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    atspi_event_listener_deregister(listener, "object:state-changed:showing", nullptr);
    g_object_unref(listener);
}
