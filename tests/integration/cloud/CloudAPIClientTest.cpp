#include <chrono>
#include <functional>
#include <memory>
#include <tuple>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QUuid>

#include "auth/NativeAuthChallenge.h"
#include "cloud/CloudAPIClient.h"
#include "cloud/CloudClientError.h"
#include "cloud/CloudTransportError.h"
#include "support/async/EventLoopWaits.h"
#include "support/async/TaskRunner.h"
#include "support/cloud/FakeCloudFixture.h"

using namespace std::chrono_literals;

namespace tessvale {
namespace {

class CloudAPIClientTest : public FakeCloudFixture
{
protected:
    void SetUp() override
    {
        FakeCloudFixture::SetUp();
        m_network = std::make_unique<QNetworkAccessManager>();
        m_client = makeClient(CloudAPIClient::defaultRequestTimeout);
    }

    void TearDown() override
    {
        m_client.reset();
        m_network.reset();
        FakeCloudFixture::TearDown();
    }

    std::unique_ptr<CloudAPIClient> makeClient(Duration timeout, std::optional<QSslConfiguration> ssl = clientSsl())
    {
        CloudAPIClient::Options options;
        options.sslConfiguration = std::move(ssl);
        options.requestTimeout = timeout;
        options.healthTimeout = timeout;
        options.decoder = WireDecoder(trustedDomain);
        return std::make_unique<CloudAPIClient>(m_network.get(), options);
    }

    CloudAPIClient& client() { return *m_client; }
    QUrl origin() { return server().restOrigin(); }
    QString key() { return server().acceptedApiKey(); }

    // The request failure that call throws.
    CloudClientError clientErrorOf(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const CloudClientError& error) {
            return error;
        } catch (const std::exception& other) {
            ADD_FAILURE() << "unexpected error: " << other.what();
            return CloudClientError::invalidResponse(QStringLiteral("<wrong error>"));
        }
        ADD_FAILURE() << "the call succeeded";
        return CloudClientError::invalidResponse(QStringLiteral("<no error>"));
    }

    CloudTransportError transportErrorOf(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const CloudTransportError& error) {
            return error;
        } catch (const std::exception& other) {
            ADD_FAILURE() << "unexpected error: " << other.what();
            return CloudTransportError(CloudTransportError::Code::other, QStringLiteral("<wrong error>"));
        }
        ADD_FAILURE() << "the call succeeded";
        return CloudTransportError(CloudTransportError::Code::other, QStringLiteral("<no error>"));
    }

    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<CloudAPIClient> m_client;
};

// One endpoint as the tests exercise it: where it lives and a call that ends in success or throws.
struct Endpoint
{
    const char* name;
    QByteArray method;
    QString path;
    std::function<void(CloudAPIClient&, const QUrl&, const QString&)> call;
};

const QUuid kRequestID(QStringLiteral("{3D2C1B0A-9E8F-4A7B-8C6D-5E4F3A2B1C0D}"));
const QUuid kAttemptID(QStringLiteral("{0B7E4C1D-2A3F-4B5C-9D6E-1F2A3B4C5D6E}"));
const QUuid kSessionID(QStringLiteral("{AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE}"));

// The verifier whose challenge the table's sign-in start sends.
const QString kVerifier = QStringLiteral("verifier");

