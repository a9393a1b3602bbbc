#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "cloud/CloudTransportError.h"
#include "cloud/ServerStreamMessage.h"
#include "insertion/TextInsertionTypes.h"
#include "support/coordinator/CoordinatorHarness.h"

using namespace std::chrono_literals;
using namespace tessvale;
using Access = DictationCoordinatorTestAccess;
using Case = ClientStreamMessage::Case;

namespace {

const QString kWaits = QStringLiteral("Next dictation starts when this one is done");

ServerStreamMessage stateChanged(const QUuid& id, const char* state)
{
    return ServerStreamMessage::sessionStateChanged({ id, FSharpUnionCase(QString::fromLatin1(state)), std::nullopt });
}

// The last dictation finishing, the user pressing again: the press waits for it, or cancels it while
// the service has not answered.
class CoordinatorFinishingTest : public ::testing::Test
{
protected:
    void SetUp() override { h.prepareDictation(); }
    DictationCoordinator& c() { return h.coordinator(); }

    // A hands-free dictation whose text arrived and goes in until the insertion gate opens.
    QUuid insertHeld()
    {
        h.insertionGate.emplace();
        const QUuid id = h.openDictation(true);
        c().toggleHandsFree();
        h.settle();
        h.advance(h.services().timing.stopCaptureGracePeriod);
        h.deliver(ServerStreamMessage::transcriptCommitted({ id, QStringLiteral("First words.") }));
        EXPECT_EQ(c().phase(), DictationPhase::inserting);
        return id;
    }
    void finishInsertion()
    {
        h.insertionGate->resolve();
        h.settle();
    }

    // A hands-free dictation stopped, its audio sent and the service silent.
    QUuid stalledAfterStop(bool handsFree = true)
    {
        const QUuid id = h.openDictation(handsFree);
        h.fakeRecorder.chunk(QByteArray(3200, 'a'));
        h.settle();
        handsFree ? c().toggleHandsFree() : c().stopPushToTalk();
        h.settle();
        h.advance(h.services().timing.stopCaptureGracePeriod);
        EXPECT_EQ(h.stream().count(Case::stopSession), 1);
        EXPECT_EQ(c().phase(), DictationPhase::finalizing);
        return id;
    }

