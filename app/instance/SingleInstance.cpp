#include "instance/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include "base/Logging.h"
#include "instance/RuntimeFolder.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/socket.h>
#endif

namespace tessvale {

namespace {

using FileStatus = struct stat;

constexpr qsizetype headerSize = instanceMessageHeaderSize;
// A client that connects and then says nothing is not waited for.
constexpr int messageTimeoutMs = 2000;
// Between tries to take the lock or reach the instance that holds it, which may be starting or
// quitting: a small part of the claim's deadline, and no busy loop.
constexpr unsigned long claimRetryPauseMs = 50;

RuntimeFolder chosenFolder(QString folder)
{
    if (folder.isEmpty())
        return instanceRuntimeFolder();
    return { std::move(folder), {} };
}

// Removes whatever is at path: a socket, a file, a symlink (never followed) or an empty folder.
// Why it could not, as the end of a sentence; empty when nothing is there now.
QString removalProblem(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    FileStatus status {};
    if (::lstat(name.constData(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        return QStringLiteral("%1 cannot be examined: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    const int result = S_ISDIR(status.st_mode) ? ::rmdir(name.constData()) : ::unlink(name.constData());
    if (result != 0 && errno != ENOENT)
        return QStringLiteral("%1 is in the way and cannot be removed: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

// The socket's permissions already keep other users out; the peer's credentials make sure of it.
bool peerIsSameUser(const QLocalSocket& socket)
{
#ifdef Q_OS_LINUX
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}

int remainingMs(const QDeadlineTimer& deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : SingleInstance(chosenFolder(std::move(folder)), parent)
{
}

SingleInstance::SingleInstance(RuntimeFolder folder, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder.path))
    , m_fallbackReason(std::move(folder.fallbackReason))
    , m_lock(QDir(m_folder).filePath(QStringLiteral("tessvale.lock")))
{
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock, so whoever takes the lock next finds no socket of ours.
    if (m_server)
        m_server->close();
}

QString SingleInstance::lockFilePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("tessvale.lock"));
}

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("tessvale.socket"));
}

QUrl SingleInstance::urlFromArguments(const QStringList& arguments)
{
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments.at(index);
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            return url;
    }
    return {};
}

SingleInstance::Role SingleInstance::claim(const QUrl& url, int timeoutMs)
{
    if (m_isInstance)
        return Role::instance;
    m_failure.clear();
    if (!folderIsUsable())
        return Role::failed;

    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        const InstanceLock::Outcome locking = m_lock.tryLock();
        if (locking == InstanceLock::Outcome::held)
            return becomeInstance(url) ? Role::instance : Role::failed;
        // Without a usable lock there is no telling whether another instance runs: a running one may
        // still be reached, but this process must not become a second one.
        const QString lockFailure = locking == InstanceLock::Outcome::unusable ? m_lock.failure() : QString();
        const qsizetype size = encodedInstanceMessage(url).size() - headerSize;
        if (size > maximumMessageSize) {
            // The instance would drop it, however often it were sent.
            qCWarning(lcApp) << "The URL is" << size << "bytes long, more than the" << maximumMessageSize
                             << "bytes a running Tessvale accepts";
            return Role::refused;
        }
        // A live process holds the lock (or may, when it is unusable). It may still be starting, or
        // be about to quit: try again until the deadline.
        switch (forward(url, remainingMs(deadline))) {
        case Delivery::delivered:
            return Role::forwarded;
        case Delivery::refused:
            m_failure = QStringLiteral("Tessvale cannot start: %1 belongs to another user.").arg(socketPath());
            return Role::failed;
        case Delivery::unreachable:
            break;
        }
        if (deadline.hasExpired()) {
            m_failure = lockFailure.isEmpty()
                ? QStringLiteral("Tessvale is starting or running already, but could not be reached.")
                : QStringLiteral("Tessvale cannot start: %1. Without that lock it cannot tell whether Tessvale "
                                 "runs already, and no running Tessvale answered.")
                      .arg(lockFailure);
            return Role::failed;
        }
        QThread::msleep(claimRetryPauseMs);
    }
}

bool SingleInstance::folderIsUsable()
{
    if (!m_fallbackReason.isEmpty())
        qCWarning(lcApp).noquote() << m_fallbackReason + QStringLiteral("; the single-instance files go to")
                                   << m_folder;
    const QString problem = preparedPrivateFolderProblem(m_folder);
    if (problem.isEmpty())
        return true;
    QString why = m_folder.isEmpty()
        ? QStringLiteral("no folder for its lock and socket is known")
        : QStringLiteral("the folder for its lock and socket, %1, %2").arg(m_folder, problem);
    if (!m_fallbackReason.isEmpty())
        why = m_fallbackReason + QStringLiteral(", and ") + why;
    m_failure = QStringLiteral("Tessvale cannot start: %1.").arg(why);
    return false;
}

bool SingleInstance::becomeInstance(const QUrl& ownUrl)
{
    // Only the lock holder gets here, so whatever is at the socket's path is a crashed instance's
    // socket or was planted there: it must go, or no later start could reach this one.
    QString problem = removalProblem(socketPath());
    if (problem.isEmpty()) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
        if (!m_server->listen(socketPath())) {
            problem = QStringLiteral("listening on %1 failed: %2").arg(socketPath(), m_server->errorString());
            delete m_server;
            m_server = nullptr;
        }
    }
    if (!problem.isEmpty()) {
        // An instance nobody can reach would leave every sign-in callback to a start of its own.
        m_failure = QStringLiteral("Tessvale cannot start: later starts could not reach it, since %1.").arg(problem);
        m_lock.release();
        return false;
    }
    m_isInstance = true;
    if (!ownUrl.isEmpty())
        QMetaObject::invokeMethod(
            this, [this, ownUrl] { emit urlReceived(ownUrl); }, Qt::QueuedConnection);
    return true;
}

SingleInstance::Delivery SingleInstance::forward(const QUrl& url, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(remainingMs(deadline)))
        return Delivery::unreachable;
    // A URL may carry a sign-in code: it goes to nobody but this user's own instance.
    if (!peerIsSameUser(socket)) {
        qCWarning(lcApp) << "The single-instance socket belongs to another user";
        return Delivery::refused;
    }
    socket.write(encodedInstanceMessage(url));
    if (!socket.waitForBytesWritten(remainingMs(deadline)))
        return Delivery::unreachable;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(remainingMs(deadline)))
            return Delivery::unreachable;
    }
    char reply = 0;
    socket.getChar(&reply);
    return reply == instanceMessageAcknowledgement ? Delivery::delivered : Delivery::unreachable;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(*socket)) {
            qCWarning(lcApp) << "Refused a connection from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Never buffer more than one message's worth of someone's input.
        socket->setReadBufferSize(headerSize + maximumMessageSize + 1);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        QTimer::singleShot(messageTimeoutMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            readMessage(socket);
    }
}

