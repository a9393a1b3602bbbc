#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "cloud/CloudRestResponses.h"
#include "cloud/CloudTransportError.h"
#include "cloud/ServerStreamMessage.h"
#include "insertion/TextInsertionTypes.h"
#include "support/coordinator/CoordinatorHarness.h"

using namespace std::chrono_literals;
using namespace tessvale;
using Access = DictationCoordinatorTestAccess;
using Case = ClientStreamMessage::Case;

namespace {

class CoordinatorHUDTest : public ::testing::Test
{
protected:
    void SetUp() override { h.prepareDictation(); }

    DictationCoordinator& c() { return h.coordinator(); }
    const CoordinatorTiming& timing() { return h.services().timing; }

    CoordinatorHarness h;
};

// The microphone waits for the HUD.

TEST_F(CoordinatorHUDTest, TheMicrophoneOpensOnlyOnceTheHUDIsOnScreen)
{
    h.hud.held = true;
    c().startPushToTalk();
    h.settle();
    ASSERT_EQ(c().phase(), DictationPhase::starting);
    EXPECT_EQ(h.hud.requests, 1);
    EXPECT_FALSE(h.fakeRecorder.running) << "the microphone opened before the HUD was on screen";
    h.advance(timing().hudShownTimeout / 2);
    EXPECT_FALSE(h.fakeRecorder.running);

    h.hud.answer();
    h.settle();
    EXPECT_TRUE(h.fakeRecorder.running);
    EXPECT_TRUE(h.hud.onScreen);
    EXPECT_EQ(h.stream().cases().value(0), Case::startSession);
}

TEST_F(CoordinatorHUDTest, AHUDThatNeverComesUpHoldsTheMicrophoneOnlyForItsBound)
{
    QStringList violations;
    h.onInvariantViolation = [&](const QString& violation) { violations.append(violation); };
    h.hud.held = true;
    c().toggleHandsFree();
    h.settle();
    h.advance(timing().hudShownTimeout - 1ms);
    EXPECT_FALSE(h.fakeRecorder.running);
    h.advance(1ms);
    EXPECT_TRUE(h.fakeRecorder.running);
    EXPECT_TRUE(h.logged(QStringLiteral("The HUD did not come on screen in time; opening the microphone anyway.")));
    // The one exception the invariant sees: the desktop never showed the window.
    EXPECT_FALSE(violations.isEmpty());
}

TEST_F(CoordinatorHUDTest, AStopWhileTheHUDComesUpRecordsNothing)
{
    for (const bool handsFree : { false, true }) {
        SCOPED_TRACE(handsFree ? "hands-free" : "push-to-talk");
        h.hud.held = true;
        handsFree ? c().toggleHandsFree() : c().startPushToTalk();
        h.settle();
        ASSERT_EQ(c().phase(), DictationPhase::starting);
        handsFree ? c().toggleHandsFree() : c().stopPushToTalk();
        h.settle();
        h.hud.answer();
        h.settle();
        EXPECT_EQ(h.fakeRecorder.starts, 0);
        EXPECT_EQ(c().phase(), DictationPhase::ready);
        EXPECT_FALSE(Access::sessionID(c()));
        EXPECT_TRUE(h.stream().disconnected);
        EXPECT_EQ(h.stream().count(Case::startSession), 0);
    }
}

// A dictation that ends by a failure says so in the HUD, and a press meanwhile only dismisses it.

TEST_F(CoordinatorHUDTest, AFailureShownInTheHUDTakesTheNextPressAsItsDismissal)
{
    const std::function<void()> presses[] = { [this] { c().toggleHandsFree(); }, [this] { c().startPushToTalk(); } };
    for (const auto& press : presses) {
        h.openDictation(true);
        ASSERT_EQ(c().phase(), DictationPhase::recording);
        h.stream().terminate(errorOf(CloudTransportError(
            CloudTransportError::Code::connectionLost, QStringLiteral("The streaming connection was lost."))));
        h.settle();
        ASSERT_EQ(c().phase(), DictationPhase::error);
        EXPECT_TRUE(c().isShowingFailure());
        EXPECT_TRUE(c().shouldShowHUD());

        const int transports = h.transportsMade;
        press();
        h.settle();
        EXPECT_EQ(h.transportsMade, transports) << "a press while the failure was shown started a recording";
        EXPECT_FALSE(h.fakeRecorder.running);
        EXPECT_FALSE(c().isShowingFailure());
        EXPECT_FALSE(c().shouldShowHUD());
        EXPECT_EQ(c().phase(), DictationPhase::error);
        c().stopPushToTalk();
        h.settle();
    }
    // Once the failure is no longer shown, the press starts again.
    c().toggleHandsFree();
    h.settle();
    EXPECT_EQ(c().phase(), DictationPhase::starting);
}

// The press no longer replaces the failed session at once: its late confirmation must not revive it.
TEST_F(CoordinatorHUDTest, AFailedSessionsLateConfirmationLeavesTheErrorShown)
{
    const QUuid id = h.openDictation(true, false);
    h.deliver(ServerStreamMessage::sessionError(QStringLiteral("The service failed.")));
    ASSERT_EQ(c().phase(), DictationPhase::error);
    c().toggleHandsFree();
    h.settle();
    h.deliver(ServerStreamMessage::sessionStarted(id));
    EXPECT_EQ(c().phase(), DictationPhase::error);
    EXPECT_FALSE(h.fakeRecorder.running);
    h.advance(timing().sessionErrorDisconnectGracePeriod);
    EXPECT_FALSE(Access::sessionID(c()));
    EXPECT_EQ(c().phase(), DictationPhase::error);
}

TEST_F(CoordinatorHUDTest, AFailureIsShownForAMomentAndTheMenuStartReplacesIt)
{
    // Its least time, however long its text.
    h.services().timing.failureReadingPace = 0ms;
    h.openDictation(true);
    h.stream().terminate();
    h.settle();
    ASSERT_EQ(c().phase(), DictationPhase::error);
    ASSERT_TRUE(c().isShowingFailure());
    h.advance(timing().failureShownFor - 1ms);
    EXPECT_TRUE(c().isShowingFailure());
    h.advance(1ms);
    EXPECT_FALSE(c().isShowingFailure());
    EXPECT_FALSE(c().shouldShowHUD());

    // The menu's start is a start the user chose: it goes ahead.
    h.openDictation(true);
    h.stream().terminate();
    h.settle();
    ASSERT_TRUE(c().isShowingFailure());
    c().toggleRecording();
    h.settle();
    EXPECT_FALSE(c().isShowingFailure());
    EXPECT_EQ(c().phase(), DictationPhase::starting);
}

TEST_F(CoordinatorHUDTest, AKeyRefusedAtTheOpeningIsShownSignedOut)
{
    h.streamSendFailure = [](const ClientStreamMessage& message) {
        return message.messageCase() == Case::startSession ? errorOf(CloudTransportError::refusedOpening(401))
                                                           : std::exception_ptr();
    };
    c().startPushToTalk();
    h.settle();
    ASSERT_EQ(c().phase(), DictationPhase::signedOut);
    EXPECT_FALSE(h.fakeRecorder.running);
    EXPECT_TRUE(c().isShowingFailure());
    EXPECT_TRUE(c().shouldShowHUD());
    EXPECT_FALSE(c().displayErrorText().isEmpty());
}

TEST_F(CoordinatorHUDTest, AFailedInsertionIsShownWithItsRetry)
{
    h.insertionError = errorOf(TextInsertionError(TextInsertionError::Case::transcriptNotDelivered));
    const QUuid id = h.openDictation();
    h.deliver(ServerStreamMessage::transcriptCommitted({ id, QStringLiteral("Hello there.") }));
    ASSERT_EQ(c().phase(), DictationPhase::error);
    EXPECT_TRUE(c().isShowingFailure());
    EXPECT_TRUE(c().shouldShowHUD());
    EXPECT_TRUE(c().canRetryFailedInsertion());

    // The retry ends the failure notice: the HUD tells of the text going in, not of the failure.
    h.insertionError = nullptr;
    h.insertionGate.emplace();
    c().retryFailedInsertion();
    h.settle();
    ASSERT_EQ(c().phase(), DictationPhase::inserting);
    EXPECT_FALSE(c().isShowingFailure());
    EXPECT_EQ(c().hudTitle(), QStringLiteral("Inserting"));
}

// The stream drops and the service is slow to say whether it kept the text: the phase waits for that
// answer, but the HUD stops saying it listens the moment the microphone closes, and a stop meanwhile
// stops nothing.
TEST_F(CoordinatorHUDTest, AnInterruptedDictationStopsSayingItListensWhileItsTextIsAskedFor)
{
    DictationSessionRecoveryResponse nothing;
    h.recoveryAnswer = CloudAnswer<DictationSessionRecoveryResponse> { nothing, nullptr, OneShot<>() };
    h.openDictation(true);
    ASSERT_EQ(c().hudSubtitle(), QStringLiteral("Listening for speech"));
    h.stream().terminate();
    h.settle();
    ASSERT_EQ(h.cloudCalls.value("recovery"), 1);
    EXPECT_FALSE(h.fakeRecorder.running);
    EXPECT_TRUE(c().isSettlingFailure());
    EXPECT_TRUE(c().shouldShowHUD());
    EXPECT_EQ(c().hudTitle(), QStringLiteral("Dictation interrupted"));
    EXPECT_EQ(c().hudSubtitle(), QStringLiteral("Checking the service for your text"));

    c().toggleHandsFree();
    c().stopDictation();
    h.settle();
    h.advance(10s);
    EXPECT_NE(c().phase(), DictationPhase::finalizing);
    EXPECT_NE(c().hudSubtitle(), QStringLiteral("Listening for speech"));
    EXPECT_NE(c().hudTitle(), QStringLiteral("Finalizing"));

    h.recoveryAnswer->gate->resolve();
    h.settle();
    EXPECT_EQ(c().phase(), DictationPhase::error);
    EXPECT_FALSE(c().isSettlingFailure());
    EXPECT_TRUE(c().isShowingFailure());
    EXPECT_EQ(c().displayErrorText(), QStringLiteral("The dictation connection closed unexpectedly."));
}

// A dictation that found no speech inserts nothing and says so, and every failure stays as long as its
// text takes to read.
TEST_F(CoordinatorHUDTest, AnEmptyDictationIsShownAndLongerTextsStayLonger)
{
    const QUuid id = h.openDictation();
    h.fakeRecorder.chunk(QByteArray(32000, 's'));
    h.fakeRecorder.level(0.4f);
    h.settle();
    c().stopPushToTalk();
    h.settle();
    h.advance(timing().stopCaptureGracePeriod);
    h.deliver(ServerStreamMessage::sessionStateChanged(
        { id, FSharpUnionCase(QStringLiteral("CompletedEmpty")), std::nullopt }));
    h.deliver(ServerStreamMessage::sessionCompleted(id));
    EXPECT_EQ(c().phase(), DictationPhase::ready);
    ASSERT_EQ(c().displayErrorText(), QStringLiteral("No speech detected."));
    EXPECT_TRUE(c().shouldShowHUD()) << "nothing was inserted and nothing said so";
    h.advance(timing().failureShownFor - 1ms);
    EXPECT_TRUE(c().shouldShowHUD());
    h.advance(1ms);
    EXPECT_FALSE(c().shouldShowHUD());

    // No audio at all: the longer advice stays until it can be read.
    const QUuid silent = h.openDictation();
    c().stopPushToTalk();
    h.settle();
    h.advance(timing().stopCaptureGracePeriod);
    h.deliver(ServerStreamMessage::sessionStateChanged(
        { silent, FSharpUnionCase(QStringLiteral("CompletedEmpty")), std::nullopt }));
    const qsizetype characters = c().displayErrorText().size();
    ASSERT_GT(characters, 100);
    const Duration readingTime = timing().failureReadingPace * characters;
    ASSERT_GT(readingTime, timing().failureShownFor + 1s);
    h.advance(readingTime - 1ms);
    EXPECT_TRUE(c().isShowingFailure());
    h.advance(1ms);
    EXPECT_FALSE(c().isShowingFailure());
}

// Signed out stays signed out: a press says why for a moment, and the phase and the tray icon stay.
TEST(CoordinatorSignedOutPressTest, APressWhileSignedOutLeavesTheStateSignedOut)
{
    CoordinatorHarness h;
    DictationCoordinator& c = h.coordinator();
    Access::restoreSavedSession(c);
    h.settle();
    ASSERT_EQ(c.phase(), DictationPhase::signedOut);
    const QString icon = c.menuBarSymbolName();
    QList<DictationPhase> phases;
    QObject::connect(&c, &DictationCoordinator::phaseChanged, [&](DictationPhase phase) { phases.append(phase); });
    for (const std::function<void()>& press :
        { std::function<void()>([&] { c.startPushToTalk(); }), std::function<void()>([&] { c.toggleHandsFree(); }) }) {
        press();
        h.settle();
        EXPECT_EQ(c.phase(), DictationPhase::signedOut);
        EXPECT_EQ(c.menuBarSymbolName(), icon);
        EXPECT_TRUE(c.isShowingFailure());
        EXPECT_TRUE(c.shouldShowHUD());
        EXPECT_EQ(c.displayErrorText(), QStringLiteral("You are signed out."));
        h.advance(h.services().timing.failureShownFor);
        EXPECT_FALSE(c.shouldShowHUD());
    }
    EXPECT_FALSE(phases.contains(DictationPhase::error));
}

} // namespace