std::vector<Endpoint> endpoints(FakeCloudServer& server)
{
    return {
        { "startDeviceAuth", "POST", QStringLiteral("/client/v1/device-auth/start"),
            [](CloudAPIClient& c, const QUrl& o, const QString&) {
                runTask(c.startDeviceAuth(
                    o, QStringLiteral("a@example.com"), QStringLiteral("Desk"), QStringLiteral("1.0.0")));
            } },
        { "pollDeviceAuth", "GET", QStringLiteral("/client/v1/device-auth/3d2c1b0a-9e8f-4a7b-8c6d-5e4f3a2b1c0d"),
            [](CloudAPIClient& c, const QUrl& o, const QString&) { runTask(c.pollDeviceAuth(o, kRequestID)); } },
        { "startNativeAuth", "POST", QStringLiteral("/client/v1/native-auth/start"),
            [](CloudAPIClient& c, const QUrl& o, const QString&) {
                runTask(c.startNativeAuth(o, QStringLiteral("Desk"), QStringLiteral("1.0.0"),
                    NativeAuthChallenge::pkceCodeChallenge(kVerifier), QStringLiteral("tessvale://auth"),
                    QStringLiteral("state-1")));
            } },
        { "exchangeNativeAuthToken", "POST", QStringLiteral("/client/v1/native-auth/token"),
            [&server](CloudAPIClient& c, const QUrl& o, const QString&) {
                const QString code = server.approveSignIn(kAttemptID);
                runTask(c.exchangeNativeAuthToken(o, kAttemptID, code, kVerifier, QStringLiteral("tessvale://auth")));
            } },
        { "cancelNativeAuth", "POST",
            QStringLiteral("/client/v1/native-auth/0b7e4c1d-2a3f-4b5c-9d6e-1f2a3b4c5d6e/cancel"),
            [](CloudAPIClient& c, const QUrl& o, const QString&) { runTask(c.cancelNativeAuth(o, kAttemptID)); } },
        { "fetchMe", "GET", QStringLiteral("/client/v1/me"),
            [](CloudAPIClient& c, const QUrl& o, const QString& k) { runTask(c.fetchMe(o, k)); } },
        { "fetchClientConfig", "GET", QStringLiteral("/client/v1/config"),
            [](CloudAPIClient& c, const QUrl& o, const QString& k) { runTask(c.fetchClientConfig(o, k)); } },
        { "fetchDictationRecovery", "GET",
            QStringLiteral("/client/v1/dictation-sessions/aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee/recovery"),
            [](CloudAPIClient& c, const QUrl& o, const QString& k) {
                runTask(c.fetchDictationRecovery(o, k, kSessionID));
            } },
        { "fetchMacOSUpdate", "GET", QStringLiteral("/client/v1/update/macos"),
            [](CloudAPIClient& c, const QUrl& o, const QString&) {
                runTask(c.fetchMacOSUpdate(o, QStringLiteral("1.2.0")));
            } },
        { "fetchHealth", "GET", QStringLiteral("/health"),
            [](CloudAPIClient& c, const QUrl& o, const QString&) { runTask(c.fetchHealth(o)); } },
    };
}

TEST_F(CloudAPIClientTest, EveryEndpointSucceedsAgainstTheServiceAndSendsOnlyItsOwnHeaders)
{
    for (const Endpoint& endpoint : endpoints(server())) {
        SCOPED_TRACE(endpoint.name);
        server().clearRequests();
        ASSERT_NO_THROW(endpoint.call(client(), origin(), key()));
        ASSERT_EQ(server().requests().size(), 1);
        const FakeHttpRequest request = server().lastRequest();
        EXPECT_EQ(request.method, endpoint.method);
        EXPECT_EQ(request.path, endpoint.path);
        const bool keyed = endpoint.path == QStringLiteral("/client/v1/me")
            || endpoint.path == QStringLiteral("/client/v1/config")
            || endpoint.path.endsWith(QStringLiteral("/recovery"));
        EXPECT_EQ(request.headerCount("x-tessvale-api-key"), keyed ? 1 : 0);
        if (endpoint.path == QStringLiteral("/health"))
            EXPECT_FALSE(request.hasHeader("Content-Type"));
        else
            EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    }
}

