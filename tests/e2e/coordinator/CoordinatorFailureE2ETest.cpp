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

// Starts that fail, sessions the service or the connection ends, and the text recovered from them.
class CoordinatorFailureE2ETest : public CoordinatorStreamFixture
{
};

TEST_F(CoordinatorFailureE2ETest, AServerErrorMidStreamEndsTheSessionWithOrWithoutRecoveredText)
{
    for (const bool kept : { false, true }) {
        SCOPED_TRACE(kept ? "recovered" : "nothing kept");
        openHandsFree();
        if (kept)
            keepRecoverableText(QStringLiteral("Kept by the service."));
        stream().sendMessage(QStringLiteral("SessionError"), { QStringLiteral("Speech engine unavailable.") });
        ASSERT_TRUE(phaseBecomes(DictationPhase::error));
        h().settle();
        EXPECT_FALSE(h().fakeRecorder.running);
        EXPECT_EQ(c().lastError(), QStringLiteral("Speech engine unavailable.") + (kept ? kRecovered : QString()));
        EXPECT_EQ(c().canRetryFailedInsertion(), kept);
        // The socket stays open a moment for a commit that may follow, then closes.
        h().advance(150ms);
        ASSERT_TRUE(waitUntil([&] { return stream().connection().closed; }));
        EXPECT_EQ(stream().connection().closeCode, QWebSocketProtocol::CloseCodeNormal);
    }
    EXPECT_EQ(recoveryFetches(), 2);
    c().retryFailedInsertion();
    ASSERT_TRUE(waitUntil([&] { return h().insertions.size() == 1 && c().phase() == DictationPhase::ready; }));
    EXPECT_EQ(h().insertions.first().text, QStringLiteral("Kept by the service."));
}

TEST_F(CoordinatorFailureE2ETest, ADroppedConnectionRecoversTheTranscriptOnceForARetry)
{
    openHandsFree();
    keepRecoverableText(QStringLiteral("Saved on the service."));
    stream().drop();
    ASSERT_TRUE(phaseBecomes(DictationPhase::error));
    EXPECT_TRUE(c().lastError().endsWith(kRecovered));
    EXPECT_FALSE(h().fakeRecorder.running);

    c().retryFailedInsertion();
    ASSERT_TRUE(waitUntil([&] { return h().insertions.size() == 1; }));
    EXPECT_EQ(h().insertions.first().text, QStringLiteral("Saved on the service."));
    EXPECT_EQ(recoveryFetches(), 1);
}

TEST_F(CoordinatorFailureE2ETest, RecoveryIsFetchedOncePerSessionAndAwaitedByEachFailure)
{
    for (int session = 1; session <= 2; ++session) {
        openHandsFree();
        keepRecoverableText(QStringLiteral("Kept text %1.").arg(session));
        // An error, then the service's failed state for the same session while the fetch is out.
        stream().sendMessage(QStringLiteral("SessionError"), { QStringLiteral("Engine fault.") });
        stream().sendMessage(
            QStringLiteral("SessionStateChanged"), { sessionState(sessionID(), QStringLiteral("Failed")) });
        ASSERT_TRUE(waitUntil([&] { return stream().connection().closed; }));
        spinEventLoop(100ms);
        EXPECT_EQ(recoveryFetches(), session);
        EXPECT_EQ(c().phase(), DictationPhase::error);
        EXPECT_TRUE(c().lastError().endsWith(kRecovered)) << c().lastError().toStdString();
        EXPECT_TRUE(c().canRetryFailedInsertion());
    }
}

