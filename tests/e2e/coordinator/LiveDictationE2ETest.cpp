#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QUuid>

#include "audio/AudioCaptureService.h"
#include "auth/KeychainStore.h"
#include "cloud/CloudAPIClient.h"
#include "coordinator/CoordinatorSeams.h"
#include "coordinator/CoordinatorServices.h"
#include "coordinator/DictationCoordinator.h"
#include "focus/FocusAppService.h"
#include "focus/FocusedAppDiagnosticsService.h"
#include "insertion/TextInsertionService.h"
#include "platform/PlatformServices.h"
#include "settings/AppSettings.h"
#include "settings/InMemoryUserDefaults.h"
#include "support/HelperPrograms.h"
#include "support/Skips.h"
#include "support/async/TaskRunner.h"
#include "support/audio/ToneAnalysis.h"
#include "support/cloud/FakeCloudFixture.h"
#include "support/coordinator/ShortcutWiring.h"
#include "support/focus/TextTargetProcess.h"
#include "system/PermissionService.h"

// X11 headers last: they define macros (Status, Bool, None) that clash with Qt's.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;

namespace tessvale {
namespace {

using Clock = std::chrono::steady_clock;

QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    // Success without output is an empty, not a null, text.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed() + QStringLiteral("");
}

void sendKey(Display* display, KeySym keysym, bool press)
{
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), press ? True : False, CurrentTime);
    XSync(display, False);
}

// The application's services over the desktop and its cloud client over the fake service, as the
// scene object builds them, the coordinator on them and the shortcut engine on the coordinator.
struct LiveApplication
{
    PlatformServices platform = makePlatformServices();
    QNetworkAccessManager network;
    std::unique_ptr<CloudAPIClient> client;
    std::unique_ptr<AudioCaptureService> capture;
    std::shared_ptr<FocusedAppDiagnosticsService> diagnostics;
    std::unique_ptr<TextInsertionService> insertion;
    AppSettings settings { std::make_shared<InMemoryUserDefaults>() };
    std::unique_ptr<DictationCoordinator> coordinator;
    std::unique_ptr<DictationShortcutEngine> engine;
};