TEST_F(CloudAPIClientTest, SuccessBodiesDecodeIntoTheirRecords)
{
    const ClientMeResponse me = runTask(client().fetchMe(origin(), key()));
    EXPECT_EQ(me.user.email, server().accountEmail());
    EXPECT_EQ(me.device.id, server().deviceID());

    const ClientConfigResponse config = runTask(client().fetchClientConfig(origin(), key()));
    EXPECT_EQ(config.webSocketURL, server().stream().url());
    EXPECT_EQ(config.sampleRate, 16000);

    const DictationSessionRecoveryResponse recovery
        = runTask(client().fetchDictationRecovery(origin(), key(), kSessionID));
    EXPECT_EQ(recovery.sessionID, kSessionID);
    EXPECT_EQ(recovery.status, QStringLiteral("Failed"));
    EXPECT_FALSE(recovery.hasRecoverableText);

    const NativeAuthStartResponse start
        = runTask(client().startNativeAuth(origin(), QStringLiteral("Desk"), QStringLiteral("1.0.0"),
            NativeAuthChallenge::pkceCodeChallenge(kVerifier), QStringLiteral("tessvale://auth"), QStringLiteral("s")));
    EXPECT_EQ(start.attemptID, server().attemptID());
    EXPECT_EQ(start.authorizationURL.host(), QStringLiteral("localhost"));
    const auto startBody = QJsonDocument::fromJson(server().lastRequest().body).object();
    EXPECT_EQ(
        startBody.value(QStringLiteral("CodeChallengeMethod")).toObject().value(QStringLiteral("Case")).toString(),
        QStringLiteral("S256"));

    const QString code = server().approveSignIn(kAttemptID);
    const NativeAuthTokenResponse token = runTask(
        client().exchangeNativeAuthToken(origin(), kAttemptID, code, kVerifier, QStringLiteral("tessvale://auth")));
    EXPECT_EQ(token.apiKey, key());
    EXPECT_EQ(
        QJsonDocument::fromJson(server().lastRequest().body).object().value(QStringLiteral("AttemptId")).toString(),
        QStringLiteral("0b7e4c1d-2a3f-4b5c-9d6e-1f2a3b4c5d6e"));

    const ClientUpdateResponse update = runTask(client().fetchMacOSUpdate(origin(), QStringLiteral("1.2.0")));
    EXPECT_EQ(update.currentVersion, QStringLiteral("1.2.0"));
    EXPECT_EQ(server().lastRequest().target, QByteArray("/client/v1/update/macos?currentVersion=1.2.0"));

    EXPECT_EQ(runTask(client().fetchHealth(origin())), QStringLiteral("ok"));
}

TEST_F(CloudAPIClientTest, UpdateCheckReplacesTheBaseQueryAndEncodesTheVersion)
{
    QUrl base = origin();
    base.setQuery(QStringLiteral("stale=1"));
    runTask(client().fetchMacOSUpdate(base, QStringLiteral("1.2.0 beta&x")));
    EXPECT_EQ(server().lastRequest().query.queryItems(QUrl::FullyDecoded).size(), 1);
    EXPECT_EQ(server().lastRequest().query.queryItemValue(QStringLiteral("currentVersion"), QUrl::FullyDecoded),
        QStringLiteral("1.2.0 beta&x"));
}

TEST_F(CloudAPIClientTest, BasePathPrefixIsKept)
{
    server().setResponse("GET", QStringLiteral("/api/client/v1/me"), FakeHttpResponse::json(200, server().meBody()));
    QUrl base = origin();
    base.setPath(QStringLiteral("/api"));
    runTask(client().fetchMe(base, key()));
    base.setPath(QStringLiteral("/api/"));
    runTask(client().fetchMe(base, key()));
    ASSERT_EQ(server().requests().size(), 2);
    EXPECT_EQ(server().requests().at(0).path, QStringLiteral("/api/client/v1/me"));
    EXPECT_EQ(server().requests().at(1).path, QStringLiteral("/api/client/v1/me"));
}

TEST_F(CloudAPIClientTest, FailureStatusesBecomeRequestFailedWithTheSanitizedBody)
{
    for (const Endpoint& endpoint : endpoints(server())) {
        for (const int status : { 401, 404, 500 }) {
            SCOPED_TRACE(std::string(endpoint.name) + " " + std::to_string(status));
            server().setResponse(endpoint.method, endpoint.path,
                FakeHttpResponse::json(status, R"({"error":"nope","apiKey":"tv_live_abc"})"));
            const CloudClientError error = clientErrorOf([&] { endpoint.call(client(), origin(), key()); });
            EXPECT_EQ(error.errorCase(), CloudClientError::Case::requestFailed);
            EXPECT_EQ(error.httpStatusCode(), status);
            EXPECT_EQ(error.message(), QStringLiteral(R"({"error":"nope","apiKey":"<redacted>"})"));
        }
    }
}

TEST_F(CloudAPIClientTest, StatusRangeBoundaries)
{
    server().setResponse("GET", QStringLiteral("/client/v1/me"), FakeHttpResponse::json(299, server().meBody()));
    EXPECT_NO_THROW(runTask(client().fetchMe(origin(), key())));
    server().setResponse("GET", QStringLiteral("/client/v1/me"), FakeHttpResponse::json(300, "multiple"));
    const CloudClientError error = clientErrorOf([&] { runTask(client().fetchMe(origin(), key())); });
    EXPECT_EQ(error.httpStatusCode(), 300);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Cloud request failed (300): multiple"));
}

