#include "coordinator/DictationCoordinator.h"

#include <utility>

#include "coordinator/CoordinatorHelpers.h"
#include "coordinator/TranscriptInsertion.h"

namespace tessvale {

namespace {

bool isLive(DictationPhase phase)
{
    return phase == DictationPhase::starting || phase == DictationPhase::recording;
}

// Stopped, and waiting for the service's transcript.
bool isWaitingForService(DictationPhase phase)
{
    return phase == DictationPhase::finalizing || phase == DictationPhase::postProcessing;
}

} // namespace

// Entry points.

void DictationCoordinator::startPushToTalk(std::optional<MonotonicTime> pressedAt)
{
    launchMainActorTask(
        [this, pressedAt](CancelToken) { return startPushToTalkTask(pressedAt); }, QStringLiteral("startPushToTalk"));
}

void DictationCoordinator::stopPushToTalk()
{
    launchMainActorTask([this](CancelToken) { return stopPushToTalkTask(); }, QStringLiteral("stopPushToTalk"));
}

bool DictationCoordinator::isPushToTalkPressInPlay() const
{
    if (m_queuedStart == DictationTriggerMode::pushToTalk || m_clearingPushToTalk)
        return true;
    return m_state.triggerMode == DictationTriggerMode::pushToTalk && (isLive(m_state.phase) || m_start);
}

void DictationCoordinator::toggleHandsFree(std::optional<MonotonicTime> pressedAt)
{
    launchMainActorTask([this, pressedAt](CancelToken) { return toggleHandsFreeTask(true, pressedAt); },
        QStringLiteral("toggleHandsFree"));
}

void DictationCoordinator::toggleRecording()
{
    launchMainActorTask(
        [this](CancelToken) { return toggleHandsFreeTask(false, std::nullopt); }, QStringLiteral("toggleRecording"));
}

void DictationCoordinator::stopDictation()
{
    launchMainActorTask([this](CancelToken) { return stopDictationTask(); }, QStringLiteral("stopDictation"));
}

void DictationCoordinator::updateShortcutError(const std::optional<QString>& text)
{
    setLastShortcutError(text.value_or(QString()));
    if (text && !text->isEmpty())
        logActivity(QStringLiteral("Shortcut error: ") + *text);
}

// Decisions.

QCoro::Task<> DictationCoordinator::startPushToTalkTask(std::optional<MonotonicTime> pressedAt)
{
    if (dismissFailureOnPress(pressedAt))
        co_return;
    switch (m_state.phase) {
    case DictationPhase::finalizing:
    case DictationPhase::postProcessing:
    case DictationPhase::inserting:
        queueStart(DictationTriggerMode::pushToTalk);
        co_return;
    case DictationPhase::recording:
    case DictationPhase::starting:
        logActivity(QStringLiteral("Ignored push-to-talk start because dictation is already active."));
        co_return;
    case DictationPhase::signedOut:
    case DictationPhase::ready:
    case DictationPhase::error:
        break;
    }
    QCoro::Task<> starting = startRecordingTask(DictationTriggerMode::pushToTalk);
    co_await std::move(starting);
}

QCoro::Task<> DictationCoordinator::stopPushToTalkTask()
{
    // The release of a press that waited for the last dictation: the user no longer asks for one.
    if (m_queuedStart == DictationTriggerMode::pushToTalk) {
        dropQueuedStart(QStringLiteral("the key was released before the last dictation had finished"));
        co_return;
    }
    if (m_state.triggerMode != DictationTriggerMode::pushToTalk) {
        if (m_clearingPushToTalk) {
            m_clearingPushToTalk->isStopQueued = true;
            logActivity(QStringLiteral("Queued push-to-talk stop while the dictation session is starting."));
            co_return;
        }
        logActivity(QStringLiteral("Ignored push-to-talk stop because push-to-talk is not active."));
        co_return;
    }
    if (isLive(m_state.phase)) {
        QCoro::Task<> stopping = stopRecordingTask();
        co_await std::move(stopping);
        co_return;
    }
    if (m_start) {
        m_start->isPushToTalkStopQueued = true;
        logActivity(QStringLiteral("Queued push-to-talk stop while the dictation session is starting."));
    }
}

QCoro::Task<> DictationCoordinator::toggleHandsFreeTask(bool fromShortcut, std::optional<MonotonicTime> pressedAt)
{
    if (fromShortcut && dismissFailureOnPress(pressedAt))
        co_return;
    // The HUD says the dictation was interrupted; its outcome comes in a moment.
    if (isSettlingFailure()) {
        logActivity(QStringLiteral("Ignored toggle request while the interrupted dictation is settled."));
        co_return;
    }
    // Stopped, maybe before its stream has even opened: the toggle cancels it.
    if (isWaitingForService(m_state.phase)) {
        QCoro::Task<> cancelling = cancelFinishingDictation();
        co_await std::move(cancelling);
        co_return;
    }
    const bool live = isLive(m_state.phase);
    if (m_start && m_state.triggerMode == DictationTriggerMode::handsFree && !live) {
        m_start->isHandsFreeCancelQueued = true;
        logActivity(QStringLiteral("Queued hands-free cancellation while the dictation session is starting."));
        co_return;
    }
    if (live) {
        if (m_state.triggerMode == DictationTriggerMode::pushToTalk) {
            setTriggerMode(DictationTriggerMode::handsFree);
            logActivity(QStringLiteral("Promoted push-to-talk session to hands-free."));
            co_return;
        }
        QCoro::Task<> stopping = stopRecordingTask();
        co_await std::move(stopping);
        co_return;
    }
    if (m_state.phase == DictationPhase::inserting) {
        toggleQueuedStart();
        co_return;
    }
    QCoro::Task<> starting = startRecordingTask(DictationTriggerMode::handsFree);
    co_await std::move(starting);
}

QCoro::Task<> DictationCoordinator::stopDictationTask()
{
    // The stop controls stop everything, a press waiting for the last dictation too.
    if (m_queuedStart)
        dropQueuedStart(QStringLiteral("the dictation was stopped"));
    if (isSettlingFailure()) {
        logActivity(QStringLiteral("Ignored stop request while the interrupted dictation is settled."));
        co_return;
    }
    if (isWaitingForService(m_state.phase)) {
        QCoro::Task<> cancelling = cancelFinishingDictation();
        co_await std::move(cancelling);
        co_return;
    }
    // Each mode's own stop; a held push-to-talk dictation is stopped, not promoted.
    if (m_state.triggerMode == DictationTriggerMode::pushToTalk) {
        QCoro::Task<> stopping = stopPushToTalkTask();
        co_await std::move(stopping);
        co_return;
    }
    if (m_state.triggerMode != DictationTriggerMode::handsFree) {
        logActivity(QStringLiteral("Ignored stop request because no dictation is active."));
        co_return;
    }
    if (isLive(m_state.phase)) {
        QCoro::Task<> stopping = stopRecordingTask();
        co_await std::move(stopping);
        co_return;
    }
    if (m_start) {
        m_start->isHandsFreeCancelQueued = true;
        logActivity(QStringLiteral("Queued hands-free cancellation while the dictation session is starting."));
        co_return;
    }
    logActivity(QStringLiteral("Ignored stop request while phase=") + caseName(m_state.phase) + QLatin1Char('.'));
}

// A press while the last dictation finishes.

void DictationCoordinator::queueStart(DictationTriggerMode mode)
{
    if (m_queuedStart) {
        logActivity(QStringLiteral("Ignored %1 start: a %2 dictation already waits for the last one to finish.")
                        .arg(rawValue(mode), rawValue(*m_queuedStart)));
        return;
    }
    m_queuedStart = mode;
    scheduleStateChanged();
    logActivity(QStringLiteral("Queued a %1 dictation to start once the last one has finished (phase=%2).")
                    .arg(rawValue(mode), caseName(m_state.phase)));
}

void DictationCoordinator::toggleQueuedStart()
{
    // The toggle's second press takes back its first; a held push-to-talk press becomes hands-free,
    // as a running push-to-talk dictation would.
    if (m_queuedStart == DictationTriggerMode::handsFree) {
        dropQueuedStart(QStringLiteral("the toggle was pressed again"));
    } else if (m_queuedStart == DictationTriggerMode::pushToTalk) {
        m_queuedStart = DictationTriggerMode::handsFree;
        scheduleStateChanged();
        logActivity(QStringLiteral("Promoted the queued push-to-talk start to hands-free."));
    } else {
        queueStart(DictationTriggerMode::handsFree);
    }
}

void DictationCoordinator::dropQueuedStart(const QString& why)
{
    if (!m_queuedStart)
        return;
    const DictationTriggerMode mode = *std::exchange(m_queuedStart, std::nullopt);
    scheduleStateChanged();
    logActivity(QStringLiteral("Dropped the queued %1 start: %2.").arg(rawValue(mode), why));
}

QCoro::Task<> DictationCoordinator::startQueuedDictation()
{
    // Tried at every phase that ends a dictation; one that cannot start yet waits for the next.
    if (!m_queuedStart || isDictationPhase(m_state.phase) || m_start || m_insertion->isRunning())
        co_return;
    // The last session's close settles the phase once more, or the cancel's own end does.
    if (m_session && (m_closingSessions.closing == m_session->id() || m_session->isCancelled()))
        co_return;
    // What the HUD says about the last dictation must be read; a start would replace it.
    if (m_failure.isShown || m_state.phase == DictationPhase::error) {
        dropQueuedStart(QStringLiteral("the last dictation ended with a failure the HUD shows"));
        co_return;
    }
    const DictationTriggerMode mode = *std::exchange(m_queuedStart, std::nullopt);
    scheduleStateChanged();
    logActivity(QStringLiteral("Starting the queued %1 dictation.").arg(rawValue(mode)));
    QCoro::Task<> starting = startRecordingTask(mode);
    co_await std::move(starting);
}

} // namespace tessvale
