#pragma once

#include <unordered_map>

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebSocket>

namespace tessvale {

class DecoderPool;
class Utterance;

// The demo's answers to the dictation messages: each session's speech decoded as its audio arrives,
// with the frames the service sends. While the user speaks, PartialTranscript carries the words
// heard so far whenever they change. StopSession brings FinalizingStt, then FinalTranscript (the
// words, and the same capitalized with a full stop), TranscriptCommitted and SessionCompleted, or,
// with no words heard, CompletedEmpty and SessionCompleted. CancelSession discards the audio.
class SpeechSessions : public QObject
{
    Q_OBJECT

public:
    explicit SpeechSessions(DecoderPool& pool, QObject* parent = nullptr);
    ~SpeechSessions() override;

    // Answers StartSession, AudioChunk, StopSession and CancelSession of the connection; false for
    // any other message.
    bool answer(QWebSocket* socket, const QString& caseName, const QJsonArray& fields);
    void connectionClosed(QWebSocket* socket);

    // "go forward ten meters" is committed as "Go forward ten meters."
    static QString finalText(const QString& words);
    static QString busyText(int limit);

private:
    struct Session
    {
        QPointer<QWebSocket> socket;
        QString id;
        // A child of this object until the session ends.
        QPointer<Utterance> utterance;
        bool stopping = false;
    };

    void start(QWebSocket* socket, const QString& sessionID);
    void stop(QWebSocket* socket);
    void end(QWebSocket* socket);
    void heard(QWebSocket* socket, const QString& words);
    void finished(QWebSocket* socket, const QString& words);
    void failed(QWebSocket* socket, const QString& reason);

    DecoderPool& m_pool;
    std::unordered_map<QWebSocket*, Session> m_sessions;
};

} // namespace tessvale
