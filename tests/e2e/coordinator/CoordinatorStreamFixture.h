#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>

#include "cloud/CloudAPIClient.h"
#include "support/cloud/FakeCloudFixture.h"
#include "support/coordinator/CoordinatorHarness.h"

namespace tessvale {

// What a recovered transcript adds to the error line.
inline const QString kRecovered = QStringLiteral(" Recovered the latest transcript so you can copy or retry it.");

// One frame the coordinator sent: its case and its one field.
struct StreamFrame
{
    QString caseName;
    QJsonValue field;
};

// The payload of a SessionStateChanged message.
QJsonObject sessionState(const QString& sessionID, const QString& name, const QString& detail = {});

// The real coordinator over the real streaming connection and the real REST client to the fake
// service over TLS; the recorder and the inserter are fakes, the coordinator's timers run on virtual
// time.
class CoordinatorStreamFixture : public FakeCloudFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A user with the key the service accepts, whose coordinator has not fetched the account yet.
    std::unique_ptr<CoordinatorHarness> makeHarness();

    CoordinatorHarness& h() { return *m_h; }
    DictationCoordinator& c() { return m_h->coordinator(); }
    FakeCloudStreamService& stream() { return server().stream(); }
    QString sessionID() { return stream().sessionID(); }

    QList<StreamFrame> frames(int connection = -1);
    int count(const QString& caseName, int connection = -1);
    int recoveryFetches();
    // The service's configuration, with the figures a test needs.
    void configure(int maxChunkBytes, int pingIntervalSeconds);
    // The service kept text for the current session.
    void keepRecoverableText(const QString& finalText);
    // Chunks and levels pushed from a thread of their own, as the capture's worker pushes them.
    void capture(const QList<QByteArray>& chunks, const QList<float>& levels = {});
    bool phaseBecomes(DictationPhase phase);
    void openHandsFree();
    // A stop through its shortcut, past the grace the recorder gets for its last audio.
    void stopAfterGrace(const std::function<void()>& stop);
    // AudioChunk bytes of one connection, in sending order; sequence numbers from 0 without gaps.
    QByteArray sentAudio(int connection = -1);

    QNetworkAccessManager m_network;
    std::unique_ptr<CloudAPIClient> m_client;
    std::unique_ptr<CoordinatorHarness> m_h;
};

} // namespace tessvale
