#include "coordinator/DictationCoordinator.h"

#include <utility>

#include <QPointer>

#include "coordinator/CoordinatorHelpers.h"
#include "coordinator/SavedAccount.h"
#include "coordinator/TranscriptInsertion.h"
#include "insertion/TextInsertionTypes.h"
#include "settings/AppSettings.h"

namespace tessvale {

namespace {

std::optional<QString> accountEmail(const std::optional<ClientMeResponse>& me)
{
    if (!me)
        return std::nullopt;
    return me->user.email;
}

} // namespace

QCoro::Task<> DictationCoordinator::insertTranscriptTask(
    QString text, QUuid sessionID, FocusedInsertionTargetRef target)
{
    using Kind = InsertionOutcome::Kind;
    QPointer<DictationCoordinator> self(this);
    // A reset to signed out while the text goes in has already settled phase, error and retry.
    const quint64 generation = m_account->generation();
    const std::optional<QString> emailAtStart = accountEmail(m_state.me);

    QCoro::Task<InsertionOutcome> inserting = m_insertion->insert(text, sessionID, target);
    const InsertionOutcome outcome = co_await std::move(inserting);
    if (!self)
        co_return;
    const bool overtaken = m_account->generation() != generation;
    switch (outcome.kind) {
    case Kind::keptFromOwnWindow:
        keepTranscriptFromOwnWindow(text, sessionID, overtaken);
        break;
    case Kind::inserted:
        settleInsertion(*outcome.result, text, sessionID, emailAtStart, overtaken);
        break;
    case Kind::failed:
        settleFailedInsertion(outcome, sessionID, overtaken);
        break;
    }

    // The reset that overtook the insertion has torn the session down already.
    if (overtaken)
        co_return;
    QCoro::Task<> finishing = finishSessionIfIdle();
    co_await std::move(finishing);
}

void DictationCoordinator::keepTranscriptFromOwnWindow(const QString& text, const QUuid& sessionID, bool overtaken)
{
    if (!overtaken) {
        setPendingInsertionRetry(std::nullopt);
        setLastError(QString());
        setPhase(m_state.isAuthenticated ? DictationPhase::ready : DictationPhase::signedOut);
    }
    logActivity(QStringLiteral("Kept transcript for %1 without inserting it: the dictation began in Tessvale "
                               "itself (%2 chars)")
                    .arg(logID(sessionID))
                    .arg(characterCount(text)));
}

void DictationCoordinator::settleInsertion(const TextInsertionResult& result, const QString& text,
    const QUuid& sessionID, const std::optional<QString>& emailAtStart, bool overtaken)
{
    if (!overtaken) {
        setPendingInsertionRetry(std::nullopt);
        setFocusedAppDiagnostics(result.diagnostics);
        // The text stands, but it ends where the microphone stopped: the user hears why.
        if (m_lostMicrophone && m_lostMicrophone->sessionID == sessionID) {
            const QString message = QStringLiteral("The microphone \"%1\" stopped recording during the dictation, "
                                                   "so the inserted text may be cut short. Check that it is "
                                                   "connected, then try again.")
                                        .arg(m_lostMicrophone->name);
            setLastError(message);
            logActivity(message);
        } else {
            // Typed where nothing shows whether it arrived: the user checks.
            setLastError(result.notice());
        }
        m_settings->markLaunchReadinessCompleted(accountEmail(m_state.me));
        // The account may have gone while the text went in: no flash of ready then.
        setPhase(m_state.isAuthenticated ? DictationPhase::ready : DictationPhase::signedOut);
    } else {
        setFocusedAppDiagnostics(result.diagnostics);
        // The dictation did succeed for the account it began under.
        if (emailAtStart)
            m_settings->markLaunchReadinessCompleted(emailAtStart);
    }
    logActivity(QStringLiteral("Inserted transcript for %1 via %2 into %3 (%4 chars)")
                    .arg(logID(sessionID), rawValue(result.driver),
                        result.diagnostics ? result.diagnostics->summary() : QStringLiteral("unknown target"))
                    .arg(characterCount(text)));
}

void DictationCoordinator::settleFailedInsertion(
    const InsertionOutcome& outcome, const QUuid& sessionID, bool overtaken)
{
    setFocusedAppDiagnostics(m_services.currentDiagnostics());
    if (!overtaken) {
        setPendingInsertionRetry(outcome.retry);
        setLastError(outcome.message);
        setPhase(DictationPhase::error);
    }
    const QString targetText
        = m_state.focusedAppDiagnostics ? m_state.focusedAppDiagnostics->summary() : QStringLiteral("unknown target");
    reportError(
        outcome.error, QStringLiteral("Inserting dictated text"), Extras { { QStringLiteral("target"), targetText } });
    logActivity(QStringLiteral("Failed to insert transcript for %1 into %2: %3")
                    .arg(logID(sessionID), targetText, outcome.message));
}

void DictationCoordinator::retryFailedInsertion()
{
    if (!m_insertion->pendingRetry())
        return;
    launchMainActorTask(
        [this, retry = *m_insertion->pendingRetry()](CancelToken) { return retryFailedInsertionTask(retry); },
        QStringLiteral("retryFailedInsertion"));
}

QCoro::Task<> DictationCoordinator::retryFailedInsertionTask(PendingInsertionRetry retry)
{
    QPointer<DictationCoordinator> self(this);
    if (isDictationActive()) {
        logActivity(QStringLiteral("Ignored retry insert request while phase=%1.").arg(caseName(m_state.phase)));
        co_return;
    }
    // Claimed before the first wait, so a second retry arriving meanwhile is ignored instead of
    // inserting the text again.
    setLastError(QString());
    setPhase(DictationPhase::inserting);
    m_insertion->claim();
    const quint64 generation = m_account->generation();

    QCoro::Task<> disconnecting = disconnectSessionTransport();
    co_await std::move(disconnecting);
    if (!self)
        co_return;
    if (m_account->generation() != generation) {
        // Signed out meanwhile: the reset dropped the retry and settled the phase.
        m_insertion->end();
        co_return;
    }

    logActivity(QStringLiteral("Retrying transcript insertion for %1.").arg(logID(retry.sessionID)));
    QCoro::Task<> inserting = insertTranscriptTask(retry.text, retry.sessionID, retry.target);
    co_await std::move(inserting);
}

std::optional<QString> DictationCoordinator::copyLatestTranscript()
{
    const std::optional<QString> text = trimmedTranscriptText(m_state.finalTranscript, m_state.transcriptHistory);
    if (!text)
        return std::nullopt;
    const QString done = m_services.copyText(*text)
        ? QStringLiteral("Copied latest transcript to the clipboard.")
        : QStringLiteral("Failed to copy latest transcript to the clipboard.");
    logActivity(done);
    return done;
}

} // namespace tessvale
