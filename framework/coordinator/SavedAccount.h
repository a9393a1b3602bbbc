#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "async/CancelToken.h"
#include "async/Captured.h"
#include "auth/KeychainStore.h"
#include "cloud/CloudRestResponses.h"
#include "coordinator/CoordinatorServices.h"

namespace tessvale {

class AppSettings;

// The account and the client configuration a key opens, fetched together.
struct AccountState
{
    ClientMeResponse me;
    ClientConfigResponse config;
};

// How the restore of the saved key at launch ended.
struct SavedAccountRestore
{
    enum class Outcome {
        // A sign-in or a sign-out came while the keyring or the service was asked, or the restore was
        // cancelled: whoever changed the state has published it.
        overtaken,
        // The keyring could not be read (locked, unreachable): error says why.
        keyringFailed,
        // No key was saved, or an empty one.
        noKey,
        // The saved key opened account, and it is the key held now.
        restored,
        // The service did not give the account of the saved key: error says why. The key is held.
        refreshFailed,
    };

    Outcome outcome = Outcome::overtaken;
    std::exception_ptr error;
    std::optional<AccountState> account;
};

// The API key that signs this computer in, and the account it opens: the key as read at the restore,
// a sign-in or the first start, the restore at launch, and the fetch of the account and configuration.
// Every sign-in, sign-out and reset to signed out moves it to a new generation, so that a read or a
// fetch begun before one gives nothing. Main thread only; destroying it ends its tasks at their next step.
class SavedAccount final : public QObject
{
    Q_OBJECT

public:
    SavedAccount(AppSettings& settings, std::shared_ptr<KeychainStore> keychain,
        decltype(CoordinatorCloud::fetchMe) fetchMe, decltype(CoordinatorCloud::fetchClientConfig) fetchClientConfig,
        std::function<void(const QString& message)> log, QObject* parent = nullptr);
    ~SavedAccount() override;

    // The key as last read or signed in with; none before that and after a sign-out.
    const std::optional<QString>& apiKey() const { return m_apiKey; }
    // A key is held, though the service may not have confirmed it.
    bool holdsAPIKey() const { return m_apiKey && !m_apiKey->isEmpty(); }
    // The user chose Sign Out and has not signed in since: no start reads the keyring for a key.
    bool isSignOutRequested() const { return m_isSignOutRequested; }
    quint64 generation() const { return m_generation; }

    // A completed browser sign-in: its key is the one held from now on.
    void signIn(const QString& apiKey);
    // Signed out from this moment: the key is forgotten and the keyring is not read again until the
    // next sign-in.
    void signOut();
    // A reset to signed out: the key is forgotten.
    void forget();

    // Reads the saved key and fetches its account.
    QCoro::Task<SavedAccountRestore> restore(CancelToken token);
    // The key a start dictates with: the one held, else the keyring's unless the user signed out.
    // Throws CloudClientError::missingAPIKey without one.
    QCoro::Task<QString> requireStoredAPIKey();
    // The account and configuration of apiKey, both requests under way before either is awaited.
    // Throws the first failure, and CancelledError when a sign-in or a sign-out came meanwhile.
    QCoro::Task<AccountState> fetchAccountState(QString apiKey);
    // Removes the saved key from the keyring; never throws, the failure is captured.
    QCoro::Task<Captured<void>> deleteSavedKey(CancelToken token);

private:
    CancelToken bound(const CancelToken& token) const { return m_lifetime.token().combinedWith(token); }

    AppSettings* m_settings;
    std::shared_ptr<KeychainStore> m_keychain;
    decltype(CoordinatorCloud::fetchMe) m_fetchMe;
    decltype(CoordinatorCloud::fetchClientConfig) m_fetchClientConfig;
    std::function<void(const QString& message)> m_log;
    CancelSource m_lifetime;

    std::optional<QString> m_apiKey;
    bool m_isSignOutRequested = false;
    quint64 m_generation = 0;
};

} // namespace tessvale
