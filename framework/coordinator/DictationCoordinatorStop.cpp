#include "coordinator/DictationCoordinator.h"

#include <utility>

#include <QPointer>

#include "async/CancelToken.h"
#include "coordinator/CoordinatorHelpers.h"
#include "coordinator/SessionAudioStream.h"

namespace tessvale {

bool DictationCoordinator::isStopPending() const
{
    return m_session && m_session->isStopPending();
}

QCoro::Task<> DictationCoordinator::stopRecordingTask()
{
    QPointer<DictationCoordinator> self(this);
    // A failure has closed the microphone already: nothing is left to stop, and the HUD says so.
    if (isSettlingFailure()) {
        logActivity(QStringLiteral("Ignored stop request while the interrupted dictation is settled."));
        co_return;
    }
    // This stop answers a release queued meanwhile too.
    if (m_start)
        m_start->isPushToTalkStopQueued = false;
    setPhase(DictationPhase::finalizing);
    logActivity(QStringLiteral("Stopping recording for ")
        + (m_state.triggerMode ? rawValue(*m_state.triggerMode) : QStringLiteral("unknown"))
        + QStringLiteral(" session."));
    const std::optional<QUuid> stoppingSessionID = currentSessionID();
    // Marked before the grace wait, so a confirmation or a state change during it keeps finalizing
    // and cannot make this stop give up.
    if (m_session)
        m_session->markStopPending();

    if (m_audio->isRecording() && stoppingSessionID) {
        try {
            QCoro::Task<> waiting = m_services.sleeper->sleep(m_services.timing.stopCaptureGracePeriod, bound({}));
            co_await std::move(waiting);
        } catch (...) {
            if (self)
                logActivity(QStringLiteral("Stop capture grace period interrupted: ")
                    + localizedDescription(std::current_exception()));
        }
        if (!self)
            co_return;
    }

    // Another session, or a failure that has already closed the microphone, owns the state now; a
    // cancelled dictation sends nothing more.
    if (currentSessionID() != stoppingSessionID || m_state.phase == DictationPhase::error
        || (m_session && (m_session->isCancelled() || m_session->isFailing())))
        co_return;

    const QList<QByteArray> leftover = m_audio->stopRecording();
    m_start.reset();
    setAudioLevel(0);

    if (!m_session || !m_session->transport()) {
        setPhase(m_state.isAuthenticated ? DictationPhase::ready : DictationPhase::signedOut);
        co_return;
    }
    QCoro::Task<> sending = m_audio->sendLeftoverAndStop(leftover);
    co_await std::move(sending);
}

QCoro::Task<> DictationCoordinator::cancelFinishingDictation()
{
    QPointer<DictationCoordinator> self(this);
    if (!m_session) {
        logActivity(QStringLiteral("Ignored cancel request because no dictation is waiting for the service."));
        co_return;
    }
    const QUuid sessionID = m_session->id();
    // From here on nothing of it reaches the user: its commit, its errors and its audio are dropped.
    m_session->markCancelled();
    // A start still waiting for its stream to open is over too.
    m_start.reset();
    m_audio->stopCapture();
    logActivity(QStringLiteral("Cancelling dictation ") + logID(sessionID)
        + QStringLiteral(" at the user's request; nothing of it will be inserted."));
    // The user sees it end at once, whatever the connection does.
    setPhase(m_state.isAuthenticated ? DictationPhase::ready : DictationPhase::signedOut);
    // The service is told, so it stops working on it and keeps no transcript to deliver. A session
    // still opening never reached it: the close alone ends it, and its failed opening is nobody's.
    if (!m_session->isOpening()) {
        QCoro::Task<> sending = sendCancelSession(QString());
        co_await std::move(sending);
        if (!self)
            co_return;
    }
    if (currentSessionID() != sessionID)
        co_return;
    QCoro::Task<> closing = disconnectSessionTransport();
    co_await std::move(closing);
    if (self)
        scheduleQueuedStart();
}

} // namespace tessvale