void SingleInstance::readMessage(QLocalSocket* socket)
{
    if (socket->state() != QLocalSocket::ConnectedState || socket->bytesAvailable() < headerSize)
        return;
    // Never more than one message's worth: the read buffer is bounded.
    const InstanceMessageReading reading = readInstanceMessage(socket->peek(socket->bytesAvailable()));
    if (reading.status == InstanceMessageReading::Status::incomplete)
        return;
    if (reading.status != InstanceMessageReading::Status::complete) {
        logDropped(droppedReason(reading.status));
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->readAll();
    const QUrl& url = reading.url;
    socket->putChar(instanceMessageAcknowledgement);
    socket->disconnectFromServer();
    if (url.isEmpty())
        emit activationRequested();
    else
        emit urlReceived(url);
}

void SingleInstance::logDropped(const char* why)
{
    // Whoever floods the socket must not flood the log, nor slow the instance with it.
    if (!m_dropWindow.isValid() || m_dropWindow.hasExpired(droppedLogWindowMs)) {
        logDroppedUnlogged();
        m_dropWindow.start();
        m_droppedLogged = 0;
    }
    if (m_droppedLogged < droppedLinesPerWindow) {
        ++m_droppedLogged;
        qCWarning(lcApp) << "Dropped a message from another start:" << why;
        return;
    }
    if (m_droppedUnlogged++ == 0)
        QTimer::singleShot(int(qMax<qint64>(0, droppedLogWindowMs - m_dropWindow.elapsed())), this,
            &SingleInstance::logDroppedUnlogged);
}

void SingleInstance::logDroppedUnlogged()
{
    if (m_droppedUnlogged == 0)
        return;
    qCWarning(lcApp) << "Dropped" << m_droppedUnlogged << "more messages from other starts";
    m_droppedUnlogged = 0;
}

} // namespace tessvale
