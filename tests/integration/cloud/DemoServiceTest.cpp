#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QUuid>

#include "DecoderPool.h"
#include "SpeechSessions.h"
#include "cloud/CloudAPIClient.h"
#include "cloud/CloudTransportError.h"
#include "cloud/CloudWebSocketSession.h"
#include "cloud/LoopbackTrust.h"
#include "support/async/TaskRunner.h"
#include "support/cloud/FakeCloudFixture.h"
#include "support/cloud/SpeechRecordings.h"

using namespace std::chrono_literals;

namespace tessvale {
namespace {

// One dictation over the demo's real WebSocket, as the application streams it: 100 ms chunks.
class DemoDictation
{
public:
    DemoDictation(const QUrl& url, const QString& apiKey)
        : m_session(url, apiKey)
    {
        m_session.connect([this](const ServerStreamMessage& message) { received.push_back(message); },
            [this](std::exception_ptr) { ended = true; });
    }

    void start()
    {
        send(ClientStreamMessage::startSession(
            StartSessionPayload { id, QUuid::createUuid(), QStringLiteral("1.0.0"), std::nullopt }));
    }
    void sendAudio(const QByteArray& pcm)
    {
        for (qsizetype offset = 0; offset < pcm.size(); offset += 3200)
            send(ClientStreamMessage::audioChunk(m_sequence++, QString::fromLatin1(pcm.mid(offset, 3200).toBase64())));
    }
    void send(const ClientStreamMessage& message) { runTask(m_session.send(message)); }

    // What arrived, one word each: the case, and the state of a state change ("FinalizingStt").
    QStringList cases() const
    {
        QStringList names;
        for (const ServerStreamMessage& message : received) {
            if (const auto* change = message.sessionStateChangedPayload())
                names << change->state.Case;
            else
                names << caseName(message.messageCase());
        }
        return names;
    }
    bool has(const QString& name) const { return cases().contains(name); }
    std::vector<QString> partials() const
    {
        std::vector<QString> texts;
        for (const ServerStreamMessage& message : received) {
            if (const auto* partial = message.partialTranscriptPayload())
                texts.push_back(partial->text);
        }
        return texts;
    }
    const ServerStreamMessage* find(ServerStreamMessage::Case wanted) const
    {
        for (const ServerStreamMessage& message : received) {
            if (message.messageCase() == wanted)
                return &message;
        }
        return nullptr;
    }

    const QUuid id = QUuid::createUuid();
    std::vector<ServerStreamMessage> received;
    bool ended = false;

private:
    static QString caseName(ServerStreamMessage::Case messageCase)
    {
        switch (messageCase) {
        case ServerStreamMessage::Case::sessionStarted:
            return QStringLiteral("SessionStarted");
        case ServerStreamMessage::Case::sessionStateChanged:
            return QStringLiteral("SessionStateChanged");
        case ServerStreamMessage::Case::partialTranscript:
            return QStringLiteral("PartialTranscript");
        case ServerStreamMessage::Case::finalTranscript:
            return QStringLiteral("FinalTranscript");
        case ServerStreamMessage::Case::transcriptCommitted:
            return QStringLiteral("TranscriptCommitted");
        case ServerStreamMessage::Case::usageSnapshot:
            return QStringLiteral("UsageSnapshot");
        case ServerStreamMessage::Case::sessionError:
            return QStringLiteral("SessionError");
        case ServerStreamMessage::Case::sessionCompleted:
            return QStringLiteral("SessionCompleted");
        case ServerStreamMessage::Case::pong:
            return QStringLiteral("Pong");
        }
        return {};
    }

    CloudWebSocketSession m_session;
    qint64 m_sequence = 0;
};

// The local demo as the application meets it: no TLS configuration of its own, only the CA file, and
// PocketSphinx behind the stream. Two decoders, loaded once for the whole suite.
class DemoServiceTest : public FakeCloudFixture
{
protected:
    static void SetUpTestSuite()
    {
        QString error;
        s_pool = DecoderPool::create(SpeechModelFiles::installed(), {}, &error, 2);
        s_error = error;
    }
    static void TearDownTestSuite() { s_pool.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_pool) << s_error.toStdString();
        FakeCloudFixture::SetUp();
        server().stream().setRecognizer(s_pool.get());
        server().stream().setKeepRecords(false);
        qputenv(loopbackCAFileVariable, authority().caCertificatePath().toLocal8Bit());
        goForward = testing::rawSpeechRecording(QStringLiteral("goforward.raw"));
        ASSERT_FALSE(goForward.pcm.isEmpty()) << "install pocketsphinx-testdata";
    }
    void TearDown() override
    {
        qunsetenv(loopbackCAFileVariable);
        FakeCloudFixture::TearDown();
        // Every decoder is free again once its sessions ended.
        EXPECT_TRUE(waitUntil([] { return s_pool->busyCount() == 0; }));
    }

