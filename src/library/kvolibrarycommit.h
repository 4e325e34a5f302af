#pragma once
// The library's data files put in place as one unit. The files of one save
// name each other's items (a song its file, album and artist; an album its
// songs), so a crash that left some files of a new save beside others of
// the one before would leave a library whose items point at nothing.
//
// A commit of more than one file goes in four steps, each on disk before
// the next begins:
//  1. every new file is written whole beside its old one, as
//     "<name>.new" (through a synced temporary file);
//  2. the commit record "LibraryCommit.dat" is put in place (synced): each
//     file the commit replaces, with the size and CRC-32 of its new bytes,
//     and each file it removes;
//  3. each "<name>.new" is renamed over its file, and each removed file
//     goes; the folder is synced;
//  4. the record goes (the folder synced again).
// Whatever step a crash cuts off, the next commit or load (Recover) makes
// the folder whole: without a record, nothing old was touched and the
// ".new" files left are dropped (the old library stands); with a record,
// every ".new" file it names was whole before the record was written, so
// the commit is finished (the new library stands). A commit of one file is
// its one synced replace, atomic by itself.
//
// The commit and its recovery touch only regular files under the names
// they write. A link in the place of a new file or of the record is never
// followed (the recovery drops it as damaged), a library file that is a
// link is replaced by the new file, never written through, and a file
// named as a new file or the record in other letters (a library copied off
// a disk that ignores case) is removed before those are written. The record
// and the new files are read only up to what they can hold: the record up
// to the longest one a commit writes, a new file only when it has the size
// the record gives it.
//
// One commit runs at a time in the process (the save thread, the habits
// written behind the main thread, the close and a clear all go through
// here). A commit carries a ticket taken when its bytes were taken from the
// library: bytes older than the ones a file last received are left out, so
// a write that comes late never puts an older state over a newer one.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class TKvoLibraryCommit {
public:
    // Takes the commit lock of the process and makes Folder whole first
    // (see Recover; what it could not make whole is in Problems).
    explicit TKvoLibraryCommit(const QString& Folder);
    // Only when no commit runs now (see Locked): the main thread never
    // waits for another thread's disk writes.
    TKvoLibraryCommit(const QString& Folder, std::try_to_lock_t);
    // The lock was had: the commit may run.
    bool Locked() const { return FLock.owns_lock(); }
    ~TKvoLibraryCommit();
    TKvoLibraryCommit(const TKvoLibraryCommit&) = delete;
    TKvoLibraryCommit& operator=(const TKvoLibraryCommit&) = delete;

    // What the file Name of the folder holds now (empty when it is
    // missing or unreadable).
    QByteArray Current(const QString& Name) const;
    // The commit will give Name these bytes, or remove it.
    void Replace(const QString& Name, QByteArray Bytes);
    void Remove(const QString& Name);
    // Puts every change in place as one unit (a file that already holds its
    // bytes is left alone, its time kept). Raises EKvoLibraryError when a
    // new file cannot be written: the folder is then as it was. Changes
    // whose Ticket is older than the file's last commit are left out; 0
    // orders nothing.
    void Run(uint64_t Ticket = 0);

    // What the construction's recovery could not make whole.
    QStringList Problems;

    // A ticket for bytes taken from the library now: later tickets are
    // larger.
    static uint64_t NewTicket();
    // Finishes a commit a crash cut off, or drops the one that had not
    // begun. Answers a text for each file it could not make whole (empty
    // when the folder holds one whole save).
    static QStringList Recover(const QString& Folder);

    static QString RecordName() { return QStringLiteral("LibraryCommit.dat"); }
    static QString PendingName(const QString& Name) { return Name + QStringLiteral(".new"); }

    // Tests only: called after each step of a commit of several files
    // (each ".new" file written, the record in place, each rename or
    // removal, the folder synced, the record gone), with the step's number
    // from 1 and what it did; nullptr: nothing.
    using StepHook = void (*)(int Step, const char* What);
    static void SetStepHookForTesting(StepHook Hook);

private:
    struct TChange {
        QString Name;
        QByteArray Bytes;
        bool Remove = false;
    };
    QString Target(const QString& Name) const;
    static QStringList RecoverLocked(const QString& Folder);

    QString FFolder;  // native, with a trailing "/"
    std::vector<TChange> FChanges;
    std::unique_lock<std::mutex> FLock;
};