TEST_F(CloudAPIClientTest, RejectedApiKeyIsA401)
{
    const CloudClientError error
        = clientErrorOf([&] { runTask(client().fetchMe(origin(), QStringLiteral("tv_live_wrong"))); });
    EXPECT_EQ(error.errorCase(), CloudClientError::Case::requestFailed);
    EXPECT_EQ(error.httpStatusCode(), 401);
}

TEST_F(CloudAPIClientTest, ErrorTextIsBoundedAndUnreadableBodiesAreNamedSo)
{
    server().setResponse("GET", QStringLiteral("/client/v1/config"), FakeHttpResponse::text(500, QByteArray(600, 'x')));
    CloudClientError error = clientErrorOf([&] { runTask(client().fetchClientConfig(origin(), key())); });
    EXPECT_EQ(error.message(), QString(512, QLatin1Char('x')) + QStringLiteral("..."));

    server().setResponse("GET", QStringLiteral("/client/v1/config"), FakeHttpResponse::text(500, "bad \xff byte"));
    error = clientErrorOf([&] { runTask(client().fetchClientConfig(origin(), key())); });
    EXPECT_EQ(error.message(), QStringLiteral("<unreadable>"));
}

TEST_F(CloudAPIClientTest, HealthFailureTextGoesThroughTheSanitizer)
{
    server().setResponse("GET", QStringLiteral("/health"), FakeHttpResponse::text(503, "down"));
    CloudClientError error = clientErrorOf([&] { runTask(client().fetchHealth(origin())); });
    EXPECT_EQ(error.httpStatusCode(), 503);
    EXPECT_EQ(error.message(), QStringLiteral("down"));

    server().setResponse("GET", QStringLiteral("/health"),
        FakeHttpResponse::text(503, QByteArray("down for tv_test_SECRETKEY ") + QByteArray(700, 'y')));
    error = clientErrorOf([&] { runTask(client().fetchHealth(origin())); });
    EXPECT_FALSE(error.message().contains(QStringLiteral("SECRETKEY")));
    EXPECT_TRUE(error.message().startsWith(QStringLiteral("down for tv_test_<redacted> ")));
    EXPECT_EQ(error.message().size(), 515);
}

TEST_F(CloudAPIClientTest, CancelAcceptsAnEmptyNoContentAnswer)
{
    EXPECT_NO_THROW(runTask(client().cancelNativeAuth(origin(), kAttemptID)));
    EXPECT_TRUE(server().lastRequest().body.isEmpty());
}

TEST_F(CloudAPIClientTest, UndecodableSuccessBodiesAreInvalidResponses)
{
    server().setResponse("GET", QStringLiteral("/client/v1/me"), FakeHttpResponse::json(200, "not json"));
    CloudClientError error = clientErrorOf([&] { runTask(client().fetchMe(origin(), key())); });
    EXPECT_EQ(error.errorCase(), CloudClientError::Case::invalidResponse);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Unable to decode cloud response."));

    server().setResponse("GET", QStringLiteral("/client/v1/me"), FakeHttpResponse::json(200, R"({"User":{"Id":"1"}})"));
    error = clientErrorOf([&] { runTask(client().fetchMe(origin(), key())); });
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Unable to decode cloud response."));
}

