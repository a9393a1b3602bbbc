#include "CoordinatorStreamFixture.h"

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "audio/AudioCaptureError.h"
#include "cloud/CloudClientError.h"
#include "coordinator/CoordinatorHelpers.h"
#include "insertion/TextInsertionTypes.h"

using namespace std::chrono_literals;

namespace tessvale {
namespace {

// A dictation from its start to its text, over the real connection to the fake service.
class CoordinatorStreamE2ETest : public CoordinatorStreamFixture
{
};

TEST_F(CoordinatorStreamE2ETest, PushToTalkStreamsInOrderAndInsertsTheCommittedText)
{
    stream().setCommittedText(QStringLiteral("Typed by the fake cloud."));
    stream().setCloseAfterCompletion(true);
    c().startPushToTalk();
    // Recorded before the service confirmed the session.
    ASSERT_TRUE(waitUntil([&] { return h().fakeRecorder.running; }));
    capture({ QByteArray(3200, 'a') });
    ASSERT_TRUE(phaseBecomes(DictationPhase::recording));
    QList<QByteArray> later;
    for (char fill = 'b'; fill <= 'k'; ++fill)
        later.append(QByteArray(3200, fill));
    capture(later);
    ASSERT_TRUE(waitUntil([&] { return frames().size() == 12; }));
    h().fakeRecorder.leftover = { QByteArray(1000, 'z') };
    stopAfterGrace([&] { c().stopPushToTalk(); });
    ASSERT_TRUE(waitUntil([&] { return c().phase() == DictationPhase::ready && !h().insertions.isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return stream().connection().closed; }));

    const QList<StreamFrame> sent = frames();
    EXPECT_EQ(sent.first().caseName, QStringLiteral("StartSession"));
    EXPECT_EQ(sent.last().caseName, QStringLiteral("StopSession"));
    EXPECT_EQ(count(QStringLiteral("StopSession")), 1);
    QByteArray expected(3200, 'a');
    for (const QByteArray& chunk : later)
        expected += chunk;
    expected += QByteArray(1000, 'z');
    EXPECT_EQ(sentAudio(), expected);
    EXPECT_EQ(stream().connection().closeCode, QWebSocketProtocol::CloseCodeNormal);
    ASSERT_EQ(h().insertions.size(), 1);
    EXPECT_EQ(h().insertions.first().text, QStringLiteral("Typed by the fake cloud."));
    EXPECT_TRUE(c().lastError().isEmpty());
}

TEST_F(CoordinatorStreamE2ETest, HandsFreeTogglesAndAPromotedPushToTalkStopsOnlyByTheToggle)
{
    // Hands-free: the toggle starts, the toggle stops.
    openHandsFree();
    capture({ QByteArray(3200, 'h') });
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("AudioChunk")) == 1; }));
    stopAfterGrace([&] { c().toggleHandsFree(); });
    ASSERT_TRUE(waitUntil([&] { return h().insertions.size() == 1 && c().phase() == DictationPhase::ready; }));
    EXPECT_EQ(frames().last().caseName, QStringLiteral("StopSession"));
    EXPECT_EQ(sentAudio(), QByteArray(3200, 'h'));

    // Held push-to-talk, promoted by the toggle: the release is ignored, the toggle stops it.
    c().startPushToTalk();
    ASSERT_TRUE(phaseBecomes(DictationPhase::recording));
    c().toggleHandsFree();
    h().settle();
    EXPECT_TRUE(h().logged(QStringLiteral("Promoted push-to-talk session to hands-free.")));
    stopAfterGrace([&] { c().stopPushToTalk(); });
    EXPECT_TRUE(h().logged(QStringLiteral("Ignored push-to-talk stop because push-to-talk is not active.")));
    capture({ QByteArray(3200, 'p') });
    spinEventLoop(100ms);
    EXPECT_EQ(c().phase(), DictationPhase::recording);
    EXPECT_TRUE(h().fakeRecorder.running);
    EXPECT_EQ(count(QStringLiteral("StopSession")), 0);
    stopAfterGrace([&] { c().toggleHandsFree(); });
    ASSERT_TRUE(waitUntil([&] { return h().insertions.size() == 2 && c().phase() == DictationPhase::ready; }));
    EXPECT_EQ(sentAudio(), QByteArray(3200, 'p'));
    EXPECT_EQ(stream().connectionCount(), 2);
}

