#pragma once
// The single-instance guard: one lock file and one local socket per user in
// the user's runtime folder: $XDG_RUNTIME_DIR when it is a folder only this
// user can use, otherwise a folder of the user's own in the temporary folder
// (made user-only, and used only while it is the user's and user-only).
// Nothing of another user is ever taken for the first copy: without such a
// folder, or when the lock file cannot be opened, the guard is unavailable
// and the program runs without it.
//
// The first copy takes the lock atomically (an advisory lock on the lock
// file, which the system drops with its holder, so a killed copy leaves
// nothing held), then listens on the socket. Later copies fail to take the lock
// and send one command line to the first copy, waiting a bounded time for
// its "ok".
//
// The server accepts only peers of its own user id (SO_PEERCRED) on a
// user-only socket, and a later copy talks only to a server of its own user
// id; a peer must send one short line naming an accepted
// command within ReadTimeoutMs; anything else closes the connection unread.
// Commands run on the thread that owns the guard (the main thread).
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

class InstanceGuard : public QObject {
public:
    explicit InstanceGuard(const QString& Name, QObject* Parent = nullptr);
    ~InstanceGuard() override;

    // The user's runtime folder, with a trailing "/"; empty when there is
    // no folder only this user can use.
    static QString RuntimeFolder();
    // A folder of this user's alone kept in memory, with a trailing "/",
    // for files written often that need not outlive the session: the
    // runtime folder when it is in memory (as on a desktop), otherwise a
    // user-only folder of the user's own in the system's shared-memory
    // folder (MemoryBase); empty when there is neither. A write there never
    // waits on a disk, and syncing it costs nothing.
    static QString MemoryFolder();
    // The shared-memory folder MemoryFolder falls back to (tests replace it).
    static QString MemoryBase;
    // True when Path lies on a file system kept in memory.
    static bool InMemory(const QString& Path);
    static QString LockPath(const QString& Name);
    static QString SocketPath(const QString& Name);

    // True when this process is now the first copy (it holds the lock).
    bool TryAcquire();
    bool Acquired() const;
    // After a failed TryAcquire: true when no copy was found to hold the
    // lock, because the guard cannot work here (no user-only folder, a lock
    // file that cannot be opened or locked); false when another copy holds it.
    bool Unavailable() const { return FUnavailable; }
    // Starts the server (first copy only); false when it cannot listen.
    bool Listen();
    bool Listening() const;
    // Stops listening and frees the lock.
    void Release();

    // Sends Command to the first copy and waits at most TimeoutMs for its
    // answer; true when it answered.
    static bool SendCommand(const QString& Name, const QByteArray& Command, int TimeoutMs);

    void SetAcceptedCommands(const QList<QByteArray>& Commands) { FCommands = Commands; }
    std::function<void(const QByteArray& Command)> OnCommand;
    int ReadTimeoutMs = 2000;
    static constexpr int MaxLineLength = 32;

private:
    void AcceptPending();
    QString FName;
    int FLockFd = -1;
    bool FUnavailable = false;
    std::unique_ptr<QLocalServer> FServer;
    QList<QByteArray> FCommands;
};