// The user and the activity log learn which address was refused and why, never its path or query.
TEST_F(CloudAPIClientTest, UntrustedServiceURLsAreRefusedSayingWhatAndWhy)
{
    const auto configWith = [&](const QString& url) {
        QJsonObject config = QJsonDocument::fromJson(server().configBody()).object();
        config.insert(QStringLiteral("WebSocketUrl"), url);
        return QJsonDocument(config).toJson(QJsonDocument::Compact);
    };
    const std::pair<QString, QString> streams[] = {
        { QStringLiteral("wss://evil.example/stream?token=secret"),
            QStringLiteral("Untrusted WebSocket URL. The cloud service sent wss://evil.example, whose host is "
                           "outside localhost.") },
        { QStringLiteral("ws://localhost/stream"),
            QStringLiteral("Untrusted WebSocket URL. The cloud service sent ws://localhost, which does not use "
                           "wss.") },
        { QStringLiteral("wss://user:pass@evillocalhost:8443/stream"),
            QStringLiteral("Untrusted WebSocket URL. The cloud service sent wss://evillocalhost:8443, whose host is "
                           "outside localhost.") },
    };
    for (const auto& [url, expected] : streams) {
        SCOPED_TRACE(url.toStdString());
        server().setResponse("GET", QStringLiteral("/client/v1/config"), FakeHttpResponse::json(200, configWith(url)));
        const CloudClientError error = clientErrorOf([&] { runTask(client().fetchClientConfig(origin(), key())); });
        EXPECT_EQ(error.errorCase(), CloudClientError::Case::invalidResponse);
        EXPECT_EQ(error.localizedDescription(), expected);
    }

    server().setResponse("POST", QStringLiteral("/client/v1/native-auth/start"),
        FakeHttpResponse::json(200,
            R"({"AttemptId":"0b7e4c1d-2a3f-4b5c-9d6e-1f2a3b4c5d6e",)"
            R"("AuthorizationUrl":"https://login.evil.example/authorize","ExpiresAt":"soon"})"));
    const CloudClientError start = clientErrorOf([&] {
        runTask(client().startNativeAuth(origin(), QStringLiteral("Desk"), QStringLiteral("1.0.0"), QStringLiteral("c"),
            QStringLiteral("tessvale://auth"), QStringLiteral("s")));
    });
    EXPECT_EQ(start.localizedDescription(),
        QStringLiteral("Untrusted authorization URL. The cloud service sent https://login.evil.example, whose host is "
                       "outside localhost."));

    server().setResponse("GET", QStringLiteral("/client/v1/update/macos"),
        FakeHttpResponse::json(200,
            R"({"Platform":"MacOS","CurrentVersion":"1","LatestVersion":"2",)"
            R"("UpdateAvailable":true,"DownloadUrl":"http://localhost/Tessvale.zip"})"));
    const CloudClientError update
        = clientErrorOf([&] { runTask(client().fetchMacOSUpdate(origin(), QStringLiteral("1"))); });
    EXPECT_EQ(update.localizedDescription(),
        QStringLiteral("Untrusted download URL. The cloud service sent http://localhost, which does not use "
                       "https."));
}

TEST_F(CloudAPIClientTest, HangingServerHitsTheRequestTimeOut)
{
    auto impatient = makeClient(1s);
    server().setResponse("GET", QStringLiteral("/client/v1/me"), FakeHttpResponse::hang());
    QElapsedTimer timer;
    timer.start();
    const CloudTransportError error = transportErrorOf([&] { runTask(impatient->fetchMe(origin(), key())); });
    EXPECT_EQ(error.code(), CloudTransportError::Code::timedOut);
    EXPECT_LT(timer.elapsed(), 4000);
    // The time-out covers the TLS handshake too, which a loaded sanitizer build can spend it on: what
    // must hold is that the request is never sent again.
    EXPECT_LE(server().requests().size(), 1);
}

// A request still waiting when its network session goes (at quit) ends as cancelled, and so frees
// everything it holds.
TEST_F(CloudAPIClientTest, ARequestEndsWhenItsNetworkSessionGoes)
{
    server().setResponse("GET", QStringLiteral("/client/v1/me"), FakeHttpResponse::hang());
    auto outcome = std::make_shared<TaskOutcome<ClientMeResponse>>();
    auto running = captureTask(client().fetchMe(origin(), key()), outcome);
    ASSERT_TRUE(waitUntil([&] { return server().requests().size() == 1; }));
    m_network.reset();
    ASSERT_TRUE(outcome->done);
    const CloudTransportError error = transportErrorOf([&] { std::rethrow_exception(outcome->error); });
    EXPECT_EQ(error.code(), CloudTransportError::Code::cancelled);
}

TEST_F(CloudAPIClientTest, DroppedConnectionIsATransportFailure)
{
    server().setResponse("GET", QStringLiteral("/client/v1/config"), FakeHttpResponse::drop());
    const CloudTransportError error = transportErrorOf([&] { runTask(client().fetchClientConfig(origin(), key())); });
    EXPECT_NE(error.code(), CloudTransportError::Code::timedOut);
}

TEST_F(CloudAPIClientTest, AnswerCutOffAfterItsHeadersIsTheTransferFailure)
{
    using Behaviour = FakeHttpResponse::Behaviour;
    using Code = CloudTransportError::Code;
    auto impatient = makeClient(200ms);
    // Only the stall needs the short time-out: a slow (sanitizer) build may take longer than it to
    // connect before the drop.
    const std::tuple<Behaviour, Code, CloudAPIClient*> cases[] = {
        { Behaviour::stallMidBody, Code::timedOut, impatient.get() },
        { Behaviour::dropMidBody, Code::connectionLost, &client() },
    };
    for (const auto& [behaviour, expected, apiClient] : cases) {
        for (const Endpoint& endpoint : endpoints(server())) {
            SCOPED_TRACE(std::string(endpoint.name) + (behaviour == Behaviour::dropMidBody ? " dropped" : " stalled"));
            server().setResponse(
                endpoint.method, endpoint.path, FakeHttpResponse::cutMidBody(behaviour, server().meBody()));
            const CloudTransportError error = transportErrorOf([&] { endpoint.call(*apiClient, origin(), key()); });
            EXPECT_EQ(int(error.code()), int(expected)) << error.what();
        }
        server().dropOpenConnections();
    }
}

TEST_F(CloudAPIClientTest, HealthCheckHasItsOwnLongerTimeOut)
{
    EXPECT_EQ(CloudAPIClient::Options().healthTimeout, 60s);
    CloudAPIClient::Options options;
    options.sslConfiguration = clientSsl();
    options.requestTimeout = 100ms;
    options.healthTimeout = 5s;
    FakeHttpResponse slow = FakeHttpResponse::text(200, "ok\n");
    slow.delay = 400ms;
    server().setResponse("GET", QStringLiteral("/health"), slow);
    const CloudAPIClient patient(m_network.get(), options);
    EXPECT_EQ(runTask(patient.fetchHealth(origin())), QStringLiteral("ok"));

    options.healthTimeout = 100ms;
    const CloudAPIClient hasty(m_network.get(), options);
    server().setResponse("GET", QStringLiteral("/health"), FakeHttpResponse::hang());
    EXPECT_EQ(
        transportErrorOf([&] { runTask(hasty.fetchHealth(origin())); }).code(), CloudTransportError::Code::timedOut);
}

TEST_F(CloudAPIClientTest, UntrustedCertificateIsATransportFailure)
{
    auto strict = makeClient(CloudAPIClient::defaultRequestTimeout, QSslConfiguration::defaultConfiguration());
    const CloudTransportError error = transportErrorOf([&] { runTask(strict->fetchHealth(origin())); });
    EXPECT_EQ(error.code(), CloudTransportError::Code::secureConnectionFailed);
    EXPECT_TRUE(server().requests().isEmpty());
}

TEST_F(CloudAPIClientTest, RedirectToAnotherOriginIsNotFollowed)
{
    FakeCloudServer elsewhere(authority());
    ASSERT_TRUE(elsewhere.listen());
    server().setResponse("GET", QStringLiteral("/client/v1/me"),
        FakeHttpResponse::redirect(307, elsewhere.restOrigin().resolved(QUrl(QStringLiteral("/client/v1/me")))));
    const CloudTransportError error = transportErrorOf([&] { runTask(client().fetchMe(origin(), key())); });
    EXPECT_EQ(error.code(), CloudTransportError::Code::redirectRefused);
    spinEventLoop(50ms);
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "the API key left the service's origin";
}

TEST_F(CloudAPIClientTest, RedirectWithinTheOriginIsFollowedWithTheKey)
{
    server().setResponse("GET", QStringLiteral("/old/client/v1/me"),
        FakeHttpResponse::redirect(308, origin().resolved(QUrl(QStringLiteral("/client/v1/me")))));
    QUrl base = origin();
    base.setPath(QStringLiteral("/old"));
    const ClientMeResponse me = runTask(client().fetchMe(base, key()));
    EXPECT_EQ(me.user.email, server().accountEmail());
    ASSERT_EQ(server().requests().size(), 2);
    EXPECT_EQ(server().requests().at(1).header("x-tessvale-api-key"), key().toUtf8());
}

// What a browser gets from one page, without going where it sends the browser on to.
struct PageVisit
{
    int status = 0;
    // The address of its "Refresh: 0; url=..." header.
    QUrl location;
};

class BrowserSignInTest : public CloudAPIClientTest
{
protected:
    PageVisit visit(const QUrl& url)
    {
        QNetworkRequest request(url);
        request.setSslConfiguration(clientSsl());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(m_network->get(request));
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        const QByteArray refresh = reply->rawHeader("Refresh");
        const QByteArray prefix = "0; url=";
        return { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            refresh.startsWith(prefix) ? QUrl::fromEncoded(refresh.mid(prefix.size())) : QUrl() };
    }

    NativeAuthStartResponse start(const NativeAuthChallenge& challenge)
    {
        return runTask(client().startNativeAuth(origin(), QStringLiteral("Desk"), QStringLiteral("1.0.0"),
            challenge.codeChallenge(), kRedirectURI, challenge.state()));
    }

    NativeAuthTokenResponse exchange(
        const QUuid& attemptID, const QString& code, const QString& verifier, const QString& redirectURI = kRedirectURI)
    {
        return runTask(client().exchangeNativeAuthToken(origin(), attemptID, code, verifier, redirectURI));
    }

    static inline const QString kRedirectURI = QStringLiteral("tessvale://native-auth/callback");
};

TEST_F(BrowserSignInTest, AuthorizationPageSendsTheBrowserOnWithACodeThatBuysTheKeyOnce)
{
    const NativeAuthChallenge challenge;
    const NativeAuthStartResponse attempt = start(challenge);
    const PageVisit page = visit(attempt.authorizationURL);
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.location.adjusted(QUrl::RemoveQuery), QUrl(kRedirectURI));
    const QUrlQuery callback(page.location);
    EXPECT_EQ(callback.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), challenge.state());
    const QString code = callback.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    ASSERT_FALSE(code.isEmpty());

    const NativeAuthTokenResponse token = exchange(attempt.attemptID, code, challenge.codeVerifier());
    EXPECT_EQ(token.apiKey, key());
    EXPECT_EQ(token.me.user.email, server().accountEmail());

    // The code is single-use, the page of a finished attempt no longer signs in, and a newer attempt
    // gets its own identifier.
    const CloudClientError reused = clientErrorOf([&] { exchange(attempt.attemptID, code, challenge.codeVerifier()); });
    EXPECT_EQ(reused.httpStatusCode(), 400);
    EXPECT_EQ(visit(attempt.authorizationURL).status, 200);
    EXPECT_TRUE(visit(attempt.authorizationURL).location.isEmpty());
    EXPECT_NE(start(NativeAuthChallenge()).attemptID, attempt.attemptID);
}

TEST_F(BrowserSignInTest, TokenExchangeRefusesWhatDoesNotMatchTheAttempt)
{
    struct Row
    {
        const char* name;
        // Breaks one part of an otherwise valid exchange.
        std::function<void(QUuid& attemptID, QString& code, QString& verifier, QString& redirectURI)> spoil;
        bool approve = true;
    };
    const Row rows[] = {
        { "another code", [](QUuid&, QString& code, QString&, QString&) { code = QStringLiteral("guessed"); } },
        { "no approval yet", [](QUuid&, QString&, QString&, QString&) {}, false },
        { "another verifier",
            [](QUuid&, QString&, QString& verifier, QString&) { verifier = NativeAuthChallenge().codeVerifier(); } },
        { "the challenge as verifier",
            [](QUuid&, QString&, QString& verifier, QString&) {
                verifier = NativeAuthChallenge::pkceCodeChallenge(verifier);
            } },
        { "another redirect URI",
            [](QUuid&, QString&, QString&, QString& redirectURI) {
                redirectURI = QStringLiteral("tessvale://native-auth/other");
            } },
        { "an unknown attempt", [](QUuid& attemptID, QString&, QString&, QString&) { attemptID = kRequestID; } },
        { "a cancelled attempt",
            [this](QUuid& attemptID, QString&, QString&, QString&) {
                runTask(client().cancelNativeAuth(origin(), attemptID));
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const NativeAuthChallenge challenge;
        QUuid attemptID = start(challenge).attemptID;
        QString code = row.approve ? server().approveSignIn(attemptID) : QStringLiteral("");
        QString verifier = challenge.codeVerifier();
        QString redirectURI = kRedirectURI;
        row.spoil(attemptID, code, verifier, redirectURI);
        const CloudClientError error = clientErrorOf([&] { exchange(attemptID, code, verifier, redirectURI); });
        EXPECT_EQ(error.errorCase(), CloudClientError::Case::requestFailed);
        EXPECT_EQ(error.httpStatusCode(), 400);
        EXPECT_TRUE(QJsonDocument::fromJson(error.message().toUtf8()).object().contains(QStringLiteral("error")));
    }
}

} // namespace
} // namespace tessvale
