#include "coordinator/DictationCoordinator.h"

#include <utility>

#include <QPointer>

#include "async/Captured.h"
#include "cloud/ClientStreamMessage.h"
#include "coordinator/CoordinatorHelpers.h"
#include "coordinator/SessionAudioStream.h"
#include "coordinator/TranscriptInsertion.h"

namespace tessvale {

QCoro::Task<> DictationCoordinator::prepareToQuit()
{
    QPointer<DictationCoordinator> self(this);
    logActivity(QStringLiteral("Preparing to quit."));
    dropQueuedStart(QStringLiteral("quitting"));
    m_insertion->cancelForQuit();
    const bool wasLive = isLivePhase();
    QCoro::Task<> cancelling = cancelSessionOnService(QStringLiteral("before quitting"));
    co_await std::move(cancelling);
    if (!self)
        co_return;

    QCoro::Task<> disconnecting = disconnectSessionTransport();
    co_await std::move(disconnecting);
    if (!self)
        co_return;
    if (wasLive && isLivePhase())
        setPhase(m_state.isAuthenticated ? DictationPhase::ready : DictationPhase::signedOut);

    QCoro::Task<> waiting = m_insertion->waitUntilEnded();
    try {
        co_await std::move(waiting);
    } catch (...) {
        // Failed only by the destructor: nothing of this object may be touched any more.
    }
}

QCoro::Task<> DictationCoordinator::cancelSessionOnService(QString occasion)
{
    const bool wasLive = isLivePhase();
    // The microphone first: a service that does not answer must not keep it open.
    m_audio->stopCapture();
    // A session the service has not finished is cancelled, so it does not deliver a transcript later.
    if (!wasLive)
        co_return;
    QCoro::Task<> sending = sendCancelSession(std::move(occasion));
    co_await std::move(sending);
}

QCoro::Task<> DictationCoordinator::sendCancelSession(QString occasion)
{
    QPointer<DictationCoordinator> self(this);
    // A session still waiting for the HUD has no stream on the service to cancel.
    if (!m_session || !m_session->transport() || !m_session->hasStream())
        co_return;
    const WebSocketTransport transport = *m_session->transport();
    const QString sessionText = logID(m_session->id()) + (occasion.isEmpty() ? QString() : QLatin1Char(' ') + occasion);
    QCoro::Task<Captured<void>> sending
        = captured([&] { return transport.send(ClientStreamMessage::cancelSession()); });
    const Captured<void> sent = co_await std::move(sending);
    if (!self)
        co_return;
    if (sent.error)
        logActivity(
            QStringLiteral("Failed to cancel session %1: %2").arg(sessionText, localizedDescription(sent.error)));
    else
        logActivity(QStringLiteral("Cancelled session %1.").arg(sessionText));
}

} // namespace tessvale
