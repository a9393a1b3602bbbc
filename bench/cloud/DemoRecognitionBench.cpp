// The demo service's speech recognition (PocketSphinx), over the recordings of pocketsphinx-testdata
// (eight, 2.8 to 7.1 s; five LibriVox sentences with their transcriptions). The /0 and /1 variants
// run the decoder without and with its second pass (-fwdflat, -bestpath).
//   StopToCommitted: over the real WebSocket of an in-process stand-in, each recording streamed in
//     100 ms chunks at the pace of speech, from the StopSession frame sent to the TranscriptCommitted
//     (or CompletedEmpty) frame received; counters median_ms, p90_ms, p95_ms, max_ms.
//   RealTimeFactor: one decoder on this thread, pinned to one core, fed each recording as fast as it
//     takes it; counters rtf (decoding time over audio time, the end of each utterance included),
//     end_median_ms and end_max_ms (the end of an utterance alone).
//   WordErrorRate: the five LibriVox sentences against their transcriptions; counters
//     word_error_percent and words; what was heard goes to stderr.
//   DemoServiceMemory: the real program (tessvale-fakecloud --demo, beside this one) serving 100
//     dictations of goforward.raw one after another, one connection each, as Tessvale opens them;
//     counters rss_mb_after_1, rss_mb_after_10, rss_mb_after_100 (VmRSS of the service).
//   build/bin/DemoRecognitionBench
#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUuid>

#include "DecoderPool.h"
#include "FakeCloudServer.h"
#include "LatencyFigures.h"
#include "SpeechDecoder.h"
#include "TestCertificateAuthority.h"
#include "cloud/CloudWebSocketSession.h"
#include "support/HelperPrograms.h"
#include "support/async/TaskRunner.h"
#include "support/cloud/SpeechRecordings.h"

using namespace std::chrono_literals;
using namespace tessvale;
using bench::Clock;
using bench::milliseconds;
using bench::pollUntil;
using bench::reportPercentiles;

namespace {

constexpr qsizetype kChunkBytes = 3200;

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "DemoRecognitionBench";
    static char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    return app;
}

SpeechDecoder::Options options(const benchmark::State& state)
{
    SpeechDecoder::Options chosen;
    chosen.secondPass = state.range(0) != 0;
    return chosen;
}

// The installed model with the run's options; null, the run skipped with the reason, without it.
std::unique_ptr<SpeechDecoder> loadDecoder(benchmark::State& state)
{
    QString error;
    std::unique_ptr<SpeechDecoder> decoder = SpeechDecoder::load(SpeechModelFiles::installed(), options(state), &error);
    if (!decoder)
        state.SkipWithError(error.toStdString().c_str());
    return decoder;
}

// One dictation as Tessvale streams it, on a connection of its own.
class Dictation
{
public:
    Dictation(const QUrl& url, const QString& apiKey, const QSslConfiguration& ssl)
        : m_session(url, apiKey, sessionOptions(ssl))
    {
        m_session.connect(
            [this](const ServerStreamMessage& message) {
                if (message.messageCase() == ServerStreamMessage::Case::transcriptCommitted) {
                    committedAt = Clock::now();
                    committed = message.transcriptCommittedPayload()->finalText;
                } else if (const auto* change = message.sessionStateChangedPayload();
                           change && change->state.Case == QStringLiteral("CompletedEmpty")) {
                    committedAt = Clock::now();
                } else if (message.messageCase() == ServerStreamMessage::Case::sessionCompleted) {
                    completed = true;
                }
            },
            [this](std::exception_ptr) { ended = true; });
        send(ClientStreamMessage::startSession(
            StartSessionPayload { QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("1.0.0"), std::nullopt }));
    }
    // Its end is reported from the event loop: waited for, so no report reaches the next one.
    ~Dictation()
    {
        runTask(m_session.disconnect());
        pollUntil([this] { return ended; }, 10s);
    }

    void sendChunk(const QByteArray& pcm)
    {
        send(ClientStreamMessage::audioChunk(m_sequence++, QString::fromLatin1(pcm.toBase64())));
    }
    void sendAll(const QByteArray& pcm)
    {
        for (qsizetype offset = 0; offset < pcm.size(); offset += kChunkBytes)
            sendChunk(pcm.mid(offset, kChunkBytes));
    }
    Clock::time_point stop()
    {
        send(ClientStreamMessage::stopSession());
        return Clock::now();
    }
    bool waitForCompletion()
    {
        return pollUntil([this] { return completed || ended; }, 60s) && completed;
    }

    std::optional<Clock::time_point> committedAt;
    QString committed;
    bool completed = false;
    bool ended = false;

private:
    static CloudWebSocketSession::Options sessionOptions(const QSslConfiguration& ssl)
    {
        CloudWebSocketSession::Options chosen;
        chosen.sslConfiguration = ssl;
        return chosen;
    }
    void send(const ClientStreamMessage& message) { runTask(m_session.send(message)); }

    CloudWebSocketSession m_session;
    qint64 m_sequence = 0;
};

