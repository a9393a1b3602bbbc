#include <memory>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "AppProcess.h"
#include "DecoderPool.h"
#include "support/Skips.h"
#include "support/cloud/FakeCloudFixture.h"
#include "support/cloud/SpeechRecordings.h"
#include "support/focus/TextTargetProcess.h"

using namespace std::chrono_literals;
using namespace tessvale;

namespace {

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

// The whole application with the demo's recognizer behind its stream, on the private desktop: the user
// holds push-to-talk (real key events through XTEST) while a recording plays into the virtual
// microphone, and the words heard arrive in the focused field.
class DemoDictationE2ETest : public FakeCloudFixture
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !run(QStringLiteral("pactl"), { QStringLiteral("info") }))
            TESSVALE_SKIP_WITHOUT_DESKTOP() << "needs the private desktop of scripts/test-env";
        QString error;
        pool = DecoderPool::create(SpeechModelFiles::installed(), {}, &error, 1);
        ASSERT_TRUE(pool) << error.toStdString();
        FakeCloudFixture::SetUp();
        server().stream().setRecognizer(pool.get());
        app = std::make_unique<tessvale::testing::AppProcess>(
            server(), authority(), tessvale::testing::AppProcess::freshProfile());
    }
    void TearDown() override
    {
        app.reset();
        FakeCloudFixture::TearDown();
        pool.reset();
    }

    int audioChunksReceived()
    {
        int count = 0;
        for (const QString& frame : server().stream().connection().textFrames)
            count += QJsonDocument::fromJson(frame.toUtf8()).object().value("Case").toString() == "AudioChunk";
        return count;
    }

    std::unique_ptr<DecoderPool> pool;
    std::unique_ptr<tessvale::testing::AppProcess> app;
};

TEST_F(DemoDictationE2ETest, SpokenWordsArriveInTheFocusedField)
{
    // goforward.raw as a sound file, with silence around the speech as a live microphone hears it.
    const QString played = QDir(qEnvironmentVariable("TESSVALE_TEST_ENV", QDir::tempPath()))
                               .filePath(QStringLiteral("goforward-%1.wav").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(run("sox",
        { "-t", "raw", "-r", "16000", "-e", "signed-integer", "-b", "16", "-c", "1",
            tessvale::testing::speechTestDataFolder() + "/goforward.raw", played, "pad", "0.5", "1" }))
        << "install sox and pocketsphinx-testdata";

    tessvale::testing::TextTargetProcess target;
    ASSERT_TRUE(target.start());
    const QString apiKey = QStringLiteral("tv_test_demodictation");
    server().setAcceptedApiKey(apiKey);
    app->storeApiKey(apiKey);
    app->start();
    ASSERT_TRUE(app->waitForLog("Authenticated as")) << app->output().constData();

    tessvale::testing::holdShortcut(true);
    // Played once the microphone's audio reaches the service.
    const bool listening = waitUntil([&] { return audioChunksReceived() > 0; }, 60s);
    const bool playedThrough = listening && run("paplay", { "-d", "virt", played });
    tessvale::testing::holdShortcut(false);
    QFile::remove(played);
    ASSERT_TRUE(listening) << "no audio reached the service: " << app->output().constData();
    ASSERT_TRUE(playedThrough) << "paplay failed";

    const QString expected = QStringLiteral("Go forward ten meters.");
    EXPECT_EQ(target.waitForText(expected), expected) << app->output().constData();
}
