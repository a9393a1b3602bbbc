#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "auth/KeychainError.h"
#include "cloud/CloudClientError.h"
#include "coordinator/CoordinatorHelpers.h"
#include "coordinator/SavedAccount.h"
#include "support/async/TaskRunner.h"
#include "support/auth/InMemorySecretStore.h"
#include "support/coordinator/CoordinatorHarness.h"

using namespace tessvale;
using Outcome = SavedAccountRestore::Outcome;

namespace {

const QString kSavedKey = QStringLiteral("tv_test_savedkey0123456789");

// The saved account over the harness's settings, keyring and scripted service.
struct AccountFixture
{
    AccountFixture()
        : account(h.settings(), h.services().keychain, h.services().cloud.fetchMe, h.services().cloud.fetchClientConfig,
            [this](const QString& message) { log.append(message); })
    {
    }

    // Starts task; the caller answers what it waits for, then settles.
    template <typename T> std::shared_ptr<TaskOutcome<T>> start(QCoro::Task<T> task)
    {
        auto outcome = std::make_shared<TaskOutcome<T>>();
        runners.push_back(captureTask<T>(std::move(task), outcome));
        h.settle();
        return outcome;
    }

    CoordinatorHarness h;
    QStringList log;
    SavedAccount account;
    std::vector<QCoro::Task<>> runners;
};

QString descriptionOf(const std::exception_ptr& error)
{
    return error ? localizedDescription(error) : QString();
}

} // namespace

