#include "coordinator/SessionAudioStream.h"

#include <utility>

#include <QPointer>

#include "async/Captured.h"
#include "async/Spawn.h"
#include "audio/RecorderInbox.h"
#include "cloud/ClientStreamMessage.h"
#include "coordinator/DictationSession.h"

namespace tessvale {

SessionAudioStream::SessionAudioStream(RecorderClient recorder, SessionAudioOwner owner, QObject* parent)
    : QObject(parent)
    , m_recorder(std::move(recorder))
    , m_owner(std::move(owner))
{
}

SessionAudioStream::~SessionAudioStream()
{
    m_lifetime.cancel();
}

bool SessionAudioStream::isCurrent(const QUuid& sessionID) const
{
    const DictationSession* session = m_owner.currentSession();
    return session && session->id() == sessionID;
}

void SessionAudioStream::startRecorder(DictationSession& session, const std::optional<QString>& preferredDeviceUID)
{
    const auto inbox = std::make_shared<RecorderInbox>(
        this, [this](const std::shared_ptr<RecorderInbox>& current) { takeRecorderInbox(current); });
    session.attachRecorderInbox(inbox);
    std::weak_ptr<RecorderInbox> weak = inbox;
    RecorderClient::ChunkHandler onChunk = [weak](const QByteArray& chunk) {
        if (const auto current = weak.lock())
            current->addChunk(current, chunk);
    };
    RecorderClient::LevelHandler onLevel = [weak](float level) {
        if (const auto current = weak.lock())
            current->addLevel(current, level);
    };
    RecorderClient::CaptureEndedHandler onEnded = [weak](const QString& deviceName, const QString& reason) {
        if (const auto current = weak.lock())
            current->addEnd(current, deviceName, reason);
    };
    m_recorder.start(preferredDeviceUID, std::move(onChunk), std::move(onLevel), std::move(onEnded));
}

void SessionAudioStream::stopCapture()
{
    m_recorder.stop();
    if (DictationSession* session = m_owner.currentSession())
        session->retireRecorderInbox();
    m_owner.levelChanged(0);
}

QList<QByteArray> SessionAudioStream::stopRecording()
{
    QList<QByteArray> leftover = m_recorder.stop();
    // Chunks delivered before stop() returned come first, whatever the event loop still holds.
    if (const DictationSession* session = m_owner.currentSession()) {
        if (const std::shared_ptr<RecorderInbox> inbox = session->recorderInbox())
            takeRecorderInbox(inbox);
    }
    // Taking the inbox may have ended the session (a lost microphone's stop).
    if (DictationSession* session = m_owner.currentSession()) {
        session->retireRecorderInbox();
        session->countCapturedChunks(leftover.size());
    }
    return leftover;
}

QCoro::Task<> SessionAudioStream::sendLeftoverAndStop(QList<QByteArray> leftover)
{
    DictationSession* session = m_owner.currentSession();
    if (!session)
        co_return;
    session->addLeftoverAndStop(leftover);
    // Otherwise the service's confirmation moves the buffer to the queue and the stop follows it.
    if (session->isReadyForAudio()) {
        QCoro::Task<> draining = drainQueuedAudio();
        co_await std::move(draining);
    }
}

void SessionAudioStream::takeRecorderInbox(const std::shared_ptr<RecorderInbox>& inbox)
{
    DictationSession* session = m_owner.currentSession();
    // A previous recorder's late deliveries, or those after the session ended, go nowhere.
    if (!session || inbox != session->recorderInbox())
        return;
    RecorderInbox::Contents contents = inbox->take();
    for (const float level : std::as_const(contents.levels))
        handleAudioLevel(*session, level);
    for (const QByteArray& chunk : std::as_const(contents.chunks))
        session->addCapturedChunk(chunk);
    // The drain may end the session before it returns: nothing of it is touched after.
    if (!contents.chunks.isEmpty() && session->isReadyForAudio())
        startDrain();
    if (contents.ended)
        m_owner.captureEnded(contents.ended->first, contents.ended->second);
}

void SessionAudioStream::handleAudioLevel(DictationSession& session, float level)
{
    m_owner.levelChanged(level);
    session.addLevel(level);
}

void SessionAudioStream::startDrain()
{
    runDetached(
        [this](CancelToken) { return drainQueuedAudio(); }, m_lifetime.token(), QStringLiteral("drainQueuedAudio"));
}

QCoro::Task<> SessionAudioStream::drainQueuedAudio()
{
    DictationSession* session = m_owner.currentSession();
    if (!session || !session->beginDrain())
        co_return;
    QPointer<SessionAudioStream> self(this);
    const QUuid sessionID = session->id();
    while (const std::optional<QByteArray> chunk = session->takeQueuedChunk()) {
        QCoro::Task<> sending = sendAudioChunk(*chunk);
        co_await std::move(sending);
        // A teardown during the send ended the session; a newer session owns its own queue.
        if (!self || !isCurrent(sessionID))
            co_return;
        session = m_owner.currentSession();
        if (m_owner.hasFailed()) {
            session->abandonDrain();
            co_return;
        }
    }
    session->endDrain();
    QCoro::Task<> stopping = sendStopSessionIfDrained();
    co_await std::move(stopping);
}

QCoro::Task<> SessionAudioStream::sendAudioChunk(QByteArray chunk)
{
    const DictationSession* session = m_owner.currentSession();
    const std::optional<qint64> maxChunkBytes = m_owner.maxChunkBytes();
    if (!session || !session->transport() || !maxChunkBytes)
        co_return;
    QPointer<SessionAudioStream> self(this);
    if (chunk.size() > *maxChunkBytes) {
        QCoro::Task<> failing = m_owner.chunkTooLarge();
        co_await std::move(failing);
        co_return;
    }
    const WebSocketTransport transport = *session->transport();
    const QUuid sessionID = session->id();
    const qint64 sequence = session->nextAudioSequence();
    QCoro::Task<Captured<void>> sending = captured([&] {
        return transport.send(ClientStreamMessage::audioChunk(sequence, QString::fromLatin1(chunk.toBase64())));
    });
    const Captured<void> sent = co_await std::move(sending);
    // A late result of a session that is gone changes nothing.
    if (!self || !isCurrent(sessionID))
        co_return;
    if (!sent.error) {
        m_owner.currentSession()->recordSentChunk(sequence, chunk.size());
        co_return;
    }
    stopCapture();
    QCoro::Task<> failing = m_owner.sendFailed(
        sent.error, QStringLiteral("Streaming audio to the cloud"), QStringLiteral("Audio streaming failed: "));
    co_await std::move(failing);
}

QCoro::Task<> SessionAudioStream::sendStopSessionIfDrained()
{
    DictationSession* session = m_owner.currentSession();
    if (!session || !session->takeStopIfDrained())
        co_return;
    QPointer<SessionAudioStream> self(this);
    const WebSocketTransport transport = *session->transport();
    const QUuid sessionID = session->id();
    QCoro::Task<Captured<void>> sending = captured([&] { return transport.send(ClientStreamMessage::stopSession()); });
    const Captured<void> sent = co_await std::move(sending);
    if (!self || !isCurrent(sessionID))
        co_return;
    if (!sent.error) {
        m_owner.stopSent(sessionID);
        co_return;
    }
    QCoro::Task<> failing = m_owner.sendFailed(sent.error, QStringLiteral("Stopping a dictation session"),
        QStringLiteral("Failed to stop recording cleanly: "));
    co_await std::move(failing);
}

} // namespace tessvale