TEST_F(CoordinatorFailureE2ETest, TheServiceNeverConfirmingTimesTheStartOut)
{
    stream().setAutoRespond(false);
    c().startPushToTalk();
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("StartSession")) == 1; }));
    capture({ QByteArray(3200, 't') });
    h().advance(9s);
    EXPECT_EQ(c().phase(), DictationPhase::starting);
    h().advance(1s);
    ASSERT_TRUE(phaseBecomes(DictationPhase::error));
    EXPECT_EQ(c().lastError(), QStringLiteral("Tessvale took too long to start the dictation session."));
    EXPECT_FALSE(h().fakeRecorder.running);
    ASSERT_TRUE(waitUntil([&] { return stream().connection().closed; }));
    EXPECT_EQ(count(QStringLiteral("AudioChunk")), 0);
}

TEST_F(CoordinatorFailureE2ETest, AFailedInsertionIsRetriedAndARetryRacingACommitInsertsOnce)
{
    // The text did not reach the target: the retry inserts it.
    h().insertionError = std::make_exception_ptr(TextInsertionError(TextInsertionError::transcriptNotDelivered));
    openHandsFree();
    stopAfterGrace([&] { c().toggleHandsFree(); });
    ASSERT_TRUE(waitUntil([&] { return h().insertions.size() == 1 && c().phase() == DictationPhase::error; }));
    ASSERT_TRUE(c().canRetryFailedInsertion());
    h().insertionError = nullptr;
    c().retryFailedInsertion();
    ASSERT_TRUE(waitUntil([&] { return h().insertions.size() == 2 && c().phase() == DictationPhase::ready; }));
    EXPECT_EQ(h().insertions.at(1).text, h().insertions.at(0).text);

    // A recovery offers the text; the user retries as the service's commit of it arrives.
    h().insertions.clear();
    openHandsFree();
    keepRecoverableText(QStringLiteral("Raced words."));
    stream().sendMessage(QStringLiteral("SessionError"), { QStringLiteral("Late engine.") });
    ASSERT_TRUE(waitUntil([&] { return c().canRetryFailedInsertion(); }));
    h().insertionGate = OneShot<>();
    stream().sendMessage(QStringLiteral("TranscriptCommitted"),
        { QJsonObject { { QStringLiteral("SessionId"), sessionID() },
            { QStringLiteral("FinalText"), QStringLiteral("Raced words.") } } });
    c().retryFailedInsertion();
    spinEventLoop(200ms);
    h().insertionGate->resolve();
    ASSERT_TRUE(waitUntil([&] { return c().phase() == DictationPhase::ready; }));
    spinEventLoop(100ms);
    h().settle();
    EXPECT_EQ(h().insertions.size(), 1);
    EXPECT_EQ(c().transcriptHistory().count(), 2);
}

TEST_F(CoordinatorFailureE2ETest, MessagesOfAStaleSessionAreIgnored)
{
    openHandsFree();
    stopAfterGrace([&] { c().toggleHandsFree(); });
    ASSERT_TRUE(waitUntil([&] { return h().insertions.size() == 1 && c().phase() == DictationPhase::ready; }));
    const QString old = sessionID();

    openHandsFree();
    stream().sendMessage(QStringLiteral("TranscriptCommitted"),
        { QJsonObject {
            { QStringLiteral("SessionId"), old }, { QStringLiteral("FinalText"), QStringLiteral("Old.") } } });
    stream().sendMessage(
        QStringLiteral("SessionStateChanged"), { sessionState(old, QStringLiteral("Failed"), QStringLiteral("old")) });
    stream().sendMessage(QStringLiteral("SessionCompleted"), { old });
    ASSERT_TRUE(waitUntil([&] {
        return h().logged(QStringLiteral("Ignoring SessionCompleted for stale session ") + old.toUpper()
            + QStringLiteral(". Active session is ") + sessionID().toUpper() + QLatin1Char('.'));
    }));
    EXPECT_EQ(c().phase(), DictationPhase::recording);
    EXPECT_EQ(h().insertions.size(), 1);
    EXPECT_TRUE(h().fakeRecorder.running);
    stopAfterGrace([&] { c().toggleHandsFree(); });
    ASSERT_TRUE(waitUntil([&] { return h().insertions.size() == 2 && c().phase() == DictationPhase::ready; }));
}

