#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "cloud/CloudTransportError.h"
#include "coordinator/DictationSession.h"
#include "coordinator/SessionAudioStream.h"
#include "support/coordinator/CoordinatorHarness.h"

using namespace tessvale;
using Case = ClientStreamMessage::Case;

namespace {

QByteArray pcm(char fill, int bytes = 3200)
{
    return QByteArray(bytes, fill);
}

QCoro::Task<> finished()
{
    co_return;
}

// The stream of one session over a scripted connection and the harness's fake recorder, with what it
// tells its owner recorded.
struct StreamFixture
{
    StreamFixture()
    {
        h.useScriptedStreams();
        h.useFakeRecorder();
        session = std::make_unique<DictationSession>(
            QUuid::createUuid(), h.services().webSocketFactory(QUrl(), QString()), nullptr);
        SessionAudioOwner owner;
        owner.currentSession = [this] { return session.get(); };
        owner.maxChunkBytes = [this] { return maxChunkBytes; };
        owner.hasFailed = [this] { return failed; };
        owner.levelChanged = [this](float level) { levels.push_back(level); };
        owner.captureEnded = [this](const QString& device, const QString&) { endedDevice = device; };
        owner.chunkTooLarge = [this] {
            ++oversized;
            return finished();
        };
        // As the owner's: the dictation has failed from here on.
        owner.sendFailed = [this](std::exception_ptr, QString context, QString) {
            failures.append(context);
            failed = true;
            return finished();
        };
        owner.stopSent = [this](const QUuid&) { ++stopsSent; };
        stream = std::make_unique<SessionAudioStream>(h.services().recorder, std::move(owner));
        stream->startRecorder(*session, std::nullopt);
    }

    CoordinatorHarness::ScriptedStream& sent() { return h.stream(); }
    // The service confirms the session: what was recorded before goes out.
    void confirm()
    {
        session->markReadyForAudio();
        QCoro::Task<> draining = stream->drainQueuedAudio();
        h.settle();
    }

    CoordinatorHarness h;
    std::unique_ptr<DictationSession> session;
    std::unique_ptr<SessionAudioStream> stream;
    std::optional<qint64> maxChunkBytes = 32000;
    bool failed = false;
    std::vector<float> levels;
    QString endedDevice;
    int oversized = 0;
    QStringList failures;
    int stopsSent = 0;
};

} // namespace

TEST(SessionAudioStream, AudioRecordedBeforeTheServiceIsReadyGoesFirstNumberedFromZero)
{
    StreamFixture f;
    f.h.fakeRecorder.chunk(pcm('a'));
    for (const float level : { 0.1f, 0.4f, 0.2f })
        f.h.fakeRecorder.level(level);
    f.h.settle();
    EXPECT_EQ(f.sent().count(Case::audioChunk), 0) << "nothing before the service is ready";

    f.confirm();
    f.h.fakeRecorder.chunk(pcm('b'));
    f.h.settle();

    EXPECT_EQ(f.sent().audioSequences(), (QList<qint64> { 0, 1 }));
    EXPECT_EQ(f.sent().audioBytes(), pcm('a') + pcm('b'));
    EXPECT_EQ(f.levels, (std::vector<float> { 0.1f, 0.4f, 0.2f }));
    EXPECT_EQ(f.session->statistics().peakLevel, 0.4f);
    EXPECT_EQ(f.session->statistics().levelSampleCount, 3);
    EXPECT_EQ(f.session->statistics().sentByteCount, 6400);
}

TEST(SessionAudioStream, ChunksFromTheCaptureThreadArriveInOrder)
{
    StreamFixture f;
    f.confirm();
    QByteArray expected;
    for (int i = 0; i < 50; ++i)
        expected += pcm(char('A' + i % 26), 320);
    std::thread capture([&] {
        for (int i = 0; i < 50; ++i)
            f.h.fakeRecorder.chunk(expected.mid(i * 320, 320));
    });
    capture.join();
    f.h.settle();
    EXPECT_EQ(f.sent().audioBytes(), expected);
}