TEST(SavedAccount, TheRestoreEndsAsTheKeyringAndTheServiceAnswer)
{
    struct Row
    {
        std::string name;
        std::function<void(CoordinatorHarness&)> arrange;
        Outcome outcome;
        QString error;
        bool keyHeld;
        int accountRequests;
    };
    const auto store = [](const QString& key) { return [key](CoordinatorHarness& h) { h.storeAPIKey(key); }; };
    const QString unauthorized = CloudClientError::requestFailed(401, "Unauthorized").localizedDescription();
    const QString unavailable = CloudClientError::requestFailed(503, "Service unavailable").localizedDescription();
    const QString locked
        = KeychainError::unexpectedStatus(SecretStatusCode::interactionNotAllowed).localizedDescription();
    const std::vector<Row> rows = {
        { "no key", [](CoordinatorHarness&) {}, Outcome::noKey, "", false, 0 },
        { "empty key", store(""), Outcome::noKey, "", false, 0 },
        { "accepted key", store(kSavedKey), Outcome::restored, "", true, 1 },
        // The account's failure is the one told, though the configuration failed too.
        { "both refused",
            [](CoordinatorHarness& h) {
                h.storeAPIKey(kSavedKey);
                h.meAnswer.error = errorOf(CloudClientError::requestFailed(401, "Unauthorized"));
                h.configAnswer.error = errorOf(CloudClientError::requestFailed(503, "Service unavailable"));
            },
            Outcome::refreshFailed, unauthorized, true, 1 },
        { "configuration unavailable",
            [](CoordinatorHarness& h) {
                h.storeAPIKey(kSavedKey);
                h.configAnswer.error = errorOf(CloudClientError::requestFailed(503, "Service unavailable"));
            },
            Outcome::refreshFailed, unavailable, true, 1 },
        { "locked keyring",
            [](CoordinatorHarness& h) {
                h.storeAPIKey(kSavedKey);
                h.secrets().failWith(InMemorySecretStore::Call::copyMatching, SecretStatusCode::interactionNotAllowed);
            },
            Outcome::keyringFailed, locked, false, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AccountFixture f;
        row.arrange(f.h);

        const SavedAccountRestore restore = runTask(f.account.restore(CancelToken()));

        EXPECT_EQ(restore.outcome, row.outcome);
        EXPECT_EQ(descriptionOf(restore.error), row.error);
        EXPECT_EQ(restore.account.has_value(), row.outcome == Outcome::restored);
        if (restore.account) {
            EXPECT_EQ(restore.account->me.user.email, CoordinatorHarness::sampleMe().user.email);
        }
        EXPECT_EQ(f.account.apiKey(), row.keyHeld ? std::optional<QString>(kSavedKey) : std::nullopt);
        EXPECT_EQ(f.h.cloudCalls.value("me"), row.accountRequests);
        EXPECT_EQ(f.h.cloudCalls.value("config"), row.accountRequests);
    }
}

// A sign-in or a sign-out while the keyring or the service is asked decides which key is current: the
// restore gives nothing, and the key it read does not replace the one signed in with.
TEST(SavedAccount, ASignInOrSignOutMeanwhileOvertakesTheRestore)
{
    for (const bool duringTheFetch : { false, true }) {
        for (const bool signsIn : { false, true }) {
            SCOPED_TRACE(std::string(signsIn ? "sign-in" : "sign-out") + (duringTheFetch ? " during the fetch" : ""));
            AccountFixture f;
            f.h.storeAPIKey(kSavedKey);
            if (duringTheFetch)
                f.h.meAnswer.gate.emplace();
            else
                f.h.secrets().hold();
            const auto restoring = f.start(f.account.restore(CancelToken()));
            ASSERT_FALSE(restoring->done);

            signsIn ? f.account.signIn(QStringLiteral("tv_test_newkey")) : f.account.signOut();
            duringTheFetch ? f.h.meAnswer.gate->resolve() : f.h.secrets().release();
            f.h.settle();

            ASSERT_TRUE(restoring->done);
            EXPECT_EQ(restoring->result->outcome, Outcome::overtaken);
            EXPECT_FALSE(restoring->result->account);
            EXPECT_EQ(f.account.apiKey(), signsIn ? std::optional<QString>("tv_test_newkey") : std::nullopt);
            EXPECT_EQ(f.account.isSignOutRequested(), !signsIn);
            EXPECT_EQ(f.log.contains("Ignored an account refresh that finished after the sign-in state changed."),
                duringTheFetch);
        }
    }
}

TEST(SavedAccount, AStartTakesTheHeldKeyElseTheKeyringsUnlessTheUserSignedOut)
{
    AccountFixture f;
    f.h.storeAPIKey(kSavedKey);
    EXPECT_EQ(runTask(f.account.requireStoredAPIKey()), kSavedKey);
    EXPECT_TRUE(f.account.holdsAPIKey());
    // Held now: the keyring is not asked again.
    f.h.secrets().failWith(InMemorySecretStore::Call::copyMatching, SecretStatusCode::interactionNotAllowed);
    EXPECT_EQ(runTask(f.account.requireStoredAPIKey()), kSavedKey);

    // Signed out, the keyring's key is not the user's any more.
    AccountFixture signedOut;
    signedOut.h.storeAPIKey(kSavedKey);
    signedOut.account.signOut();
    EXPECT_THROW(runTask(signedOut.account.requireStoredAPIKey()), CloudClientError);
    EXPECT_TRUE(signedOut.h.secrets().calls().empty());

    // A sign-out during the read: no key; a sign-in during it: the read key goes to the start that
    // asked, but the signed-in key stays the one held.
    for (const bool signsIn : { false, true }) {
        AccountFixture f2;
        f2.h.storeAPIKey(kSavedKey);
        f2.h.secrets().hold();
        const auto reading = f2.start(f2.account.requireStoredAPIKey());
        signsIn ? f2.account.signIn(QStringLiteral("tv_test_newkey")) : f2.account.signOut();
        f2.h.secrets().release();
        f2.h.settle();
        ASSERT_TRUE(reading->done);
        EXPECT_EQ(reading->result, signsIn ? std::optional<QString>(kSavedKey) : std::nullopt);
        EXPECT_EQ(reading->error != nullptr, !signsIn);
        EXPECT_EQ(f2.account.apiKey(), signsIn ? std::optional<QString>("tv_test_newkey") : std::nullopt);
    }
}

TEST(SavedAccount, BothAccountRequestsAreUnderWayBeforeEitherIsAnswered)
{
    AccountFixture f;
    OneShot<> me = f.h.meAnswer.gate.emplace();
    const auto fetching = f.start(f.account.fetchAccountState(kSavedKey));
    EXPECT_EQ(f.h.cloudCalls.value("config"), 1);
    EXPECT_EQ(f.h.lastAPIKey, kSavedKey);
    me.resolve();
    f.h.settle();
    ASSERT_TRUE(fetching->result);
    EXPECT_EQ(fetching->result->config.webSocketURL, CoordinatorHarness::sampleConfig().webSocketURL);
}