// A whole dictation on the private desktop with everything real but the cloud: the user holds the
// push-to-talk keys (XTest) while speech plays into the virtual microphone; the real shortcut engine,
// capture service, coordinator over the application's services and insertion service carry it into
// the Qt text target; the fake service commits a scripted transcript.
class LiveDictationE2ETest : public FakeCloudFixture
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
            || runTool(QStringLiteral("pactl"), { QStringLiteral("info") }).isNull())
            TESSVALE_SKIP_WITHOUT_DESKTOP() << "needs the private desktop of scripts/test-env";
        FakeCloudFixture::SetUp();
        qputenv("TESSVALE_REST_ORIGIN", server().restOrigin().toString().toUtf8());
        server().stream().setCommittedText(committed);
        server().stream().setCloseAfterCompletion(true);
    }

    void TearDown() override
    {
        m_app.reset();
        if (m_keychain)
            (void)runTask(m_keychain->deleteItem(DictationCoordinator::apiKeyAccount));
        QFile::remove(m_speech);
        QFile::remove(m_played);
        qunsetenv("TESSVALE_REST_ORIGIN");
        FakeCloudFixture::TearDown();
    }

    // Speech to dictate. The virtual microphone hears only what the sound server plays into it, so
    // silence plays before and after the speech: like a real microphone, it is live for the
    // recorder's whole run.
    void makeSpeech()
    {
        m_speech = QDir(qEnvironmentVariable("TESSVALE_TEST_ENV", QDir::tempPath()))
                       .filePath(QStringLiteral("speech-%1.wav").arg(QCoreApplication::applicationPid()));
        ASSERT_FALSE(runTool(QStringLiteral("espeak-ng"),
            { QStringLiteral("-w"), m_speech, QStringLiteral("Dictation on the test desktop, one two three.") })
                         .isNull());
        m_speechSeconds = runTool(QStringLiteral("soxi"), { QStringLiteral("-D"), m_speech }).toDouble();
        m_played = m_speech + QStringLiteral(".padded.wav");
        ASSERT_FALSE(runTool(QStringLiteral("sox"),
            { m_speech, m_played, QStringLiteral("pad"), QStringLiteral("1.5"), QStringLiteral("1.5") })
                         .isNull());
    }

    // The application signed in with the key the service accepts, its shortcuts on.
    void startApplication()
    {
        m_app = std::make_unique<LiveApplication>();
        LiveApplication& app = *m_app;
        const PlatformServices& platform = app.platform;
        CloudAPIClient::Options clientOptions;
        clientOptions.sslConfiguration = clientSsl();
        clientOptions.decoder = WireDecoder(trustedDomain);
        app.client = std::make_unique<CloudAPIClient>(&app.network, clientOptions);
        m_keychain = std::make_shared<KeychainStore>(
            QStringLiteral("com.tessvale.tests.") + QUuid::createUuid().toString(QUuid::WithoutBraces),
            platform.secrets);
        ASSERT_NO_THROW(runTask(m_keychain->save(server().acceptedApiKey(), DictationCoordinator::apiKeyAccount)));
        auto permissions = std::make_shared<PermissionService>(PermissionService::systemOperations(
            platform.microphone, platform.settingsOpener, platform.accessibilityTrust));
        app.capture = std::make_unique<AudioCaptureService>(platform.audio);
        app.diagnostics = std::make_shared<FocusedAppDiagnosticsService>(platform.windows, platform.accessibility);
        app.insertion = std::make_unique<TextInsertionService>(app.diagnostics, TextInsertionHooks {},
            TextInsertionPlatform { platform.clipboard, platform.injector, nullptr, platform.sessionInput });
        CoordinatorServices services = CoordinatorServices::live(m_keychain, *app.client, permissions, *app.capture,
            platform.audio, *app.insertion, app.diagnostics, platform.clipboard, platform.urlOpener);
        // The live factory with the test CA trusted.
        CloudWebSocketSession::Options streamOptions;
        streamOptions.sslConfiguration = clientSsl();
        services.webSocketFactory = cloudWebSocketTransportFactory(streamOptions);
        timeTheRecorder(services);
        app.coordinator = std::make_unique<DictationCoordinator>(app.settings, std::move(services));
        app.coordinator->bootstrap();
        ASSERT_TRUE(waitUntil([&] { return app.coordinator->isAuthenticated(); }, 60s))
            << app.coordinator->lastError().toStdString();
        app.engine = testing::makeShortcutEngine(*app.coordinator, platform);
        app.engine->start();
    }

    // The recorder's run as it starts and stops, and when its first audio came.
    void timeTheRecorder(CoordinatorServices& services)
    {
        const RecorderClient recorder = services.recorder;
        services.recorder.start
            = [this, recorder](const std::optional<QString>& device, RecorderClient::ChunkHandler chunks,
                  RecorderClient::LevelHandler levels, RecorderClient::CaptureEndedHandler ended) {
                  m_firstAudioAt->store(0);
                  auto stamped = [chunks = std::move(chunks), firstAudioAt = m_firstAudioAt](const QByteArray& chunk) {
                      Clock::rep unset = 0;
                      firstAudioAt->compare_exchange_strong(unset, Clock::now().time_since_epoch().count());
                      chunks(chunk);
                  };
                  recorder.start(device, std::move(stamped), std::move(levels), std::move(ended));
                  m_recordingStarted = Clock::now();
              };
        services.recorder.stop = [this, recorder] {
            if (recorder.isRunning())
                m_recordingStopped = Clock::now();
            return recorder.stop();
        };
    }

    // The user holds the push-to-talk keys through the speech and lets go in the silence after it;
    // recording tells whether the dictation recorded.
    void holdTheKeysThroughTheSpeech(QProcess& player, bool& recording)
    {
        player.start(QStringLiteral("paplay"),
            { QStringLiteral("-d"), QStringLiteral("virt"), QStringLiteral("--latency-msec=20"), m_played });
        spinEventLoop(700ms);
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        sendKey(display, XK_Control_L, true);
        sendKey(display, XK_Alt_L, true);
        DictationCoordinator& coordinator = *m_app->coordinator;
        recording = waitUntil([&] { return coordinator.phase() == DictationPhase::recording; }, 60s);
        if (recording)
            spinEventLoop(std::chrono::milliseconds(static_cast<int>(m_speechSeconds * 1000) + 1300));
        sendKey(display, XK_Alt_L, false);
        sendKey(display, XK_Control_L, false);
        XCloseDisplay(display);
    }

    // As much audio as the recorder ran, from its start to its stop, with the speech in it.
    void expectTheRecordersRunAtTheService()
    {
        const QByteArray audio = receivedAudio();
        const double audioSeconds = audio.size() / 32000.0;
        const Clock::time_point firstAudio { Clock::duration(m_firstAudioAt->load()) };
        const auto chunkDuration = std::chrono::milliseconds(AudioCaptureService::chunkMilliseconds);
        const double startLatency
            = std::chrono::duration<double>(firstAudio - chunkDuration - m_recordingStarted).count();
        const double recorderSeconds = std::chrono::duration<double>(m_recordingStopped - m_recordingStarted).count();
        std::fprintf(stderr, "recorder ran %.3f s, first audio %.3f s after the start, service received %.3f s\n",
            recorderSeconds, startLatency, audioSeconds);
        EXPECT_NEAR(audioSeconds, recorderSeconds, 0.060);
        EXPECT_GT(audioSeconds, m_speechSeconds);
        EXPECT_GT(testing::rootMeanSquare(testing::pcm16Samples(audio)), 0.005);
    }

    // The PCM of every AudioChunk the service received, in order.
    QByteArray receivedAudio()
    {
        QByteArray audio;
        for (const QString& text : server().stream().connection().textFrames) {
            const QJsonObject envelope = QJsonDocument::fromJson(text.toUtf8()).object();
            if (envelope.value(QStringLiteral("Case")).toString() != QStringLiteral("AudioChunk"))
                continue;
            const QJsonObject chunk = envelope.value(QStringLiteral("Fields")).toArray().at(0).toObject();
            audio += QByteArray::fromBase64(chunk.value(QStringLiteral("DataBase64")).toString().toLatin1());
        }
        return audio;
    }

    const QString committed = QStringLiteral("Dictated on the private desktop.");
    std::shared_ptr<KeychainStore> m_keychain;
    std::unique_ptr<LiveApplication> m_app;
    QString m_speech;
    QString m_played;
    double m_speechSeconds = 0;
    Clock::time_point m_recordingStarted;
    Clock::time_point m_recordingStopped;
    std::shared_ptr<std::atomic<Clock::rep>> m_firstAudioAt = std::make_shared<std::atomic<Clock::rep>>(0);
};

