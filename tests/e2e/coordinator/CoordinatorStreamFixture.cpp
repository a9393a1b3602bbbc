#include "CoordinatorStreamFixture.h"

#include <chrono>
#include <thread>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "coordinator/CoordinatorSeams.h"

using namespace std::chrono_literals;

namespace tessvale {

QJsonObject sessionState(const QString& sessionID, const QString& name, const QString& detail)
{
    QJsonObject payload { { QStringLiteral("SessionId"), sessionID },
        { QStringLiteral("State"), QJsonObject { { QStringLiteral("Case"), name } } } };
    if (!detail.isEmpty())
        payload.insert(QStringLiteral("Detail"), detail);
    return payload;
}

void CoordinatorStreamFixture::SetUp()
{
    FakeCloudFixture::SetUp();
    qputenv("TESSVALE_REST_ORIGIN", server().restOrigin().toString().toUtf8());
    CloudAPIClient::Options options;
    options.sslConfiguration = clientSsl();
    options.decoder = WireDecoder(trustedDomain);
    m_client = std::make_unique<CloudAPIClient>(&m_network, options);
    m_h = makeHarness();
}

void CoordinatorStreamFixture::TearDown()
{
    m_h.reset();
    qunsetenv("TESSVALE_REST_ORIGIN");
    FakeCloudFixture::TearDown();
}

std::unique_ptr<CoordinatorHarness> CoordinatorStreamFixture::makeHarness()
{
    auto harness = std::make_unique<CoordinatorHarness>();
    harness->prepareDictation();
    harness->storeAPIKey(server().acceptedApiKey());
    harness->services().cloud = CoordinatorCloud::over(*m_client);
    CloudWebSocketSession::Options options;
    options.sslConfiguration = clientSsl();
    options.sleeper = &harness->sleeper();
    harness->services().webSocketFactory = cloudWebSocketTransportFactory(options);
    return harness;
}

QList<StreamFrame> CoordinatorStreamFixture::frames(int connection)
{
    QList<StreamFrame> result;
    for (const QString& text : stream().connection(connection).textFrames) {
        const QJsonObject envelope = QJsonDocument::fromJson(text.toUtf8()).object();
        result.append({ envelope.value(QStringLiteral("Case")).toString(),
            envelope.value(QStringLiteral("Fields")).toArray().at(0) });
    }
    return result;
}

int CoordinatorStreamFixture::count(const QString& caseName, int connection)
{
    int n = 0;
    for (const StreamFrame& frame : frames(connection))
        n += frame.caseName == caseName ? 1 : 0;
    return n;
}

int CoordinatorStreamFixture::recoveryFetches()
{
    int n = 0;
    for (const FakeHttpRequest& request : server().requests())
        n += request.path.endsWith(QStringLiteral("/recovery")) ? 1 : 0;
    return n;
}

void CoordinatorStreamFixture::configure(int maxChunkBytes, int pingIntervalSeconds)
{
    QJsonObject config = QJsonDocument::fromJson(server().configBody()).object();
    config.insert(QStringLiteral("MaxChunkBytes"), maxChunkBytes);
    config.insert(QStringLiteral("WebSocketPingIntervalSeconds"), pingIntervalSeconds);
    server().setResponse("GET", QStringLiteral("/client/v1/config"),
        FakeHttpResponse::json(200, QJsonDocument(config).toJson(QJsonDocument::Compact)));
}

void CoordinatorStreamFixture::keepRecoverableText(const QString& finalText)
{
    const QJsonObject body { { QStringLiteral("SessionId"), sessionID() },
        { QStringLiteral("Status"), QJsonObject { { QStringLiteral("Case"), QStringLiteral("Failed") } } },
        { QStringLiteral("RawText"), finalText }, { QStringLiteral("FinalText"), finalText },
        { QStringLiteral("HasRecoverableText"), true } };
    server().setResponse("GET", QStringLiteral("/client/v1/dictation-sessions/%1/recovery").arg(sessionID()),
        FakeHttpResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

void CoordinatorStreamFixture::capture(const QList<QByteArray>& chunks, const QList<float>& levels)
{
    std::thread worker([&] {
        for (const float level : levels)
            h().fakeRecorder.level(level);
        for (const QByteArray& chunk : chunks)
            h().fakeRecorder.chunk(chunk);
    });
    worker.join();
}

bool CoordinatorStreamFixture::phaseBecomes(DictationPhase phase)
{
    return waitUntil([&] { return c().phase() == phase; });
}

void CoordinatorStreamFixture::openHandsFree()
{
    // A failure the HUD still shows would take the toggle as its dismissal.
    c().dismissFailure();
    c().toggleHandsFree();
    ASSERT_TRUE(phaseBecomes(DictationPhase::recording));
}

void CoordinatorStreamFixture::stopAfterGrace(const std::function<void()>& stop)
{
    stop();
    h().settle();
    h().advance(175ms);
}

QByteArray CoordinatorStreamFixture::sentAudio(int connection)
{
    QByteArray audio;
    qint64 expected = 0;
    for (const StreamFrame& frame : frames(connection)) {
        if (frame.caseName != QStringLiteral("AudioChunk"))
            continue;
        EXPECT_EQ(frame.field[QStringLiteral("Sequence")].toInteger(), expected++);
        audio += QByteArray::fromBase64(frame.field[QStringLiteral("DataBase64")].toString().toLatin1());
    }
    return audio;
}

} // namespace tessvale