// What reached the recorder's handler while it stopped goes out before the leftovers it handed back,
// and the stop follows the last of them, once.
TEST(SessionAudioStream, TheStopFollowsEveryChunkRecordedBeforeIt)
{
    StreamFixture f;
    f.confirm();
    f.sent().holdSends = true;
    f.h.fakeRecorder.chunk(pcm('a'));
    f.h.settle();
    f.h.fakeRecorder.deliveredDuringStop = { pcm('b') };
    f.h.fakeRecorder.leftover = { pcm('c', 100) };

    const QList<QByteArray> leftover = f.stream->stopRecording();
    QCoro::Task<> stopping = f.stream->sendLeftoverAndStop(leftover);
    f.h.fakeRecorder.chunk(pcm('z'));
    f.h.settle();
    EXPECT_FALSE(f.h.fakeRecorder.running);
    EXPECT_EQ(f.sent().count(Case::stopSession), 0) << "the stop waits for the chunk on its way";
    while (!f.sent().heldSends.isEmpty()) {
        f.sent().releaseSend();
        f.h.settle();
    }

    EXPECT_EQ(f.sent().audioBytes(), pcm('a') + pcm('b') + pcm('c', 100));
    EXPECT_EQ(f.sent().cases().last(), Case::stopSession);
    EXPECT_EQ(f.sent().count(Case::stopSession), 1);
    EXPECT_EQ(f.stopsSent, 1);
    EXPECT_EQ(f.session->statistics().capturedChunkCount, 3);
}

// The capture thread's last delivery, after the microphone was closed by a failure or the service's
// end, is not the session's any more.
TEST(SessionAudioStream, NothingDeliveredAfterTheMicrophoneClosedGoesOut)
{
    StreamFixture f;
    f.confirm();
    f.stream->stopCapture();
    f.h.fakeRecorder.chunk(pcm('a'));
    f.h.fakeRecorder.level(0.5f);
    f.h.settle();
    EXPECT_EQ(f.sent().count(Case::audioChunk), 0);
    EXPECT_EQ(f.levels, std::vector<float> { 0.f });
    EXPECT_EQ(f.session->statistics().capturedChunkCount, 0);
}

TEST(SessionAudioStream, ChunksUpToTheLimitAreSentAndOneByteMoreFails)
{
    StreamFixture f;
    f.confirm();
    f.h.fakeRecorder.chunk(pcm('a', 32000));
    f.h.settle();
    f.h.fakeRecorder.chunk(pcm('a', 32001));
    f.h.settle();
    EXPECT_EQ(f.sent().count(Case::audioChunk), 1);
    EXPECT_EQ(f.oversized, 1);

    // Without a configuration nothing is sent at all.
    f.maxChunkBytes.reset();
    f.h.fakeRecorder.chunk(pcm('b'));
    f.h.settle();
    EXPECT_EQ(f.sent().count(Case::audioChunk), 1);
}

// A failed send, a failure of the dictation or the session's end during a send: the drain stops, and
// neither a later chunk nor the stop goes out.
TEST(SessionAudioStream, NothingMoreGoesOutOnceTheDictationFailed)
{
    enum class Failure { send, dictation, sessionEnded };
    for (const Failure failure : { Failure::send, Failure::dictation, Failure::sessionEnded }) {
        SCOPED_TRACE(static_cast<int>(failure));
        StreamFixture f;
        f.confirm();
        f.sent().holdSends = true;
        if (failure == Failure::send) {
            f.sent().sendFailure = [](const ClientStreamMessage&) {
                return errorOf(CloudTransportError(CloudTransportError::Code::connectionLost, "Lost."));
            };
        }
        f.h.fakeRecorder.chunk(pcm('a'));
        f.h.fakeRecorder.chunk(pcm('b'));
        f.h.settle();
        QCoro::Task<> stopping = f.stream->sendLeftoverAndStop(f.stream->stopRecording());
        f.failed = failure == Failure::dictation;
        if (failure == Failure::sessionEnded)
            f.session.reset();
        f.sent().releaseSend();
        f.h.settle();

        EXPECT_EQ(f.sent().count(Case::audioChunk), 1);
        EXPECT_EQ(f.sent().count(Case::stopSession), 0);
        EXPECT_EQ(
            f.failures, failure == Failure::send ? QStringList { "Streaming audio to the cloud" } : QStringList());
        EXPECT_EQ(f.stopsSent, 0);
    }
}
