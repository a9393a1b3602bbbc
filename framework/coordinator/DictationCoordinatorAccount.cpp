#include "coordinator/DictationCoordinator.h"

#include <utility>

#include <QPointer>

#include "base/TessvaleError.h"
#include "cloud/CloudClientError.h"
#include "coordinator/CoordinatorHelpers.h"
#include "coordinator/SavedAccount.h"
#include "coordinator/SessionAudioStream.h"
#include "coordinator/TranscriptInsertion.h"
#include "settings/AppSettings.h"

namespace tessvale {

namespace {

const QString kSignOutKeyringMessage = QStringLiteral("Signed out, but the saved sign-in could not be removed from the "
                                                      "keyring. Tessvale may sign in again at the next launch.");

// The service no longer accepts the key: a REST answer of 401, or a streaming connection whose
// opening was refused with 401.
bool isRejectedAPIKey(const std::exception_ptr& error)
{
    return httpStatusCode(error) == 401;
}

} // namespace

void DictationCoordinator::finishSessionBootstrap()
{
    if (!m_state.didFinishSessionBootstrap)
        setDidFinishSessionBootstrap(true);
}

QCoro::Task<> DictationCoordinator::restoreSavedSession(CancelToken token)
{
    using Outcome = SavedAccountRestore::Outcome;
    QPointer<DictationCoordinator> self(this);
    QCoro::Task<SavedAccountRestore> restoring = m_account->restore(bound(token));
    SavedAccountRestore restore = co_await std::move(restoring);
    if (!self)
        co_return;
    switch (restore.outcome) {
    case Outcome::overtaken:
        // A sign-in or sign-out meanwhile has published the state: the restore only ends the bootstrap.
        finishSessionBootstrap();
        co_return;
    case Outcome::keyringFailed: {
        // A locked or unreachable keyring is not "no key": say so rather than look signed out.
        const QString description = localizedDescription(restore.error);
        setLastError(description);
        setPhase(DictationPhase::signedOut);
        setAuthenticated(false);
        finishSessionBootstrap();
        reportError(restore.error, QStringLiteral("Reading the stored cloud API key"));
        logActivity(QStringLiteral("Failed to read stored API key: ") + description);
        co_return;
    }
    case Outcome::noKey:
        setPhase(DictationPhase::signedOut);
        setAuthenticated(false);
        finishSessionBootstrap();
        logActivity(QStringLiteral("No stored API key found."));
        co_return;
    case Outcome::restored:
        publishAccountState(std::move(*restore.account));
        // A dictation begun meanwhile keeps its phase.
        setSignInPhase(DictationPhase::ready);
        finishSessionBootstrap();
        logActivity(QStringLiteral("Recovered authenticated session from the keyring."));
        co_return;
    case Outcome::refreshFailed: {
        QCoro::Task<> failing = failRestore(restore.error);
        co_await std::move(failing);
        co_return;
    }
    }
}

QCoro::Task<> DictationCoordinator::failRestore(std::exception_ptr error)
{
    QPointer<DictationCoordinator> self(this);
    // A rejected key signs out; a dictation running on it ends first, cancelled on the service.
    if (isRejectedAPIKey(error) && isLivePhase()) {
        QCoro::Task<> cancelling = cancelSessionOnService(QStringLiteral("before signing out"));
        co_await std::move(cancelling);
        if (!self)
            co_return;
    }
    // Signed out at start for a reason the user must hear, on the card and in the HUD: the saved
    // session expired, and where to sign in again.
    QCoro::Task<bool> clearing
        = clearRejectedAPIKeyIfNeeded(error, QStringLiteral("Stored API key was rejected"), savedSessionExpiredText());
    const bool cleared = co_await std::move(clearing);
    if (!self)
        co_return;
    if (cleared) {
        finishSessionBootstrap();
        co_return;
    }

    // The key stays, so the next launch tries again.
    const QString description = localizedDescription(error);
    // A dictation begun meanwhile, or an account its own fetch has since confirmed, is left as it is.
    if (!isDictationActive() && !m_state.isAuthenticated) {
        setLastError(description);
        setPhase(DictationPhase::signedOut);
        setAuthenticated(false);
    }
    finishSessionBootstrap();
    reportError(error, QStringLiteral("Restoring the authenticated session"));
    logActivity(QStringLiteral("Failed to recover session: ") + description);
}

QCoro::Task<> DictationCoordinator::refreshAccountState(QString apiKey)
{
    QPointer<DictationCoordinator> self(this);
    QCoro::Task<AccountState> fetching = m_account->fetchAccountState(std::move(apiKey));
    AccountState account = co_await std::move(fetching);
    if (self)
        publishAccountState(std::move(account));
}

void DictationCoordinator::publishAccountState(AccountState account)
{
    const QString email = boundedServerText(account.me.user.email);
    setMe(std::move(account.me));
    setConfig(std::move(account.config));
    setAuthenticated(true);
    setLastError(QString());
    logActivity(QStringLiteral("Authenticated as ") + email + QLatin1Char('.'));
}

QCoro::Task<> DictationCoordinator::ensureAccountState(QString apiKey)
{
    if (m_state.isAuthenticated && m_state.me && m_state.config)
        co_return;
    QCoro::Task<> refreshing = refreshAccountState(std::move(apiKey));
    co_await std::move(refreshing);
}

QCoro::Task<bool> DictationCoordinator::clearRejectedAPIKeyIfNeeded(
    std::exception_ptr error, QString context, std::optional<QString> messageToShow)
{
    if (!isRejectedAPIKey(error))
        co_return false;
    // One rejection can reach here twice (a failed opening fails the start and ends the stream):
    // the first report clears the key and signs out, the second adds nothing.
    if (m_isClearingRejectedKey)
        co_return true;
    m_isClearingRejectedKey = true;
    QPointer<DictationCoordinator> self(this);

    QCoro::Task<Captured<void>> deleting = m_account->deleteSavedKey(bound(CancelToken()));
    const Captured<void> deleted = co_await std::move(deleting);
    if (!self)
        co_return false;
    const std::exception_ptr& deletionError = deleted.error;
    // The service refuses the key anyway; the next launch meets the same 401 and clears it then.
    if (deletionError && !isCancellationError(deletionError))
        logActivity(QStringLiteral("Failed to remove the stored API key: ") + localizedDescription(deletionError));

    QCoro::Task<> resetting = resetAuthenticatedState(std::move(messageToShow));
    co_await std::move(resetting);
    if (!self)
        co_return false;
    m_isClearingRejectedKey = false;
    logActivity(context + QStringLiteral(". Cleared local credentials."));
    co_return true;
}

void DictationCoordinator::signOut()
{
    cancelSignIn();
    logActivity(QStringLiteral("Signing out."));
    // Signed out from this moment, whatever the keyring does: the microphone closes, the key kept
    // in memory is forgotten, and no start reads the keyring again until the next sign-in. A start
    // that has not opened its session yet ends at its next step; one that has is cancelled below.
    m_account->signOut();
    m_audio->stopCapture();
    dropQueuedStart(QStringLiteral("signing out"));
    if (m_start && !m_session)
        endStartBeforeSession();
    launchMainActorTask([this](CancelToken token) { return signOutTask(token); }, QStringLiteral("signOut"));
}

QCoro::Task<> DictationCoordinator::signOutTask(CancelToken token)
{
    QPointer<DictationCoordinator> self(this);
    // The running dictation is dropped on the service, so it delivers no transcript later; then the
    // user is shown signed out, before the keyring (which may never answer) is asked to forget the key.
    QCoro::Task<> cancelling = cancelSessionOnService(QStringLiteral("before signing out"));
    co_await std::move(cancelling);
    if (!self)
        co_return;
    QCoro::Task<> resetting = resetAuthenticatedState(std::nullopt);
    co_await std::move(resetting);
    if (!self)
        co_return;
    const quint64 generation = m_account->generation();

    QCoro::Task<Captured<void>> deleting = m_account->deleteSavedKey(bound(token));
    const Captured<void> deleted = co_await std::move(deleting);
    const std::exception_ptr& deletionError = deleted.error;
    if (!self || !deletionError || isCancellationError(deletionError))
        co_return;
    // A key left in the keyring would sign the user in again at the next launch, so that must not
    // pass for a clean sign-out (unless a sign-in has since replaced it).
    logActivity(QStringLiteral("Failed to remove the stored API key: ") + localizedDescription(deletionError));
    if (m_account->generation() == generation && !m_state.isAuthenticated)
        setLastError(kSignOutKeyringMessage);
}

QCoro::Task<> DictationCoordinator::resetAuthenticatedState(std::optional<QString> errorMessage)
{
    QPointer<DictationCoordinator> self(this);
    // Before the first await, so that a refresh or an insertion finishing during the disconnect is
    // already stale.
    m_account->forget();
    QCoro::Task<> disconnecting = disconnectSessionTransport();
    co_await std::move(disconnecting);
    if (!self)
        co_return;

    setMe(std::nullopt);
    setConfig(std::nullopt);
    setAuthenticated(false);
    cancelSignIn();
    setTranscripts(QString(), QString(), QString());
    setTranscriptHistory({});
    // A session that began during the close commits afresh.
    if (m_session)
        m_session->forgetOutcome();
    setUsageSummaryText(QString());
    setPendingInsertionRetry(std::nullopt);
    setLastError(errorMessage.value_or(QString()));
    setPhase(DictationPhase::signedOut);
}

} // namespace tessvale
