#include "SpeechSessions.h"

#include <QJsonObject>

#include "DecoderPool.h"
#include "StreamFrames.h"

namespace tessvale {

SpeechSessions::SpeechSessions(DecoderPool& pool, QObject* parent)
    : QObject(parent)
    , m_pool(pool)
{
}

SpeechSessions::~SpeechSessions() = default;

QString SpeechSessions::finalText(const QString& words)
{
    if (words.isEmpty())
        return {};
    return words.left(1).toUpper() + words.mid(1) + QLatin1Char('.');
}

QString SpeechSessions::busyText(int limit)
{
    return QStringLiteral("The demo service is already recognizing %1 dictations at once. Try again when one of "
                          "them has finished.")
        .arg(limit);
}

bool SpeechSessions::answer(QWebSocket* socket, const QString& caseName, const QJsonArray& fields)
{
    if (caseName == QStringLiteral("StartSession")) {
        start(socket, fields.at(0).toObject().value(QStringLiteral("SessionId")).toString());
    } else if (caseName == QStringLiteral("AudioChunk")) {
        const auto session = m_sessions.find(socket);
        if (session != m_sessions.end() && session->second.utterance && !session->second.stopping) {
            const QString data = fields.at(0).toObject().value(QStringLiteral("DataBase64")).toString();
            session->second.utterance->feed(QByteArray::fromBase64(data.toLatin1()));
        }
    } else if (caseName == QStringLiteral("StopSession")) {
        stop(socket);
    } else if (caseName == QStringLiteral("CancelSession")) {
        const auto session = m_sessions.find(socket);
        const QString id = session != m_sessions.end() ? session->second.id : QString();
        end(socket);
        // A refused start left no session to name.
        if (!id.isEmpty())
            socket->sendTextMessage(sessionStateFrame(id, QStringLiteral("CanceledByClient")));
        socket->close(QWebSocketProtocol::CloseCodeNormal);
    } else {
        return false;
    }
    return true;
}

void SpeechSessions::connectionClosed(QWebSocket* socket)
{
    end(socket);
}

void SpeechSessions::start(QWebSocket* socket, const QString& sessionID)
{
    // A new session on the same connection ends the one before, unheard.
    end(socket);
    std::unique_ptr<Utterance> utterance = m_pool.begin();
    if (!utterance) {
        socket->sendTextMessage(streamFrame(QStringLiteral("SessionError"), { busyText(m_pool.limit()) }));
        return;
    }
    Utterance* heard = utterance.release();
    heard->setParent(this);
    Session& session = m_sessions[socket];
    session.socket = socket;
    session.id = sessionID;
    session.utterance = heard;
    session.stopping = false;
    connect(heard, &Utterance::partial, this, [this, socket](const QString& words) { this->heard(socket, words); });
    connect(heard, &Utterance::finished, this, [this, socket](const QString& words) { finished(socket, words); });
    connect(heard, &Utterance::failed, this, [this, socket](const QString& reason) { failed(socket, reason); });
    socket->sendTextMessage(streamFrame(QStringLiteral("SessionStarted"), { sessionID }));
    socket->sendTextMessage(sessionStateFrame(sessionID, QStringLiteral("Recording")));
}

void SpeechSessions::stop(QWebSocket* socket)
{
    // A stop after a refused start has nothing to finish; the refusal stands.
    const auto session = m_sessions.find(socket);
    if (session == m_sessions.end() || !session->second.utterance || session->second.stopping)
        return;
    session->second.stopping = true;
    socket->sendTextMessage(sessionStateFrame(session->second.id, QStringLiteral("FinalizingStt")));
    session->second.utterance->finish();
}

void SpeechSessions::end(QWebSocket* socket)
{
    const auto session = m_sessions.find(socket);
    if (session == m_sessions.end())
        return;
    if (Utterance* utterance = session->second.utterance) {
        utterance->disconnect(this);
        // Not deleted here: this may run inside one of its signals.
        utterance->deleteLater();
    }
    m_sessions.erase(session);
}

void SpeechSessions::heard(QWebSocket* socket, const QString& words)
{
    const auto session = m_sessions.find(socket);
    if (session == m_sessions.end() || session->second.stopping || !session->second.socket)
        return;
    socket->sendTextMessage(streamFrame(QStringLiteral("PartialTranscript"),
        { QJsonObject { { QStringLiteral("SessionId"), session->second.id }, { QStringLiteral("Text"), words } } }));
}

void SpeechSessions::finished(QWebSocket* socket, const QString& words)
{
    const auto session = m_sessions.find(socket);
    if (session == m_sessions.end())
        return;
    const QString id = session->second.id;
    const bool open = session->second.socket;
    end(socket);
    if (!open)
        return;
    if (words.isEmpty()) {
        // Nothing heard: the application says so in its own words.
        socket->sendTextMessage(sessionStateFrame(id, QStringLiteral("CompletedEmpty")));
    } else {
        const QString text = finalText(words);
        socket->sendTextMessage(streamFrame(QStringLiteral("FinalTranscript"),
            { QJsonObject { { QStringLiteral("SessionId"), id }, { QStringLiteral("RawText"), words },
                { QStringLiteral("FinalText"), text } } }));
        socket->sendTextMessage(streamFrame(QStringLiteral("TranscriptCommitted"),
            { QJsonObject { { QStringLiteral("SessionId"), id }, { QStringLiteral("FinalText"), text } } }));
    }
    socket->sendTextMessage(streamFrame(QStringLiteral("SessionCompleted"), { id }));
}

void SpeechSessions::failed(QWebSocket* socket, const QString& reason)
{
    const auto session = m_sessions.find(socket);
    if (session == m_sessions.end())
        return;
    const bool open = session->second.socket;
    end(socket);
    if (open)
        socket->sendTextMessage(streamFrame(QStringLiteral("SessionError"), { reason }));
}

} // namespace tessvale
