// What the service says about typed text matches what arrived: keys go only where the target is,
// the count of a stopped typing is exact, and success waits until the target shows every key.
#include <chrono>
#include <gtest/gtest.h>

#include <QString>

#include "InsertionDesktop.h"
#include "InsertionTexts.h"
#include "base/TessvaleError.h"
#include "platform/SyntheticInputTracker.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/insertion/XTestInputInjector.h"
#include "support/async/EventLoopWaits.h"
#include "support/async/TaskRunner.h"
#include "support/focus/TextTargetProcess.h"

#include <X11/Xlib.h>

using namespace tessvale;
using namespace tessvale::testing;
using namespace std::chrono_literals;

namespace {

using Driver = TextInsertionDriver;

QString sentences(qsizetype length)
{
    const QString seed = QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    QString text;
    while (text.size() < length)
        text += seed;
    return text.left(length);
}

class ExactInsertionTest : public InsertionDesktopTest
{
protected:
    // Gives the keyboard focus to window, as a click into it would.
    static void focusWindow(quint64 window)
    {
        const auto connection = X11Connection::open();
        ASSERT_TRUE(connection);
        XSetInputFocus(connection->display(), static_cast<Window>(window), RevertToParent, CurrentTime);
        XSync(connection->display(), False);
    }
};

// The keys all went to the target; the focus moves on while the target has yet to answer for them.
TEST_F(ExactInsertionTest, FocusMovedAfterTheLastKeyLeavesTheTypingWhole)
{
    TextTargetProcess other(QStringLiteral("Other"));
    ASSERT_TRUE(other.start());
    XlibTextTarget target;
    ASSERT_TRUE(target.start({ QStringLiteral("--ping-delay-ms"), QStringLiteral("1500") }));
    auto service = makeService({ Driver::unicodeTyping });
    const QString text = sentences(1500);
    auto outcome = std::make_shared<TaskOutcome<TextInsertionResult>>();
    auto typing = captureTask(service->insert(text, false, true, false, target.captured()), outcome);
    ASSERT_EQ(target.waitForText(text), text);
    ASSERT_FALSE(outcome->done) << "the target answered before the focus moved";
    focusWindow(other.windowId());
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error) << localizedDescription(outcome->error).toStdString();
    EXPECT_EQ(other.text(), QString());
}

// Types through the real injector; right after the first batch of keys of its first typing the focus
// moves to another window, and the focus check that follows sees the move, or (as when the move comes
// a moment after the check) does not.
class FocusMovingInjector final : public InputInjector
{
public:
    FocusMovingInjector(quint64 otherWindow, bool checkSeesTheMove)
        : m_otherWindow(otherWindow)
        , m_checkSeesTheMove(checkSeesTheMove)
    {
    }

    bool isAvailable() override { return m_real.isAvailable(); }
    QStringList heldModifiers() override { return m_real.heldModifiers(); }
    PlatformResult emitPasteShortcut() override { return m_real.emitPasteShortcut(); }
    QCoro::Task<TypingOutcome> typeText(QString text, std::function<bool()> stillOnTarget, CancelToken token) override
    {
        // The first check comes before the first key, the second after the first batch.
        auto checks = std::make_shared<int>(0);
        return m_real.typeText(
            std::move(text),
            [this, checks, stillOnTarget] {
                if (++*checks != 2 || m_moved)
                    return stillOnTarget();
                m_moved = true;
                moveFocus();
                return m_checkSeesTheMove ? stillOnTarget() : true;
            },
            std::move(token));
    }

private:
    void moveFocus()
    {
        const auto connection = X11Connection::open();
        XSetInputFocus(connection->display(), static_cast<Window>(m_otherWindow), RevertToParent, CurrentTime);
        XSync(connection->display(), False);
    }

    XTestInputInjector m_real { std::make_shared<SyntheticInputTracker>() };
    quint64 m_otherWindow;
    bool m_checkSeesTheMove;
    bool m_moved = false;
};

struct FocusMoveCase
{
    const char* name;
    QString text;
    // The target gives the focus away once this many characters arrived (0: it keeps it).
    int targetMovesAfter;
    // Or the focus moves right after the first batch of keys; whether the check after it sees so.
    std::optional<bool> checkSeesTheMove;
};

class FocusMovedDuringTypingTest : public ExactInsertionTest, public ::testing::WithParamInterface<FocusMoveCase>
{
};

