#include "coordinator/SavedAccount.h"

#include <utility>

#include <QPointer>

#include "async/Captured.h"
#include "cloud/CloudClientError.h"
#include "coordinator/CoordinatorHelpers.h"
#include "coordinator/DictationCoordinator.h"
#include "settings/AppSettings.h"

namespace tessvale {

SavedAccount::SavedAccount(AppSettings& settings, std::shared_ptr<KeychainStore> keychain,
    decltype(CoordinatorCloud::fetchMe) fetchMe, decltype(CoordinatorCloud::fetchClientConfig) fetchClientConfig,
    std::function<void(const QString& message)> log, QObject* parent)
    : QObject(parent)
    , m_settings(&settings)
    , m_keychain(std::move(keychain))
    , m_fetchMe(std::move(fetchMe))
    , m_fetchClientConfig(std::move(fetchClientConfig))
    , m_log(std::move(log))
{
}

SavedAccount::~SavedAccount()
{
    m_lifetime.cancel();
}

void SavedAccount::signIn(const QString& apiKey)
{
    ++m_generation;
    m_isSignOutRequested = false;
    m_apiKey = apiKey;
}

void SavedAccount::signOut()
{
    m_isSignOutRequested = true;
    forget();
}

void SavedAccount::forget()
{
    ++m_generation;
    m_apiKey.reset();
}

QCoro::Task<SavedAccountRestore> SavedAccount::restore(CancelToken token)
{
    using Outcome = SavedAccountRestore::Outcome;
    QPointer<SavedAccount> self(this);
    // A sign-in or sign-out while the keyring is read (an unlock prompt may be open) settles the
    // state itself.
    const quint64 generation = m_generation;
    QCoro::Task<Captured<std::optional<QString>>> reading
        = captured([&] { return m_keychain->read(DictationCoordinator::apiKeyAccount, bound(token)); });
    const Captured<std::optional<QString>> read = co_await std::move(reading);
    if (!self || m_generation != generation || isCancellationError(read.error))
        co_return SavedAccountRestore { Outcome::overtaken, nullptr, std::nullopt };
    if (read.error)
        co_return SavedAccountRestore { Outcome::keyringFailed, read.error, std::nullopt };
    const std::optional<QString>& apiKey = *read.value;
    if (!apiKey || apiKey->isEmpty())
        co_return SavedAccountRestore { Outcome::noKey, nullptr, std::nullopt };
    m_apiKey = apiKey;

    QCoro::Task<Captured<AccountState>> fetching = captured([&] { return fetchAccountState(*apiKey); });
    Captured<AccountState> fetched = co_await std::move(fetching);
    if (!self || isCancellationError(fetched.error))
        co_return SavedAccountRestore { Outcome::overtaken, nullptr, std::nullopt };
    if (fetched.error)
        co_return SavedAccountRestore { Outcome::refreshFailed, fetched.error, std::nullopt };
    co_return SavedAccountRestore { Outcome::restored, nullptr, std::move(fetched.value) };
}

QCoro::Task<QString> SavedAccount::requireStoredAPIKey()
{
    // A copy: the task's promise moves from an lvalue it is handed.
    if (holdsAPIKey())
        co_return QString(*m_apiKey);
    // Signed out by the user: the keyring may still hold the key while it deletes it, or after it
    // failed to, but it is no longer the user's.
    if (m_isSignOutRequested)
        throw CloudClientError::missingAPIKey();
    QPointer<SavedAccount> self(this);
    const quint64 generation = m_generation;
    QCoro::Task<std::optional<QString>> reading
        = m_keychain->read(DictationCoordinator::apiKeyAccount, bound(CancelToken()));
    const std::optional<QString> key = co_await std::move(reading);
    if (!key || key->isEmpty() || (self && m_isSignOutRequested))
        throw CloudClientError::missingAPIKey();
    // A sign-out or sign-in during the read decides which key is current.
    if (self && m_generation == generation)
        m_apiKey = key;
    co_return *key;
}

QCoro::Task<AccountState> SavedAccount::fetchAccountState(QString apiKey)
{
    QPointer<SavedAccount> self(this);
    const std::optional<QUrl> baseURL = m_settings->clientAPIBaseURL();
    if (!baseURL)
        throw CloudClientError::invalidBaseURL();
    const quint64 generation = m_generation;

    // Both requests are under way before either is awaited.
    QCoro::Task<ClientMeResponse> fetchingMe = m_fetchMe(*baseURL, apiKey);
    QCoro::Task<ClientConfigResponse> fetchingConfig = m_fetchClientConfig(*baseURL, apiKey);

    QCoro::Task<Captured<ClientMeResponse>> awaitingMe = captured([&] { return std::move(fetchingMe); });
    Captured<ClientMeResponse> me = co_await std::move(awaitingMe);
    if (!self)
        throw CancelledError();
    QCoro::Task<Captured<ClientConfigResponse>> awaitingConfig = captured([&] { return std::move(fetchingConfig); });
    Captured<ClientConfigResponse> config = co_await std::move(awaitingConfig);
    if (!self)
        throw CancelledError();

    if (m_generation != generation) {
        m_log(QStringLiteral("Ignored an account refresh that finished after the sign-in state changed."));
        throw CancelledError();
    }
    if (me.error)
        std::rethrow_exception(me.error);
    if (config.error)
        std::rethrow_exception(config.error);
    co_return AccountState { std::move(*me.value), std::move(*config.value) };
}

QCoro::Task<Captured<void>> SavedAccount::deleteSavedKey(CancelToken token)
{
    QCoro::Task<Captured<void>> deleting
        = captured([&] { return m_keychain->deleteItem(DictationCoordinator::apiKeyAccount, bound(token)); });
    const Captured<void> deleted = co_await std::move(deleting);
    co_return deleted;
}

} // namespace tessvale
