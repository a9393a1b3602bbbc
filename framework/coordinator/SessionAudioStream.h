#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include "async/CancelToken.h"
#include "coordinator/CoordinatorSeams.h"

namespace tessvale {

class DictationSession;
class RecorderInbox;

// What the audio stream asks of its owner, which keeps the session and decides the phase.
struct SessionAudioOwner
{
    // The open session; none between sessions. A send that comes back finds whether its own is still it.
    std::function<DictationSession*()> currentSession;
    // The largest chunk the service takes, from the configuration held now; none without one, and then
    // nothing is sent.
    std::function<std::optional<qint64>()> maxChunkBytes;
    // The dictation has failed meanwhile: what waits is dropped and no stop goes out.
    std::function<bool()> hasFailed;
    // The input level, many times a second while recording; 0 once the microphone is closed.
    std::function<void(float level)> levelChanged;
    // The capture ended without a stop (the device removed, the sound server gone).
    std::function<void(const QString& deviceName, const QString& reason)> captureEnded;
    // A chunk larger than the service takes: the dictation fails and its session ends.
    std::function<QCoro::Task<>()> chunkTooLarge;
    // A send failed: the dictation fails with the error and its session ends. context names the step for
    // the error report, logPrefix begins the log line.
    std::function<QCoro::Task<>(std::exception_ptr error, QString context, QString logPrefix)> sendFailed;
    // The stop went out: the service owes the session's end.
    std::function<void(const QUuid& sessionID)> stopSent;
};

// The current session's audio on its way to the service: the recorder started for the session and its
// deliveries taken in on the main thread, the queue sent one chunk at a time in order once the service
// is ready, and the stop sent after the last chunk. The session keeps the books; the owner decides
// what a failure means. Main thread only; destroying it ends its sends at their next step.
class SessionAudioStream final : public QObject
{
    Q_OBJECT

public:
    SessionAudioStream(RecorderClient recorder, SessionAudioOwner owner, QObject* parent = nullptr);
    ~SessionAudioStream() override;

    bool isRecording() const { return m_recorder.isRunning(); }
    // Starts the recorder for session; throws when capture cannot start.
    void startRecorder(DictationSession& session, const std::optional<QString>& preferredDeviceUID);
    // The microphone closes; what the recorder still held is dropped.
    void stopRecorder() { m_recorder.stop(); }
    // The microphone closes and nothing it still delivers reaches the session.
    void stopCapture();
    // The microphone closes for the user's stop: every chunk delivered before it stopped is taken in,
    // then the leftovers it handed back are counted and returned.
    QList<QByteArray> stopRecording();
    // The leftovers, then the stop once everything before them has gone.
    QCoro::Task<> sendLeftoverAndStop(QList<QByteArray> leftover);
    // Takes what the current recorder start delivered; a retired one's deliveries go nowhere.
    void takeRecorderInbox(const std::shared_ptr<RecorderInbox>& inbox);

    // Sends the queue, one chunk at a time; a drain already running picks up what is added.
    QCoro::Task<> drainQueuedAudio();

private:
    void handleAudioLevel(DictationSession& session, float level);
    void startDrain();
    QCoro::Task<> sendAudioChunk(QByteArray chunk);
    QCoro::Task<> sendStopSessionIfDrained();
    bool isCurrent(const QUuid& sessionID) const;

    RecorderClient m_recorder;
    SessionAudioOwner m_owner;
    CancelSource m_lifetime;
};

} // namespace tessvale