// The other window gets no key; the count said is what the target has; a retry of the rest completes it.
TEST_P(FocusMovedDuringTypingTest, StopsBeforeTheKeysGoElsewhereAndCountsExactlyWhatArrived)
{
    const FocusMoveCase& row = GetParam();
    TextTargetProcess other(QStringLiteral("Other"));
    ASSERT_TRUE(other.start());
    XlibTextTarget target;
    QStringList options;
    if (row.targetMovesAfter > 0)
        options << QStringLiteral("--give-focus-after") << QString::number(row.targetMovesAfter)
                << QString::number(other.windowId());
    ASSERT_TRUE(target.start(options));
    std::shared_ptr<InputInjector> injector;
    if (row.checkSeesTheMove)
        injector = std::make_shared<FocusMovingInjector>(other.windowId(), *row.checkSeesTheMove);
    auto service = makeService({ Driver::unicodeTyping }, {}, injector);
    const Outcome stopped = insert(*service, row.text, target.captured());
    ASSERT_TRUE(stopped.error) << "reported success; the target has " << target.text().size() << " characters";
    ASSERT_EQ(stopped.error->errorCase(), TextInsertionError::transcriptPartlyInserted)
        << stopped.errorText.toStdString();
    const QString arrived = row.text.left(stopped.error->insertedLength());
    EXPECT_GE(arrived.size(), row.targetMovesAfter);
    EXPECT_EQ(stopped.error->insertedCharacters(), arrived.size());
    EXPECT_EQ(target.waitForText(arrived), arrived);
    spinEventLoop(300ms);
    EXPECT_EQ(target.text(), arrived);
    EXPECT_EQ(other.text(), QString());

    // The user clicks back into the target, as the message asks, and retries.
    focusWindow(target.windowId());
    const Outcome retried = insert(*service, row.text.mid(arrived.size()), target.captured());
    EXPECT_TRUE(retried.result) << retried.errorText.toStdString();
    EXPECT_EQ(target.waitForText(row.text), row.text);
    EXPECT_EQ(other.text(), QString());
}

INSTANTIATE_TEST_SUITE_P(Moves, FocusMovedDuringTypingTest,
    ::testing::Values(FocusMoveCase { "SeenAfterTheFirstBatch", sentences(300), 0, true },
        // A move just after the check: no key of the next batch goes out.
        FocusMoveCase { "JustAfterTheCheck", sentences(300), 0, false },
        // Characters on borrowed key codes go out in batches, each once the target read the one before.
        FocusMoveCase { "ByTheTargetWhileItReadsABatch", manyDistinctCharacters(), 25, std::nullopt }),
    [](const auto& row) { return std::string(row.param.name); });

// A page still loading reads its keys and drops them; its window answers pings all the same, and it
// shows no text to check.
TEST_F(ExactInsertionTest, KeysATargetMayHaveDroppedAreNeverCalledASuccess)
{
    XlibTextTarget target;
    ASSERT_TRUE(target.start({ QStringLiteral("--drop-keys-ms"), QStringLiteral("3000") }));
    auto service = makeService({ Driver::unicodeTyping });
    const QString text = QStringLiteral("hello world");
    const Outcome early = insert(*service, text, target.captured());
    EXPECT_FALSE(early.result && early.result->checked)
        << "success reported, the target has \"" << target.text().toStdString() << '"';
    spinEventLoop(300ms);
    EXPECT_EQ(target.text(), QString());

    // Once it takes keys: no error, and no more said than can be known.
    QByteArray said;
    ASSERT_TRUE(waitUntil([&] {
        said += target.process().process().readAllStandardOutput();
        return said.contains("TAKING KEYS");
    }));
    const Outcome settled = insert(*service, text, target.captured());
    ASSERT_TRUE(settled.result) << settled.errorText.toStdString();
    EXPECT_FALSE(settled.result->checked);
    EXPECT_FALSE(settled.result->notice().isEmpty());
    EXPECT_EQ(target.waitForText(text), text);
}

// The window reads its keys (and answers pings) at once, but its field takes them in one by one.
TEST_F(ExactInsertionTest, TypingSucceedsOnlyOnceTheFieldShowsTheLastKeys)
{
    TextTargetProcess target;
    ASSERT_TRUE(target.start(60000, { QStringLiteral("--key-lag-ms"), QStringLiteral("4") }));
    const FocusedInsertionTargetRef captured = captureTextField(target.processId());
    ASSERT_TRUE(captured);
    auto service = makeService({ Driver::unicodeTyping });
    const QString text = sentences(150);
    const Outcome outcome = insert(*service, text, captured);
    ASSERT_TRUE(outcome.result) << outcome.errorText.toStdString();
    EXPECT_TRUE(outcome.result->checked);
    EXPECT_EQ(target.text(), text);
}

} // namespace
