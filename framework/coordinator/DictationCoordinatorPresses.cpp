#include "coordinator/DictationCoordinator.h"

#include <utility>

#include "coordinator/CoordinatorHelpers.h"

namespace tessvale {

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
        logActivity(
            QStringLiteral("Ignored push-to-talk start while phase=") + caseName(m_state.phase) + QLatin1Char('.'));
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
    if (m_state.triggerMode != DictationTriggerMode::pushToTalk) {
        if (m_clearingPushToTalk) {
            m_clearingPushToTalk->isStopQueued = true;
            logActivity(QStringLiteral("Queued push-to-talk stop while the dictation session is starting."));
            co_return;
        }
        logActivity(QStringLiteral("Ignored push-to-talk stop because push-to-talk is not active."));
        co_return;
    }
    if (m_state.phase == DictationPhase::recording || m_state.phase == DictationPhase::starting) {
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
    const bool live = m_state.phase == DictationPhase::starting || m_state.phase == DictationPhase::recording;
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
    if (m_state.phase == DictationPhase::finalizing || m_state.phase == DictationPhase::postProcessing
        || m_state.phase == DictationPhase::inserting) {
        logActivity(QStringLiteral("Ignored toggle request while phase=") + caseName(m_state.phase) + QLatin1Char('.'));
        co_return;
    }
    QCoro::Task<> starting = startRecordingTask(DictationTriggerMode::handsFree);
    co_await std::move(starting);
}

QCoro::Task<> DictationCoordinator::stopDictationTask()
{
    if (isSettlingFailure()) {
        logActivity(QStringLiteral("Ignored stop request while the interrupted dictation is settled."));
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
    const bool live = m_state.phase == DictationPhase::starting || m_state.phase == DictationPhase::recording;
    if (live) {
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

} // namespace tessvale