    std::unique_ptr<DemoDictation> dictation()
    {
        return std::make_unique<DemoDictation>(server().stream().url(), server().acceptedApiKey());
    }

    static inline std::unique_ptr<DecoderPool> s_pool;
    static inline QString s_error;
    testing::SpeechRecording goForward;
};

TEST_F(DemoServiceTest, TheCAFileAloneLetsTheClientsIn)
{
    QNetworkAccessManager network;
    const CloudAPIClient client(&network);
    EXPECT_EQ(runTask(client.fetchHealth(server().restOrigin())), QStringLiteral("ok"));

    // Without it the stand-in's certificate is refused, as any unknown one is (a new manager: no
    // connection kept open from before).
    qunsetenv(loopbackCAFileVariable);
    QNetworkAccessManager fresh;
    EXPECT_THROW(runTask(CloudAPIClient(&fresh).fetchHealth(server().restOrigin())), CloudTransportError);
}

TEST_F(DemoServiceTest, SpeechIsHeardWhileItArrivesAndCommittedAtTheStop)
{
    auto user = dictation();
    user->start();
    const qsizetype half = goForward.pcm.size() / 2 / 3200 * 3200;
    user->sendAudio(goForward.pcm.left(half));
    ASSERT_TRUE(waitUntil([&] { return !user->partials().empty() || user->ended; }))
        << user->cases().join(' ').toStdString();
    user->sendAudio(goForward.pcm.mid(half));
    user->send(ClientStreamMessage::stopSession());
    ASSERT_TRUE(waitUntil([&] { return user->has(QStringLiteral("SessionCompleted")) || user->ended; }));

    EXPECT_EQ(user->cases().mid(0, 2), (QStringList { "SessionStarted", "Recording" }));
    QStringList end = user->cases().mid(user->cases().indexOf(QStringLiteral("FinalizingStt")));
    EXPECT_EQ(end, (QStringList { "FinalizingStt", "FinalTranscript", "TranscriptCommitted", "SessionCompleted" }))
        << user->cases().join(' ').toStdString();
    const auto* final = user->find(ServerStreamMessage::Case::finalTranscript)->finalTranscriptPayload();
    EXPECT_EQ(final->rawText, goForward.words);
    EXPECT_EQ(final->finalText, QStringLiteral("Go forward ten meters."));
    const auto* committed = user->find(ServerStreamMessage::Case::transcriptCommitted)->transcriptCommittedPayload();
    EXPECT_EQ(committed->sessionID, user->id);
    EXPECT_EQ(committed->finalText, QStringLiteral("Go forward ten meters."));
    EXPECT_EQ(user->find(ServerStreamMessage::Case::sessionCompleted)->sessionID(), user->id);
    // Each partial says something new.
    const std::vector<QString> partials = user->partials();
    for (size_t index = 1; index < partials.size(); ++index)
        EXPECT_NE(partials[index], partials[index - 1]);
}

TEST_F(DemoServiceTest, SilenceEndsEmptyAndACancelCommitsNothing)
{
    auto quiet = dictation();
    quiet->start();
    quiet->sendAudio(QByteArray(2 * 32000, '\0'));
    quiet->send(ClientStreamMessage::stopSession());
    ASSERT_TRUE(waitUntil([&] { return quiet->has(QStringLiteral("SessionCompleted")) || quiet->ended; }));
    EXPECT_EQ(quiet->cases(),
        (QStringList { "SessionStarted", "Recording", "FinalizingStt", "CompletedEmpty", "SessionCompleted" }));

    auto cancelled = dictation();
    cancelled->start();
    cancelled->sendAudio(goForward.pcm);
    cancelled->send(ClientStreamMessage::cancelSession());
    ASSERT_TRUE(waitUntil([&] { return cancelled->ended; }));
    // Time for a decoder that went on to say so.
    spinEventLoop(300ms);
    EXPECT_FALSE(cancelled->has(QStringLiteral("FinalTranscript")));
    EXPECT_FALSE(cancelled->has(QStringLiteral("TranscriptCommitted")));
    EXPECT_TRUE(cancelled->has(QStringLiteral("CanceledByClient"))) << cancelled->cases().join(' ').toStdString();
}

TEST_F(DemoServiceTest, SessionsSideBySideEachGetTheirOwnWordsAndOneTooManyIsRefused)
{
    const testing::SpeechRecording something = testing::rawSpeechRecording(QStringLiteral("something.raw"));
    auto first = dictation();
    auto second = dictation();
    first->start();
    second->start();
    ASSERT_TRUE(waitUntil([&] { return first->has("Recording") && second->has("Recording"); }));
    // Beyond the limit: refused with words the user can act on, and no session begins.
    auto third = dictation();
    third->start();
    ASSERT_TRUE(waitUntil([&] { return third->has(QStringLiteral("SessionError")) || third->ended; }));
    EXPECT_EQ(third->find(ServerStreamMessage::Case::sessionError)->text(), SpeechSessions::busyText(2));
    EXPECT_FALSE(third->has(QStringLiteral("SessionStarted")));
    third->send(ClientStreamMessage::stopSession());

    // Interleaved, chunk by chunk.
    for (qsizetype offset = 0; offset < std::max(goForward.pcm.size(), something.pcm.size()); offset += 3200) {
        first->sendAudio(goForward.pcm.mid(offset, 3200));
        second->sendAudio(something.pcm.mid(offset, 3200));
    }
    first->send(ClientStreamMessage::stopSession());
    second->send(ClientStreamMessage::stopSession());
    ASSERT_TRUE(waitUntil([&] { return first->has("SessionCompleted") && second->has("SessionCompleted"); }));
    EXPECT_EQ(first->find(ServerStreamMessage::Case::transcriptCommitted)->transcriptCommittedPayload()->finalText,
        QStringLiteral("Go forward ten meters."));
    const auto* heard = second->find(ServerStreamMessage::Case::transcriptCommitted);
    ASSERT_NE(heard, nullptr) << second->cases().join(' ').toStdString();
    EXPECT_TRUE(heard->transcriptCommittedPayload()->finalText.startsWith(QStringLiteral("Go somewhere")))
        << heard->transcriptCommittedPayload()->finalText.toStdString();
    EXPECT_EQ(heard->transcriptCommittedPayload()->sessionID, second->id);
    // The third frame the refused connection saw was its refusal; its stop changed nothing.
    spinEventLoop(100ms);
    EXPECT_EQ(third->cases(), QStringList { "SessionError" });

    // With a decoder free again, the next one is taken.
    third->start();
    EXPECT_TRUE(waitUntil([&] { return third->has(QStringLiteral("SessionStarted")) || third->ended; }));
}

TEST_F(DemoServiceTest, DecodingNeverHoldsUpAPong)
{
    const testing::SpeechRecording longest = testing::libriVoxRecordings().front();
    ASSERT_GT(longest.seconds(), 6.0);
    auto user = dictation();
    user->start();
    user->sendAudio(longest.pcm);
    user->send(ClientStreamMessage::stopSession());
    user->send(ClientStreamMessage::ping(QStringLiteral("still there?")));
    ASSERT_TRUE(waitUntil([&] { return user->has(QStringLiteral("SessionCompleted")) || user->ended; }));
    // Seven seconds of speech take the decoder far longer than a pong takes the socket.
    const QStringList cases = user->cases();
    EXPECT_LT(cases.indexOf(QStringLiteral("Pong")), cases.indexOf(QStringLiteral("FinalTranscript")))
        << cases.join(' ').toStdString();
}

TEST(DemoServiceModel, AMissingModelNamesThePackageToInstall)
{
    SpeechModelFiles model = SpeechModelFiles::installed();
    EXPECT_TRUE(model.missing().isEmpty()) << model.missing().toStdString();
    model.languageModel = QStringLiteral("/nonexistent/en-us.lm.bin");
    QString error;
    EXPECT_EQ(DecoderPool::create(model, {}, &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("install the package pocketsphinx-en-us"))) << error.toStdString();
    EXPECT_TRUE(error.contains(model.languageModel)) << error.toStdString();
}

} // namespace
} // namespace tessvale