void StopToCommitted(benchmark::State& state)
{
    application();
    QString error;
    const auto authority = TestCertificateAuthority::create(&error);
    std::unique_ptr<DecoderPool> pool
        = authority ? DecoderPool::create(SpeechModelFiles::installed(), options(state), &error) : nullptr;
    if (!pool) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    FakeCloudServer server(*authority);
    server.stream().setRecognizer(pool.get());
    server.stream().setKeepRecords(false);
    if (!server.listen(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const std::vector<testing::SpeechRecording> recordings = testing::allSpeechRecordings();
    std::vector<double> latencies;
    int empty = 0;
    size_t next = 0;
    for (auto _ : state) {
        const testing::SpeechRecording& recording = recordings[next++ % recordings.size()];
        Dictation dictation(server.stream().url(), server.acceptedApiKey(), authority->clientConfiguration());
        // At the pace of speech: one 100 ms chunk every 100 ms, as the microphone gives them.
        const auto began = Clock::now();
        for (qsizetype offset = 0, index = 0; offset < recording.pcm.size(); offset += kChunkBytes, ++index) {
            pollUntil([&] { return Clock::now() >= began + index * 100ms; }, 1s);
            dictation.sendChunk(recording.pcm.mid(offset, kChunkBytes));
        }
        const Clock::time_point stoppedAt = dictation.stop();
        if (!dictation.waitForCompletion() || !dictation.committedAt) {
            state.SkipWithError("a dictation did not complete");
            return;
        }
        empty += dictation.committed.isEmpty() ? 1 : 0;
        const double latency = milliseconds(*dictation.committedAt - stoppedAt);
        latencies.push_back(latency);
        state.SetIterationTime(latency / 1000);
    }
    reportPercentiles(state, latencies);
    state.counters["empty"] = empty;
}

// This thread on the core it runs on, so the figure is one core's.
void pinToOneCore()
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
}

void RealTimeFactor(benchmark::State& state)
{
    const std::unique_ptr<SpeechDecoder> decoder = loadDecoder(state);
    if (!decoder)
        return;
    pinToOneCore();
    const std::vector<testing::SpeechRecording> recordings = testing::allSpeechRecordings();
    double audioSeconds = 0;
    double decodingSeconds = 0;
    std::vector<double> ends;
    for (auto _ : state) {
        for (const testing::SpeechRecording& recording : recordings) {
            const auto began = Clock::now();
            decoder->startUtterance();
            for (qsizetype offset = 0; offset < recording.pcm.size(); offset += kChunkBytes)
                decoder->process(recording.pcm.mid(offset, kChunkBytes));
            const auto fed = Clock::now();
            benchmark::DoNotOptimize(decoder->endUtterance());
            const auto done = Clock::now();
            ends.push_back(milliseconds(done - fed));
            decodingSeconds += milliseconds(done - began) / 1000;
            audioSeconds += recording.seconds();
        }
    }
    state.counters["rtf"] = decodingSeconds / audioSeconds;
    state.counters["end_median_ms"] = bench::median(ends);
    state.counters["end_max_ms"] = *std::max_element(ends.begin(), ends.end());
}

void WordErrorRate(benchmark::State& state)
{
    const std::unique_ptr<SpeechDecoder> decoder = loadDecoder(state);
    if (!decoder)
        return;
    int errors = 0;
    int words = 0;
    for (auto _ : state) {
        errors = 0;
        words = 0;
        for (const testing::SpeechRecording& recording : testing::libriVoxRecordings()) {
            decoder->startUtterance();
            for (qsizetype offset = 0; offset < recording.pcm.size(); offset += kChunkBytes)
                decoder->process(recording.pcm.mid(offset, kChunkBytes));
            const QString heard = decoder->endUtterance();
            const int wrong = testing::wordErrors(recording.words, heard);
            errors += wrong;
            words += int(recording.words.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
            std::fprintf(stderr, "%s second pass, %d word errors:\n  said:  %s\n  heard: %s\n",
                state.range(0) ? "with" : "without", wrong, qPrintable(recording.words), qPrintable(heard));
        }
    }
    state.counters["word_error_percent"] = words ? 100.0 * errors / words : 0;
    state.counters["words"] = words;
}

double residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// The value after "name: " in the program's output.
QString printed(const QByteArray& output, const char* name)
{
    const QByteArray prefix = QByteArray(name) + ": ";
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith(prefix))
            return QString::fromUtf8(line.mid(prefix.size()).trimmed());
    }
    return {};
}

void DemoServiceMemory(benchmark::State& state)
{
    application();
    QProcess service;
    service.start(testing::helperProgramPath(QStringLiteral("tessvale-fakecloud")), { QStringLiteral("--demo") });
    QByteArray output;
    pollUntil(
        [&] {
            output += service.readAllStandardOutput();
            return (output.contains("API key: ") && output.endsWith('\n')) || service.state() == QProcess::NotRunning;
        },
        60s);
    const QUrl url(printed(output, "Stream URL"));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(printed(output, "CA certificate")));
    if (!url.isValid() || service.state() != QProcess::Running) {
        state.SkipWithError("the demo service did not start");
        return;
    }
    const testing::SpeechRecording goForward = testing::rawSpeechRecording(QStringLiteral("goforward.raw"));
    for (auto _ : state) {
        for (int session = 1; session <= 100; ++session) {
            Dictation dictation(url, printed(output, "API key"), ssl);
            dictation.sendAll(goForward.pcm);
            dictation.stop();
            if (!dictation.waitForCompletion() || dictation.committed.isEmpty()) {
                state.SkipWithError("a dictation was not committed");
                break;
            }
            if (session == 1 || session == 10 || session == 100)
                state.counters["rss_mb_after_" + std::to_string(session)] = residentMegabytes(service.processId());
        }
    }
    service.terminate();
    service.waitForFinished(10000);
}

} // namespace

BENCHMARK(StopToCommitted)->Arg(0)->Arg(1)->Iterations(24)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RealTimeFactor)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(WordErrorRate)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DemoServiceMemory)->Iterations(1)->Unit(benchmark::kSecond);