TEST_F(CoordinatorStreamE2ETest, ACancelBeforeTheSessionOpenedMakesNoConnection)
{
    // The second toggle lands while the start still fetches the account.
    c().toggleHandsFree();
    c().toggleHandsFree();
    ASSERT_TRUE(waitUntil(
        [&] { return h().logged(QStringLiteral("Canceled hands-free dictation before the session opened.")); }));
    spinEventLoop(100ms);
    EXPECT_EQ(stream().connectionCount(), 0);
    EXPECT_EQ(h().fakeRecorder.starts, 0);
    EXPECT_FALSE(c().triggerMode());
    // The account fetched by the start signed the user in.
    EXPECT_EQ(c().phase(), DictationPhase::ready);
}

TEST_F(CoordinatorStreamE2ETest, ALateSessionRestoreLeavesTheDictationAloneOrEndsItBeforeSigningOut)
{
    for (const bool rejected : { false, true }) {
        SCOPED_TRACE(rejected ? "rejected" : "accepted");
        server().clearResponses();
        m_h = makeHarness();
        // The launch's account request is held back while the user dictates.
        server().holdNext("GET", QStringLiteral("/client/v1/me"));
        DictationCoordinatorTestAccess::restoreSavedSession(c());
        ASSERT_TRUE(waitUntil([&] { return server().heldCount() == 1; }));
        openHandsFree();
        if (rejected) {
            server().setResponse(
                "GET", QStringLiteral("/client/v1/me"), FakeHttpResponse::json(401, R"({"error":"Invalid API key"})"));
        }
        server().releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return c().didFinishSessionBootstrap(); }));
        if (!rejected) {
            spinEventLoop(50ms);
            EXPECT_EQ(c().phase(), DictationPhase::recording);
            EXPECT_TRUE(h().fakeRecorder.running);
            stopAfterGrace([&] { c().toggleHandsFree(); });
            ASSERT_TRUE(waitUntil([&] { return h().insertions.size() == 1 && c().phase() == DictationPhase::ready; }));
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return stream().connection().closed; }));
        EXPECT_EQ(count(QStringLiteral("CancelSession")), 1);
        EXPECT_FALSE(h().fakeRecorder.running);
        EXPECT_EQ(c().phase(), DictationPhase::signedOut);
        EXPECT_FALSE(h().storedAPIKey());
    }
}

TEST_F(CoordinatorStreamE2ETest, AnEarlyReleaseKeepsItsStopWhenTheServiceConfirmsInsideTheGrace)
{
    stream().setAutoRespond(false);
    c().startPushToTalk();
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("StartSession")) == 1; }));
    capture({ QByteArray(3200, 'e') });
    c().stopPushToTalk();
    h().settle();
    ASSERT_EQ(c().phase(), DictationPhase::finalizing);
    // The confirmation arrives while the stop waits for the recorder's last audio.
    stream().sendMessage(QStringLiteral("SessionStarted"), { sessionID() });
    stream().sendMessage(
        QStringLiteral("SessionStateChanged"), { sessionState(sessionID(), QStringLiteral("Recording")) });
    ASSERT_TRUE(waitUntil([&] {
        return h().logged(QStringLiteral("Server state for ") + sessionID().toUpper() + QStringLiteral(": Recording"));
    }));
    EXPECT_EQ(c().phase(), DictationPhase::finalizing);
    stream().setAutoRespond(true);
    h().advance(175ms);
    ASSERT_TRUE(waitUntil([&] { return h().insertions.size() == 1 && c().phase() == DictationPhase::ready; }));
    EXPECT_FALSE(h().fakeRecorder.running);
    EXPECT_EQ(count(QStringLiteral("StopSession")), 1);
    EXPECT_EQ(frames().last().caseName, QStringLiteral("StopSession"));
    EXPECT_EQ(sentAudio(), QByteArray(3200, 'e'));
}