TEST_F(LiveDictationE2ETest, HeldKeysCarrySpeechIntoTheFocusedField)
{
    ASSERT_NO_FATAL_FAILURE(makeSpeech());
    // The user's own clipboard, held by another application.
    const QString usersClipboard = QStringLiteral("The user's own clipboard.");
    testing::DesktopProcess owner;
    ASSERT_TRUE(owner.start(testing::helperProgramPath(QStringLiteral("tessvale-selection-owner")),
        { QStringLiteral("--text"), usersClipboard }));
    ASSERT_TRUE(owner.waitForReadyLine());
    testing::TextTargetProcess target;
    ASSERT_TRUE(target.start());
    ASSERT_NO_FATAL_FAILURE(startApplication());
    DictationCoordinator& coordinator = *m_app->coordinator;
    // The target's field, as the coordinator will capture it.
    ASSERT_TRUE(waitUntil(
        [&] {
            const FocusedInsertionTargetRef field = FocusAppService::currentInsertionTarget(*m_app->diagnostics);
            return field && field->application().processIdentifier == target.processId() && field->focusedElement();
        },
        60s));

    QProcess player;
    bool recording = false;
    ASSERT_NO_FATAL_FAILURE(holdTheKeysThroughTheSpeech(player, recording));
    ASSERT_TRUE(recording) << coordinator.lastError().toStdString();
    EXPECT_TRUE(waitUntil([&] { return player.state() == QProcess::NotRunning; }, 60s));
    EXPECT_EQ(player.exitCode(), 0);

    EXPECT_EQ(target.waitForText(committed).toStdString(), committed.toStdString());
    ASSERT_TRUE(waitUntil([&] { return coordinator.phase() == DictationPhase::ready; }, 60s))
        << coordinator.lastError().toStdString();
    EXPECT_TRUE(coordinator.lastError().isEmpty()) << coordinator.lastError().toStdString();
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == usersClipboard; }, 60s))
        << QGuiApplication::clipboard()->text().toStdString();
    expectTheRecordersRunAtTheService();
}

} // namespace
} // namespace tessvale
