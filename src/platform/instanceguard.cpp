#include "platform/instanceguard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {
Q_LOGGING_CATEGORY(lcInstance, "zyn.instance")
}  // namespace

namespace {

QString FileBaseName(const QString& Name) {
    QString out;
    for (QChar c : Name) out += (c.isLetterOrNumber() && c.unicode() < 128) || c == '-' || c == '.' ? c : QChar('_');
    return out.isEmpty() ? QStringLiteral("instance") : out;
}

bool PeerIsSameUser(qintptr Fd) {
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(int(Fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return len == sizeof(cred) && cred.uid == ::getuid();
}

// A real folder (no link) of this user that no one else may enter.
bool IsPrivateFolder(const QByteArray& Path) {
    struct stat st {};
    if (::lstat(Path.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

InstanceGuard::InstanceGuard(const QString& Name, QObject* Parent) : QObject(Parent), FName(Name) {}

InstanceGuard::~InstanceGuard() { Release(); }

QString InstanceGuard::RuntimeFolder() {
    const auto withSlash = [](const QString& Dir) { return Dir.endsWith('/') ? Dir : Dir + '/'; };
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && IsPrivateFolder(runtime)) return withSlash(QFile::decodeName(runtime));
    // The temporary folder is shared by every user: the folder there is
    // made user-only, and used only when it is this user's and user-only,
    // so no one else can plant a lock or a socket in it.
    const QString own = QDir::tempPath() + QStringLiteral("/zyn-runtime-") + QString::number(::getuid());
    const QByteArray path = QFile::encodeName(own);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        qCWarning(lcInstance) << "cannot make the runtime folder" << own << ::strerror(error);
        return {};
    }
    if (!IsPrivateFolder(path)) {
        qCWarning(lcInstance) << "the runtime folder" << own << "is not this user's alone; not used";
        return {};
    }
    return withSlash(own);
}

QString InstanceGuard::MemoryBase = QStringLiteral("/dev/shm");

bool InstanceGuard::InMemory(const QString& Path) {
    struct statfs fs {};
    if (::statfs(QFile::encodeName(Path).constData(), &fs) != 0) return false;
    return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
}

QString InstanceGuard::MemoryFolder() {
    const QString runtime = RuntimeFolder();
    if (!runtime.isEmpty() && InMemory(runtime)) return runtime;
    // Without a runtime folder in memory (none set, or the temporary folder
    // on a disk): a folder of the user's own in the shared-memory folder,
    // made and checked as the temporary folder's is.
    if (MemoryBase.isEmpty() || !InMemory(MemoryBase)) return {};
    const QString own = MemoryBase + QStringLiteral("/zyn-runtime-") + QString::number(::getuid());
    const QByteArray path = QFile::encodeName(own);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        qCWarning(lcInstance) << "cannot make the memory folder" << own << ::strerror(error);
        return {};
    }
    if (!IsPrivateFolder(path) || !InMemory(own)) {
        qCWarning(lcInstance) << "the memory folder" << own << "is not this user's alone in memory; not used";
        return {};
    }
    return own + QLatin1Char('/');
}

QString InstanceGuard::LockPath(const QString& Name) {
    const QString folder = RuntimeFolder();
    return folder.isEmpty() ? QString() : folder + FileBaseName(Name) + QStringLiteral(".lock");
}

QString InstanceGuard::SocketPath(const QString& Name) {
    const QString folder = RuntimeFolder();
    return folder.isEmpty() ? QString() : folder + FileBaseName(Name) + QStringLiteral(".socket");
}

bool InstanceGuard::TryAcquire() {
    if (Acquired()) return true;
    FUnavailable = true;
    const QString lock = LockPath(FName);
    if (lock.isEmpty()) return false;
    // The file itself stays: removing it would let a later copy lock a new
    // file while an earlier one still holds the old one.
    const QByteArray path = QFile::encodeName(lock);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int error = errno;
        qCWarning(lcInstance) << "cannot open the lock file" << path << ::strerror(error);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // Only a lock someone holds says another copy runs.
        if (error != EWOULDBLOCK) qCWarning(lcInstance) << "cannot lock" << path << ::strerror(error);
        else FUnavailable = false;
        return false;
    }
    FUnavailable = false;
    FLockFd = fd;
    return true;
}

bool InstanceGuard::Acquired() const { return FLockFd >= 0; }

bool InstanceGuard::Listen() {
    if (!Acquired()) return false;
    if (FServer && FServer->isListening()) return true;
    const QString path = SocketPath(FName);
    if (path.isEmpty()) return false;
    // Holding the lock, any socket file left there is a dead copy's.
    QLocalServer::removeServer(path);
    FServer = std::make_unique<QLocalServer>();
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    FServer->setMaxPendingConnections(16);
    if (!FServer->listen(path)) {
        qCWarning(lcInstance) << "cannot listen on" << path << FServer->errorString();
        FServer.reset();
        return false;
    }
    connect(FServer.get(), &QLocalServer::newConnection, this, &InstanceGuard::AcceptPending);
    return true;
}

bool InstanceGuard::Listening() const { return FServer && FServer->isListening(); }

void InstanceGuard::Release() {
    if (FServer) {
        // Release may run inside a request's handler, while one of the
        // server's sockets is delivering it: the server (and with it its
        // sockets) goes once control is back in the event loop.
        FServer->close();
        FServer->disconnect(this);
        FServer.release()->deleteLater();
    }
    if (FLockFd >= 0) {
        ::close(FLockFd);
        FLockFd = -1;
    }
}

void InstanceGuard::AcceptPending() {
    while (FServer && FServer->hasPendingConnections()) {
        QLocalSocket* sock = FServer->nextPendingConnection();
        if (!sock) break;
        // The socket is owned by the server; it is freed once closed.
        connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
        if (!PeerIsSameUser(sock->socketDescriptor())) {
            qCWarning(lcInstance) << "refused a peer of another user";
            sock->abort();
            sock->deleteLater();
            continue;
        }
        auto* timer = new QTimer(sock);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, sock, [sock] {
            sock->abort();
            sock->deleteLater();
        });
        timer->start(ReadTimeoutMs);
        QPointer<InstanceGuard> self(this);
        auto onRead = [self, sock, timer] {
            if (!self || sock->state() != QLocalSocket::ConnectedState) return;
            const QByteArray pending = sock->peek(MaxLineLength + 1);
            const qsizetype nl = pending.indexOf('\n');
            if (nl < 0) {
                if (pending.size() > MaxLineLength) {
                    sock->abort();
                    sock->deleteLater();
                }
                return;
            }
            const QByteArray command = pending.left(nl);
            if (!self->FCommands.contains(command) || sock->bytesAvailable() > nl + 1) {
                sock->abort();
                sock->deleteLater();
                return;
            }
            sock->read(nl + 1);
            timer->stop();
            // A copy: the handler may free this guard (the program closing).
            if (const auto handler = self->OnCommand) {
                try {
                    handler(command);
                } catch (const std::exception& e) {
                    qCWarning(lcInstance) << "request" << command << "failed:" << e.what();
                } catch (...) {
                    qCWarning(lcInstance) << "request" << command << "failed";
                }
            }
            if (sock->state() == QLocalSocket::ConnectedState) {
                sock->write("ok\n");
                sock->flush();
                sock->disconnectFromServer();
            }
        };
        connect(sock, &QLocalSocket::readyRead, sock, onRead);
        if (sock->bytesAvailable() > 0) onRead();
    }
}

bool InstanceGuard::SendCommand(const QString& Name, const QByteArray& Command, int TimeoutMs) {
    QDeadlineTimer deadline(qMax(0, TimeoutMs));
    const QString path = SocketPath(Name);
    if (path.isEmpty()) return false;
    QLocalSocket sock;
    sock.connectToServer(path);
    if (!sock.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime())))) return false;
    // Only a copy of this user is told anything.
    if (!PeerIsSameUser(sock.socketDescriptor())) {
        qCWarning(lcInstance) << "the server on" << path << "belongs to another user";
        return false;
    }
    sock.write(Command + '\n');
    if (!sock.waitForBytesWritten(int(qMax<qint64>(0, deadline.remainingTime())))) return false;
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (sock.bytesAvailable() == 0 && !sock.waitForReadyRead(int(qMax<qint64>(0, deadline.remainingTime())))) break;
        reply += sock.read(MaxLineLength);
        if (reply.size() > MaxLineLength) break;
    }
    return reply.startsWith("ok\n");
}