    CoordinatorHarness h;
};

TEST_F(CoordinatorFinishingTest, AToggleWhileTheTextGoesInStartsTheNextDictationOnceItIsIn)
{
    insertHeld();
    const quint64 starts = Access::startGeneration(c());
    c().toggleHandsFree();
    h.settle();
    // Not lost: the press waits, and the HUD says so.
    EXPECT_EQ(c().queuedStart(), DictationTriggerMode::handsFree);
    EXPECT_EQ(c().hudSubtitle(), kWaits);
    EXPECT_EQ(Access::startGeneration(c()), starts);

    finishInsertion();
    EXPECT_EQ(h.insertions.size(), 1);
    EXPECT_EQ(Access::startGeneration(c()), starts + 1);
    EXPECT_EQ(c().phase(), DictationPhase::starting);
    EXPECT_EQ(c().triggerMode(), DictationTriggerMode::handsFree);
    EXPECT_FALSE(c().queuedStart());
    h.deliver(ServerStreamMessage::sessionStarted(h.stream().sessionID()));
    ASSERT_EQ(c().phase(), DictationPhase::recording);

    // The user's next press stops the dictation the waiting press started.
    c().toggleHandsFree();
    h.settle();
    EXPECT_EQ(c().phase(), DictationPhase::finalizing);
}

TEST_F(CoordinatorFinishingTest, AWaitingPressIsTakenBackByItsReleaseOrSecondToggle)
{
    const std::function<void()> pressAndTakeBack[] = {
        [this] {
            c().startPushToTalk();
            h.settle();
            EXPECT_EQ(c().queuedStart(), DictationTriggerMode::pushToTalk);
            c().stopPushToTalk();
        },
        [this] {
            c().toggleHandsFree();
            h.settle();
            EXPECT_EQ(c().queuedStart(), DictationTriggerMode::handsFree);
            c().toggleHandsFree();
        },
    };
    for (const auto& press : pressAndTakeBack) {
        insertHeld();
        const quint64 starts = Access::startGeneration(c());
        press();
        h.settle();
        EXPECT_FALSE(c().queuedStart());
        finishInsertion();
        EXPECT_EQ(Access::startGeneration(c()), starts);
        EXPECT_EQ(c().phase(), DictationPhase::ready);
    }
}

// What the HUD says about the last dictation must be read: the press does not replace it.
TEST_F(CoordinatorFinishingTest, AWaitingPressGivesWayToAFailureTheHUDShows)
{
    h.insertionError = errorOf(TextInsertionError(TextInsertionError::Case::pasteNotTaken));
    insertHeld();
    const quint64 starts = Access::startGeneration(c());
    c().startPushToTalk();
    h.settle();
    ASSERT_TRUE(c().queuedStart());
    finishInsertion();
    EXPECT_EQ(c().phase(), DictationPhase::error);
    EXPECT_TRUE(c().isShowingFailure());
    EXPECT_TRUE(c().canRetryFailedInsertion());
    EXPECT_FALSE(c().queuedStart());
    EXPECT_EQ(Access::startGeneration(c()), starts);
}

TEST_F(CoordinatorFinishingTest, AStalledServiceIsCancelledByTheToggleOrTheStopControl)
{
    struct Row
    {
        const char* name;
        bool handsFree;
        std::function<void(DictationCoordinator&)> cancel;
    };
    const Row rows[] = {
        { "toggle", true, [](DictationCoordinator& c) { c.toggleHandsFree(); } },
        { "HUD stop control, hands-free", true, [](DictationCoordinator& c) { c.stopDictation(); } },
        { "HUD stop control, push-to-talk", false, [](DictationCoordinator& c) { c.stopDictation(); } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QUuid id = stalledAfterStop(row.handsFree);
        h.deliver(stateChanged(id, "PostProcessing"));
        h.advance(5s);
        ASSERT_EQ(c().phase(), DictationPhase::postProcessing);

        row.cancel(c());
        h.settle();
        EXPECT_EQ(c().phase(), DictationPhase::ready);
        EXPECT_FALSE(c().shouldShowHUD());
        EXPECT_EQ(h.stream().cases().last(), Case::cancelSession);
        EXPECT_TRUE(h.stream().disconnected);
        EXPECT_FALSE(Access::sessionID(c()));
        EXPECT_FALSE(h.fakeRecorder.running);

        // The text that comes after all goes nowhere, and no failure is made of the cancel.
        h.stream().deliver(ServerStreamMessage::transcriptCommitted({ id, QStringLiteral("Late words.") }));
        h.stream().terminate();
        h.settle();
        h.advance(h.services().timing.sessionCompletionTimeout);
        EXPECT_TRUE(h.insertions.isEmpty());
        EXPECT_EQ(c().phase(), DictationPhase::ready);
        EXPECT_FALSE(c().isShowingFailure());
    }
}

// Cancelled during the stop's grace, with its last words still on their way: nothing more goes out.
TEST_F(CoordinatorFinishingTest, ACancelDuringTheStopsGraceSendsNoMoreAudio)
{
    h.openDictation(true);
    c().toggleHandsFree();
    h.settle();
    ASSERT_EQ(c().phase(), DictationPhase::finalizing);
    ASSERT_TRUE(h.fakeRecorder.running);
    h.fakeRecorder.leftover = { QByteArray(3200, 'z') };
    c().toggleHandsFree();
    h.settle();
    h.advance(h.services().timing.stopCaptureGracePeriod);
    EXPECT_FALSE(h.fakeRecorder.running);
    EXPECT_EQ(h.stream().count(Case::stopSession), 0);
    EXPECT_EQ(h.stream().count(Case::audioChunk), 0);
    EXPECT_EQ(h.stream().count(Case::cancelSession), 1);
    EXPECT_EQ(c().phase(), DictationPhase::ready);
}

// A push-to-talk press during a stall waits; the toggle cancels the stalled one, and the held key's
// dictation starts at once.
TEST_F(CoordinatorFinishingTest, AHeldPressStartsAsSoonAsTheStalledDictationIsCancelled)
{
    const quint64 starts = Access::startGeneration(c());
    const QUuid stalled = stalledAfterStop(false);
    c().startPushToTalk();
    h.settle();
    ASSERT_EQ(c().queuedStart(), DictationTriggerMode::pushToTalk);
    EXPECT_EQ(c().hudSubtitle(), kWaits);
    c().toggleHandsFree();
    h.settle();
    EXPECT_EQ(Access::startGeneration(c()), starts + 2);
    EXPECT_EQ(c().phase(), DictationPhase::starting);
    EXPECT_EQ(c().triggerMode(), DictationTriggerMode::pushToTalk);
    EXPECT_NE(h.stream().sessionID(), stalled);
    EXPECT_EQ(h.streams.first()->count(Case::cancelSession), 1);
}

// Stopped and cancelled before its stream opened (every send waits for the opening, as on a real
// socket), then the opening fails, before or during the cancel's close: the service never had the
// session, so nothing is sent to cancel it, and the user, who asked for nothing more, sees no failure.
TEST(CoordinatorCancelBeforeOpeningTest, AFailedOpeningAfterTheCancelIsNoFailure)
{
    struct Row
    {
        const char* name;
        bool stopControl;
        bool closeHeld;
        CloudTransportError error;
    };
    const Row rows[] = {
        { "toggle, refused", false, false, CloudTransportError::refusedOpening(401) },
        { "stop control, refused during the close", true, true, CloudTransportError::refusedOpening(401) },
        { "toggle, timed out during the close", false, true,
            CloudTransportError(CloudTransportError::Code::timedOut, QStringLiteral("The request timed out.")) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CoordinatorHarness h;
        h.prepareDictation();
        DictationCoordinator& c = h.coordinator();
        h.streamSendFailure = [&h](const ClientStreamMessage&) {
            h.stream().holdSends = true;
            return std::exception_ptr();
        };
        c.startPushToTalk();
        h.settle();
        c.stopPushToTalk();
        h.settle();
        h.advance(h.services().timing.stopCaptureGracePeriod);
        ASSERT_EQ(c.phase(), DictationPhase::finalizing);
        OneShot<> closed;
        if (row.closeHeld)
            h.stream().disconnectGate = closed;

        row.stopControl ? c.stopDictation() : c.toggleHandsFree();
        h.settle();
        EXPECT_EQ(c.phase(), DictationPhase::ready);
        h.stream().failOpening(errorOf(row.error));
        h.settle();
        closed.resolve();
        h.settle();
        EXPECT_EQ(h.stream().count(Case::cancelSession), 0);
        EXPECT_TRUE(h.stream().disconnected);
        EXPECT_EQ(c.phase(), DictationPhase::ready);
        EXPECT_FALSE(c.isShowingFailure());
        EXPECT_TRUE(h.reports.isEmpty()) << h.reportContexts().join(',').toStdString();
        EXPECT_TRUE(h.storedAPIKey());

        h.streamSendFailure = nullptr;
        h.openDictation();
        EXPECT_EQ(c.phase(), DictationPhase::recording);
    }
}

} // namespace