TEST_F(CoordinatorStreamE2ETest, KeepAliveFollowsTheConfiguredIntervalAndARefusedPingEndsTheSession)
{
    // No keep-alive at all with an interval of 0.
    configure(32000, 0);
    openHandsFree();
    h().advance(60s);
    spinEventLoop(100ms);
    EXPECT_EQ(count(QStringLiteral("Ping")), 0);
    stopAfterGrace([&] { c().toggleHandsFree(); });
    ASSERT_TRUE(waitUntil([&] { return c().phase() == DictationPhase::ready; }));

    // The first ping 15 s in, and answered.
    configure(32000, 15);
    m_h = makeHarness();
    openHandsFree();
    h().advance(14s);
    spinEventLoop(50ms);
    EXPECT_EQ(count(QStringLiteral("Ping")), 0);
    h().advance(1s);
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("Ping")) == 1; }));
    EXPECT_EQ(frames().last().field.toString().toUpper(), sessionID().toUpper());
    spinEventLoop(50ms);
    EXPECT_EQ(c().phase(), DictationPhase::recording);

    // The next one ends the connection: the session ends, once, with the microphone closed.
    stream().setDropOnPing(true);
    h().advance(15s);
    ASSERT_TRUE(phaseBecomes(DictationPhase::error));
    EXPECT_FALSE(h().fakeRecorder.running);
    EXPECT_EQ(recoveryFetches(), 1);
    h().advance(15s);
    spinEventLoop(50ms);
    EXPECT_EQ(count(QStringLiteral("Ping")), 2);
}

TEST_F(CoordinatorStreamE2ETest, ChunksUpToTheLimitAreSentAndOneByteMoreEndsTheSession)
{
    configure(6400, 15);
    openHandsFree();
    capture({ QByteArray(6400, 'l') });
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("AudioChunk")) == 1; }));
    EXPECT_EQ(c().phase(), DictationPhase::recording);
    capture({ QByteArray(6401, 'o') });
    ASSERT_TRUE(phaseBecomes(DictationPhase::error));
    EXPECT_EQ(c().lastError(), QStringLiteral("Audio chunk exceeded cloud max size."));
    EXPECT_FALSE(h().fakeRecorder.running);
    ASSERT_TRUE(waitUntil([&] { return stream().connection().closed; }));
    EXPECT_EQ(sentAudio(), QByteArray(6400, 'l'));
}

TEST_F(CoordinatorStreamE2ETest, AnEmptyDictationSaysWhatReachedTheService)
{
    const QList<std::pair<int, QString>> rows = {
        { 0, QStringLiteral("No microphone audio reached Tessvale.") },
        { 8000, QStringLiteral("That dictation ended before enough audio reached Tessvale.") },
        { 20000, QStringLiteral("Tessvale received very quiet audio.") },
    };
    for (const auto& [bytes, expectedStart] : rows) {
        SCOPED_TRACE(bytes);
        openHandsFree();
        stream().setAutoRespond(false);
        capture(
            bytes > 0 ? QList<QByteArray> { QByteArray(bytes, 's') } : QList<QByteArray> {}, { 0.01f, 0.01f, 0.01f });
        ASSERT_TRUE(waitUntil([&] { return sentAudio().size() == bytes; }));
        spinEventLoop(50ms);
        stream().sendMessage(QStringLiteral("SessionStateChanged"),
            { sessionState(sessionID(), QStringLiteral("CompletedEmpty"), QStringLiteral("nothing heard")) });
        ASSERT_TRUE(waitUntil([&] { return !c().lastError().isEmpty(); }));
        EXPECT_TRUE(c().lastError().startsWith(expectedStart)) << c().lastError().toStdString();
        EXPECT_EQ(c().phase(), DictationPhase::ready);
        stream().sendMessage(QStringLiteral("SessionCompleted"), { sessionID() });
        ASSERT_TRUE(waitUntil([&] { return stream().connection().closed; }));
        EXPECT_FALSE(h().fakeRecorder.running);
        stream().setAutoRespond(true);
    }
}

} // namespace
} // namespace tessvale
