#include "FakeCloudStreamService.h"

#include <algorithm>

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QWebSocketCorsAuthenticator>

#include "SpeechSessions.h"
#include "StreamFrames.h"

namespace tessvale {

namespace {

QString startedSessionID(const QStringList& textFrames)
{
    for (const QString& earlier : textFrames) {
        const QJsonObject start = QJsonDocument::fromJson(earlier.toUtf8()).object();
        if (start.value(QStringLiteral("Case")).toString() == QStringLiteral("StartSession")) {
            return start.value(QStringLiteral("Fields"))
                .toArray()
                .at(0)
                .toObject()
                .value(QStringLiteral("SessionId"))
                .toString();
        }
    }
    return {};
}

} // namespace

QByteArray FakeCloudStreamService::Connection::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

int FakeCloudStreamService::Connection::headerCount(const QByteArray& name) const
{
    int count = 0;
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

FakeCloudStreamService::FakeCloudStreamService(QObject* parent)
    : QObject(parent)
{
}

FakeCloudStreamService::~FakeCloudStreamService()
{
    for (const auto& connection : m_connections) {
        if (connection->socket) {
            connection->socket->disconnect(this);
            connection->socket->abort();
        }
    }
    if (m_server)
        m_server->close();
}

bool FakeCloudStreamService::listen(const QSslConfiguration& configuration, QString* error, quint16 port)
{
    m_server = std::make_unique<QWebSocketServer>(QStringLiteral("Tessvale fake cloud"), QWebSocketServer::SecureMode);
    m_server->setSslConfiguration(configuration);
    connect(m_server.get(), &QWebSocketServer::newConnection, this, &FakeCloudStreamService::acceptPending);
    connect(m_server.get(), &QWebSocketServer::originAuthenticationRequired, this,
        [this](QWebSocketCorsAuthenticator* authenticator) { authenticator->setAllowed(!m_rejectUpgrades); });
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 FakeCloudStreamService::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QUrl FakeCloudStreamService::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setHost(QStringLiteral("localhost"));
    url.setPort(port());
    url.setPath(streamPath);
    return url;
}

void FakeCloudStreamService::setRecognizer(DecoderPool* pool)
{
    m_speech = pool ? std::make_unique<SpeechSessions>(*pool) : nullptr;
}

void FakeCloudStreamService::setHandshakeHangs(bool hangs)
{
    if (!m_server)
        return;
    // The kernel still completes the TCP connection from its backlog; nothing answers on it.
    if (hangs)
        m_server->pauseAccepting();
    else
        m_server->resumeAccepting();
}

const FakeCloudStreamService::Connection& FakeCloudStreamService::connection(int index) const
{
    static const Connection none;
    if (m_connections.empty())
        return none;
    if (index < 0)
        index = static_cast<int>(m_connections.size()) + index;
    if (index < 0 || index >= static_cast<int>(m_connections.size()))
        return none;
    return *m_connections.at(index);
}

int FakeCloudStreamService::openConnectionCount() const
{
    int count = 0;
    for (const auto& connection : m_connections)
        count += connection->closed ? 0 : 1;
    return count;
}

QString FakeCloudStreamService::sessionID(int index) const
{
    return startedSessionID(connection(index).textFrames);
}

FakeCloudStreamService::Connection* FakeCloudStreamService::newest()
{
    return m_connections.empty() ? nullptr : m_connections.back().get();
}

void FakeCloudStreamService::sendText(const QString& text)
{
    if (auto* connection = newest(); connection && connection->socket)
        connection->socket->sendTextMessage(text);
}

void FakeCloudStreamService::sendMessage(const QString& caseName, const QJsonArray& fields)
{
    sendText(streamFrame(caseName, fields));
}

void FakeCloudStreamService::sendBinary(const QByteArray& bytes)
{
    if (auto* connection = newest(); connection && connection->socket)
        connection->socket->sendBinaryMessage(bytes);
}

void FakeCloudStreamService::close(QWebSocketProtocol::CloseCode code, const QString& reason)
{
    if (auto* connection = newest(); connection && connection->socket)
        connection->socket->close(code, reason);
}

void FakeCloudStreamService::drop()
{
    if (auto* connection = newest(); connection && connection->socket)
        connection->socket->abort();
}

void FakeCloudStreamService::acceptPending()
{
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        auto record = std::make_unique<Connection>();
        Connection* connection = record.get();
        connection->socket = socket;
        const QNetworkRequest request = socket->request();
        connection->requestURL = request.url();
        for (const QByteArray& name : request.rawHeaderList())
            connection->headers.append({ name, request.rawHeader(name) });
        m_connections.push_back(std::move(record));

        connect(socket, &QWebSocket::textMessageReceived, this,
            [this, connection](const QString& text) { receive(connection, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, connection](const QByteArray& bytes) {
            if (m_keepRecords)
                connection->binaryFrames.append(bytes);
            emit frameReceived();
        });
        // A close handshake shows as aboutToClose before the end; a vanished client as an error,
        // and a connection the fake drops ends first. Qt's closeCode() reads 1000 in all of them.
        connect(socket, &QWebSocket::aboutToClose, this, [connection] {
            if (!connection->closed && !connection->failed)
                connection->closeFrameSeen = true;
        });
        connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [connection](QAbstractSocket::SocketError) { connection->failed = true; });
        connect(socket, &QWebSocket::disconnected, this, [this, connection, socket] {
            connection->closed = true;
            if (connection->closeFrameSeen && !connection->failed)
                connection->closeCode = socket->closeCode();
            if (m_speech)
                m_speech->connectionClosed(socket);
            socket->disconnect(this);
            socket->deleteLater();
            if (!m_keepRecords)
                forget(connection);
            emit connectionClosed();
        });
        emit connectionOpened();
    }
}

void FakeCloudStreamService::receive(Connection* connection, const QString& text)
{
    // Without records, only the start messages, which name the connection's session.
    if (m_keepRecords || text.contains(QLatin1String("\"StartSession\"")))
        connection->textFrames.append(text);
    if (m_autoRespond)
        answer(connection, text);
    emit frameReceived();
}

void FakeCloudStreamService::forget(Connection* connection)
{
    const auto found = std::find_if(m_connections.begin(), m_connections.end(),
        [connection](const std::unique_ptr<Connection>& record) { return record.get() == connection; });
    if (found != m_connections.end())
        m_connections.erase(found);
}

void FakeCloudStreamService::answer(Connection* connection, const QString& text)
{
    QPointer<QWebSocket> socket = connection->socket;
    if (!socket)
        return;
    const QJsonObject envelope = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString caseName = envelope.value(QStringLiteral("Case")).toString();
    const QJsonArray fields = envelope.value(QStringLiteral("Fields")).toArray();

    if (m_speech && m_speech->answer(socket, caseName, fields))
        return;
    // The session of this connection is named by its start message.
    const QString sessionID = startedSessionID(connection->textFrames);

    if (caseName == QStringLiteral("AudioChunk")) {
        const QString data = fields.at(0).toObject().value(QStringLiteral("DataBase64")).toString();
        connection->audioBytes += QByteArray::fromBase64(data.toLatin1()).size();
    } else if (caseName == QStringLiteral("StartSession")) {
        connection->audioBytes = 0;
        socket->sendTextMessage(streamFrame(QStringLiteral("SessionStarted"), { sessionID }));
        socket->sendTextMessage(sessionStateFrame(sessionID, QStringLiteral("Recording")));
    } else if (caseName == QStringLiteral("Ping") && m_dropOnPing) {
        socket->abort();
    } else if (caseName == QStringLiteral("Ping")) {
        socket->sendTextMessage(streamFrame(QStringLiteral("Pong"), { fields.at(0) }));
    } else if (caseName == QStringLiteral("StopSession")) {
        socket->sendTextMessage(sessionStateFrame(sessionID, QStringLiteral("FinalizingStt")));
        socket->sendTextMessage(streamFrame(QStringLiteral("FinalTranscript"),
            { QJsonObject { { QStringLiteral("SessionId"), sessionID }, { QStringLiteral("RawText"), m_committedText },
                { QStringLiteral("FinalText"), m_committedText } } }));
        socket->sendTextMessage(streamFrame(QStringLiteral("TranscriptCommitted"),
            { QJsonObject {
                { QStringLiteral("SessionId"), sessionID }, { QStringLiteral("FinalText"), m_committedText } } }));
        socket->sendTextMessage(streamFrame(QStringLiteral("SessionCompleted"), { sessionID }));
        if (m_closeAfterCompletion)
            socket->close(QWebSocketProtocol::CloseCodeNormal);
    } else if (caseName == QStringLiteral("CancelSession")) {
        socket->sendTextMessage(sessionStateFrame(sessionID, QStringLiteral("CanceledByClient")));
        socket->close(QWebSocketProtocol::CloseCodeNormal);
    }
}

} // namespace tessvale