TEST_F(CoordinatorFailureE2ETest, EveryStartFailureEndsAsItsRowSays)
{
    using Arrange = std::function<void(CoordinatorHarness&, FakeCloudServer&)>;
    struct Row
    {
        const char* name;
        Arrange arrange;
        // Shown in error, or while still signed out; empty: signed out with the expired-session text.
        QString shown;
        bool reported;
        bool reachesTheService;
        // The start's own account fetch signed the user in before the failure; else signed out stays
        // signed out.
        bool signedIn = false;
    };
    const QList<Row> rows = {
        { "microphone denied", [](auto& h, auto&) { h.microphoneStatus = MicrophoneAuthorizationStatus::denied; },
            AudioCaptureError::inputUnavailable().localizedDescription(), false, false },
        { "microphone refused",
            [](auto& h, auto&) {
                h.microphoneStatus = MicrophoneAuthorizationStatus::notDetermined;
                h.microphoneRequestGrants = false;
            },
            AudioCaptureError::inputUnavailable().localizedDescription(), false, false },
        { "accessibility", [](auto& h, auto&) { h.accessibilityTrusted = false; },
            TextInsertionError(TextInsertionError::missingAccessibilityPermission).localizedDescription(), false,
            false },
        { "no stored key", [](auto& h, auto&) { h.storeAPIKey(QString()); },
            CloudClientError::missingAPIKey().localizedDescription(), false, false },
        { "key rejected", [](auto& h, auto&) { h.storeAPIKey(QStringLiteral("tv_test_revokedkey")); }, QString(), false,
            true },
        { "account fails",
            [](auto&, auto& s) {
                s.setResponse(
                    "GET", QStringLiteral("/client/v1/me"), FakeHttpResponse::json(503, R"({"error":"Maintenance"})"));
            },
            QStringLiteral("*"), true, true },
        { "recorder fails",
            [](auto& h, auto&) {
                h.fakeRecorder.startError = std::make_exception_ptr(AudioCaptureError::converterUnavailable());
            },
            AudioCaptureError::converterUnavailable().localizedDescription(), true, true, true },
        { "stream refused", [](auto&, auto& s) { s.stream().setRejectUpgrades(true); }, QStringLiteral("*"), true, true,
            true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server().clearResponses();
        server().clearRequests();
        stream().setRejectUpgrades(false);
        m_h = makeHarness();
        row.arrange(h(), server());
        c().startPushToTalk();
        ASSERT_TRUE(waitUntil([&] {
            return !c().lastError().isEmpty()
                && (c().phase() == DictationPhase::error || c().phase() == DictationPhase::signedOut);
        }));
        spinEventLoop(100ms);
        h().settle();
        if (row.shown.isEmpty()) {
            EXPECT_EQ(c().phase(), DictationPhase::signedOut);
            EXPECT_EQ(c().lastError(), QStringLiteral("Saved session expired before dictation could start"));
            EXPECT_FALSE(h().storedAPIKey());
        } else {
            EXPECT_EQ(c().phase(), row.signedIn ? DictationPhase::error : DictationPhase::signedOut);
            EXPECT_TRUE(c().isShowingFailure());
            if (row.shown != QStringLiteral("*")) {
                EXPECT_EQ(c().lastError(), row.shown);
            }
            EXPECT_TRUE(h().logged(QStringLiteral("Failed to start recording: ") + c().lastError()));
        }
        EXPECT_EQ(h().reports.size(), row.reported ? 1 : 0) << h().reportContexts().join(',').toStdString();
        EXPECT_EQ(!server().requests().isEmpty(), row.reachesTheService);
        EXPECT_FALSE(c().triggerMode());
        EXPECT_FALSE(DictationCoordinatorTestAccess::sessionID(c()));
        EXPECT_FALSE(h().fakeRecorder.running);
        EXPECT_EQ(stream().openConnectionCount(), 0);
    }
}

} // namespace
} // namespace tessvale
