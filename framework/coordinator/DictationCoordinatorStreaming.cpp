#include "coordinator/DictationCoordinator.h"

#include <utility>

#include "async/Spawn.h"
#include "coordinator/CoordinatorHelpers.h"
#include "coordinator/SessionAudioStream.h"
#include "coordinator/TranscriptInsertion.h"

namespace tessvale {

SessionAudioOwner DictationCoordinator::sessionAudioOwner()
{
    SessionAudioOwner owner;
    owner.currentSession = [this] { return m_session.get(); };
    owner.maxChunkBytes
        = [this] { return m_state.config ? std::optional<qint64>(m_state.config->maxChunkBytes) : std::nullopt; };
    owner.hasFailed = [this] { return m_state.phase == DictationPhase::error; };
    owner.levelChanged = [this](float level) { setAudioLevel(level); };
    owner.captureEnded
        = [this](const QString& deviceName, const QString& reason) { handleCaptureEnded(deviceName, reason); };
    owner.chunkTooLarge = [this] { return failOversizedChunk(); };
    owner.sendFailed = [this](std::exception_ptr error, QString context, QString logPrefix) {
        return failStreaming(std::move(error), std::move(context), std::move(logPrefix));
    };
    owner.stopSent = [this](const QUuid& sessionID) {
        // The service now owes the session's end; it does not get to keep it open for ever.
        replaceSessionTask(
            DictationSession::Timer::completion, sessionID,
            [this](QUuid id, CancelToken token) { return runSessionCompletionWatchdog(id, token); },
            QStringLiteral("sessionCompletionWatchdog"));
    };
    return owner;
}

void DictationCoordinator::stopSessionAudio()
{
    m_audio->stopCapture();
    m_start.reset();
    if (m_session)
        m_session->dropUnsentAudio();
}

void DictationCoordinator::handleCaptureEnded(const QString& deviceName, const QString& reason)
{
    if (!m_session)
        return;
    const QString name = deviceName.isEmpty() ? QStringLiteral("unknown microphone") : deviceName;
    m_lostMicrophone = LostMicrophone { m_session->id(), name };
    logActivity(QStringLiteral("Lost the microphone \"%1\" during dictation %2: %3")
                    .arg(name, logID(m_session->id()), reason.isEmpty() ? QStringLiteral("capture ended") : reason));
    // As if the user stopped now: the audio already captured goes out, then the stop. Run at once, so
    // the stop is for this session and no other.
    if (m_state.phase == DictationPhase::starting || m_state.phase == DictationPhase::recording)
        runDetached([this](CancelToken) { return stopRecordingTask(); }, m_lifetime.token(),
            QStringLiteral("captureEndedStop"));
}

QCoro::Task<> DictationCoordinator::markSessionReadyForAudio()
{
    if (!m_session || !m_session->markReadyForAudio())
        co_return;
    // A stop that has begun keeps the phase at finalizing; a commit keeps it at inserting; a failure
    // the HUD has told (the microphone closed) keeps it at error.
    if (m_state.phase == DictationPhase::starting && !m_session->isStopAfterDrainRequested() && !isStopPending())
        setPhase(DictationPhase::recording);
    QCoro::Task<> draining = m_audio->drainQueuedAudio();
    co_await std::move(draining);
}

QCoro::Task<> DictationCoordinator::failOversizedChunk()
{
    const QString message = QStringLiteral("Audio chunk exceeded cloud max size.");
    setLastError(message);
    setPhase(DictationPhase::error);
    logActivity(message);
    m_audio->stopCapture();
    QCoro::Task<> closing = disconnectSessionTransport();
    co_await std::move(closing);
}

QCoro::Task<> DictationCoordinator::failStreaming(std::exception_ptr failure, QString context, QString logPrefix)
{
    const QString description = localizedDescription(failure);
    setLastError(description);
    setPhase(DictationPhase::error);
    reportError(failure, context);
    logActivity(logPrefix + description);
    QCoro::Task<> closing = disconnectSessionTransport();
    co_await std::move(closing);
}

} // namespace tessvale
