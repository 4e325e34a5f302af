#include "library/kvolibrarycommit.h"

#include "library/kvomediamanager.h"
#include "platform/platformpath.h"
#include "platform/safesavefile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QtDebug>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <zlib.h>

namespace {

std::mutex g_commitLock;
std::atomic<uint64_t> g_tickets{0};
std::atomic<TKvoLibraryCommit::StepHook> g_stepHook{nullptr};
// The ticket of the bytes each file (native full name) last received in
// this process (under g_commitLock).
QHash<QString, uint64_t>& LastTickets() {
    static QHash<QString, uint64_t> tickets;
    return tickets;
}

const QByteArray kRecordHead = "ZynPlayer library commit";

QByteArray Encoded(const QString& Name) { return QFile::encodeName(Name); }

uint32_t Crc(const QByteArray& Bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const char* p = Bytes.constData();
    qsizetype left = Bytes.size();
    while (left > 0) {
        const uInt n = static_cast<uInt>(std::min<qsizetype>(left, 1 << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(p), n);
        p += n;
        left -= n;
    }
    return static_cast<uint32_t>(crc);
}

// Opens the regular file Native for reading, never through a link (nor a
// pipe that would block); -1 otherwise. Its size goes to Size.
int OpenOwnFile(const QString& Native, qint64& Size) {
    const int fd = ::open(Encoded(Native).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    Size = static_cast<qint64>(st.st_size);
    return fd;
}

// Reads up to Size bytes of Fd into Out from its start; false when fewer
// were there.
bool ReadCommitBytes(int Fd, char* Out, qint64 Size) {
    qint64 at = 0;
    while (at < Size) {
        const ssize_t n = ::read(Fd, Out + at, static_cast<size_t>(std::min<qint64>(Size - at, 1 << 20)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
    }
    return true;
}

// The bytes of the regular file Native (a link is not followed); false when
// it is missing, no regular file, unreadable, or larger than MaxBytes: then
// nothing of it is read.
bool ReadOwnFile(const QString& Native, QByteArray& Out, qint64 MaxBytes = std::numeric_limits<qsizetype>::max() / 2) {
    Out.clear();
    qint64 size = 0;
    const int fd = OpenOwnFile(Native, size);
    if (fd < 0) return false;
    bool ok = size <= MaxBytes;
    if (ok) {
        Out.resize(static_cast<qsizetype>(size));
        ok = ReadCommitBytes(fd, Out.data(), size);
    }
    ::close(fd);
    if (!ok) Out.clear();
    return ok;
}

// The regular file Native (not through a link) holds exactly Bytes.
bool HoldsBytes(const QString& Native, const QByteArray& Bytes) {
    qint64 size = 0;
    const int fd = OpenOwnFile(Native, size);
    if (fd < 0) return false;
    bool same = size == Bytes.size();
    QByteArray block(same ? static_cast<qsizetype>(std::min<qint64>(size, 1 << 20)) : 0, Qt::Uninitialized);
    for (qint64 at = 0; same && at < size; at += block.size()) {
        const qint64 n = std::min<qint64>(block.size(), size - at);
        same = ReadCommitBytes(fd, block.data(), n) &&
               std::memcmp(block.constData(), Bytes.constData() + at, size_t(n)) == 0;
    }
    ::close(fd);
    return same;
}

bool Exists(const QString& Native) {
    struct stat st {};
    return ::lstat(Encoded(Native).constData(), &st) == 0;
}

// Removes from Folder every entry but a folder whose name is one of Names
// in any letter case: a library copied off a disk that ignores case may
// hold one of another case, which a write by the exact name would leave
// beside the new one.
void RemoveAnyCase(const QString& Folder, const QStringList& Names) {
    if (Names.isEmpty()) return;
    const QStringList entries =
        QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (!Names.contains(entry, Qt::CaseInsensitive)) continue;
        const QByteArray path = Encoded(Folder + entry);
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.constData());
    }
}

QStringList PendingNames(const QStringList& Names) {
    QStringList out;
    for (const QString& n : Names) out << TKvoLibraryCommit::PendingName(n);
    return out;
}

void SyncFolder(const QString& Folder) {
    const int fd = ::open(Encoded(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

QString ErrnoText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

QString CannotWrite(const QString& Name, const QString& Why) {
    return QStringLiteral("The library file \"%1\" cannot be written: %2").arg(Name, Why);
}

// One line of a commit record.
struct TRecordEntry {
    QString Name;
    bool Remove = false;
    qint64 Size = 0;
    uint32_t Crc = 0;
};

// False when the record is not one this program wrote whole.
bool ParseRecord(const QByteArray& Text, std::vector<TRecordEntry>& Out) {
    Out.clear();
    QList<QByteArray> lines = Text.split('\n');
    if (lines.size() < 3 || lines.first() != kRecordHead || !lines.last().isEmpty()) return false;
    lines.removeLast();
    const QList<QByteArray> end = lines.last().split(' ');
    bool ok = false;
    if (end.size() != 2 || end[0] != "end" || end[1].toInt(&ok) != lines.size() - 2 || !ok) return false;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> parts = lines[i].split(' ');
        TRecordEntry e;
        if (parts.size() == 2 && parts[0] == "remove") {
            e.Remove = true;
            e.Name = QFile::decodeName(parts[1]);
        } else if (parts.size() == 4 && parts[0] == "replace") {
            bool sizeOk = false, crcOk = false;
            e.Size = parts[1].toLongLong(&sizeOk);
            e.Crc = parts[2].toUInt(&crcOk, 16);
            e.Name = QFile::decodeName(parts[3]);
            if (!sizeOk || !crcOk) return false;
        } else {
            return false;
        }
        // Only the library's own files: the record is read back from the
        // disk, and a name it gives is renamed over or removed.
        if (!TKvoMediaManager::DataFileNames().contains(e.Name)) return false;
        Out.push_back(e);
    }
    return true;
}

// The most a record this program writes can hold: its head, one line for
// each data file at the longest its numbers can be, and its end. A file
// larger than that is no record of ours, and is not read.
qint64 RecordBound() {
    qint64 bound = kRecordHead.size() + 1;
    for (const QString& name : TKvoMediaManager::DataFileNames())
        bound += qsizetype(sizeof "replace ") + 20 + 1 + 8 + 1 + Encoded(name).size() + 1;
    return bound + qsizetype(sizeof "end ") + 20 + 1;
}

// The regular file Native (not through a link) is the one the entry
// records: its size first, so a file of another size is never read.
bool HoldsEntry(const QString& Native, const TRecordEntry& E) {
    qint64 size = 0;
    const int fd = OpenOwnFile(Native, size);
    if (fd < 0) return false;
    bool same = size == E.Size;
    uLong crc = crc32(0L, Z_NULL, 0);
    QByteArray block(same ? static_cast<qsizetype>(std::min<qint64>(size, 1 << 20)) : 0, Qt::Uninitialized);
    for (qint64 at = 0; same && at < size; at += block.size()) {
        const qint64 n = std::min<qint64>(block.size(), size - at);
        same = ReadCommitBytes(fd, block.data(), n);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.constData()), static_cast<uInt>(n));
    }
    ::close(fd);
    return same && static_cast<uint32_t>(crc) == E.Crc;
}

}  // namespace

TKvoLibraryCommit::TKvoLibraryCommit(const QString& Folder) : FLock(g_commitLock) {
    FFolder = PlatformPath::ToNative(Folder);
    if (!FFolder.endsWith(QLatin1Char('/'))) FFolder += QLatin1Char('/');
    Problems = RecoverLocked(FFolder);
}

TKvoLibraryCommit::TKvoLibraryCommit(const QString& Folder, std::try_to_lock_t)
    : FLock(g_commitLock, std::try_to_lock) {
    FFolder = PlatformPath::ToNative(Folder);
    if (!FFolder.endsWith(QLatin1Char('/'))) FFolder += QLatin1Char('/');
    if (FLock.owns_lock()) Problems = RecoverLocked(FFolder);
}

TKvoLibraryCommit::~TKvoLibraryCommit() = default;

uint64_t TKvoLibraryCommit::NewTicket() { return ++g_tickets; }

void TKvoLibraryCommit::SetStepHookForTesting(StepHook Hook) { g_stepHook.store(Hook); }

// A file whose name differs only in case (a library copied from another
// system) is the one replaced, as every other save of the program does.
QString TKvoLibraryCommit::Target(const QString& Name) const { return PlatformPath::ToNative(FFolder + Name); }

QByteArray TKvoLibraryCommit::Current(const QString& Name) const {
    QByteArray bytes;
    ReadOwnFile(Target(Name), bytes);
    return bytes;
}

void TKvoLibraryCommit::Replace(const QString& Name, QByteArray Bytes) {
    FChanges.push_back({Name, std::move(Bytes), false});
}

void TKvoLibraryCommit::Remove(const QString& Name) { FChanges.push_back({Name, QByteArray(), true}); }

QStringList TKvoLibraryCommit::Recover(const QString& Folder) { return TKvoLibraryCommit(Folder).Problems; }

QStringList TKvoLibraryCommit::RecoverLocked(const QString& Folder) {
    QStringList problems;
    const QString record = Folder + RecordName();
    QByteArray text;
    const bool hasRecord = Exists(record);
    std::vector<TRecordEntry> entries;
    if (!hasRecord || !ReadOwnFile(record, text, RecordBound()) || !ParseRecord(text, entries)) {
        if (hasRecord) {
            // Not a record this program put in place whole: which files
            // were renamed cannot be told.
            problems << QStringLiteral(
                            "%1: the record of the library's last save is damaged; the library may "
                            "hold files of two saves")
                            .arg(RecordName());
            QFile::remove(record);
        }
        // No commit had begun: its new files are dropped, the old ones stand.
        RemoveAnyCase(Folder, PendingNames(TKvoMediaManager::DataFileNames()));
        if (hasRecord) SyncFolder(Folder);
        return problems;
    }
    // The record is whole, so every new file it names was whole before it:
    // the commit is finished. A new file that no longer matches what the
    // record says (damaged on the disk since, or no regular file: a link
    // put in its place is never followed) is dropped; the old file it would
    // have replaced is then the only one left of that save.
    for (const TRecordEntry& e : entries) {
        const QString target = PlatformPath::ToNative(Folder + e.Name);
        if (e.Remove) {
            if (Exists(target) && !QFile::remove(target))
                problems << QStringLiteral("%1: %2").arg(e.Name, QStringLiteral("cannot be removed"));
            continue;
        }
        const QString pending = Folder + PendingName(e.Name);
        if (Exists(pending)) {
            if (!HoldsEntry(pending, e)) {
                problems << QStringLiteral("%1: the new file of the library's last save is damaged").arg(e.Name);
                QFile::remove(pending);
                continue;
            }
            if (::rename(Encoded(pending).constData(), Encoded(target).constData()) != 0) {
                problems << QStringLiteral("%1: %2").arg(e.Name, ErrnoText(errno));
                continue;
            }
        } else if (!HoldsEntry(target, e)) {
            problems << QStringLiteral("%1: does not hold the library's last save").arg(e.Name);
        }
    }
    // New files of other names in other letters were never this commit's.
    RemoveAnyCase(Folder, PendingNames(TKvoMediaManager::DataFileNames()));
    SyncFolder(Folder);
    // Done: what could not be made whole is told once, by the load.
    if (!problems.isEmpty())
        qWarning("The library's last save could not be finished: %s", qPrintable(problems.join(QStringLiteral("; "))));
    QFile::remove(record);
    SyncFolder(Folder);
    return problems;
}

void TKvoLibraryCommit::Run(uint64_t Ticket) {
    if (!FLock.owns_lock()) throw EKvoLibraryError(QStringLiteral("The library's files are being written"));
    // What actually changes: the last change asked of each file.
    std::vector<TChange> asked = std::exchange(FChanges, {});
    const QStringList own = TKvoMediaManager::DataFileNames();
    for (auto it = asked.begin(); it != asked.end();) {
        // The record names the library's own files alone (a record naming
        // any other is not read back), and each once.
        if (!own.contains(it->Name))
            throw EKvoLibraryError(CannotWrite(it->Name, QStringLiteral("not a library file")));
        const QString name = it->Name;
        if (std::any_of(it + 1, asked.end(), [&name](const TChange& Later) { return Later.Name == name; }))
            it = asked.erase(it);
        else ++it;
    }
    std::vector<const TChange*> changes;
    QHash<QString, uint64_t>& last = LastTickets();
    for (const TChange& c : asked) {
        const QString target = Target(c.Name);
        if (Ticket != 0 && last.value(target, 0) > Ticket) continue;
        if (c.Remove ? !Exists(target) : HoldsBytes(target, c.Bytes)) {
            if (Ticket != 0) last[target] = std::max(last.value(target, 0), Ticket);
            continue;
        }
        // A folder or some other thing in the file's place cannot be
        // replaced: found before anything is touched. A link is replaced
        // itself, never written through.
        struct stat st {};
        if (!c.Remove && ::lstat(Encoded(target).constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            throw EKvoLibraryError(CannotWrite(target, QStringLiteral("it is not a file")));
        changes.push_back(&c);
    }
    auto markDone = [&](const TChange& c) {
        if (Ticket != 0) last[Target(c.Name)] = std::max(last.value(Target(c.Name), 0), Ticket);
    };
    if (changes.empty()) return;
    if (changes.size() == 1) {
        // One rename or one removal is whole by itself.
        const TChange& c = *changes.front();
        const QString target = Target(c.Name);
        if (c.Remove) {
            if (!QFile::remove(target) && Exists(target))
                throw EKvoLibraryError(CannotWrite(target, QStringLiteral("it cannot be removed")));
        } else {
            const QString error = SafeSaveFile::WriteWholeOwn(target, c.Bytes);
            if (!error.isEmpty()) throw EKvoLibraryError(CannotWrite(target, error));
        }
        markDone(c);
        return;
    }
    int step = 0;
    auto stepDone = [&step](const char* What) {
        ++step;
        if (StepHook hook = g_stepHook.load()) hook(step, What);
    };
    // 1. The new files, whole and synced, beside the old ones, under the
    // exact names the recovery looks for: a file of such a name in other
    // letters, or a link, goes first (never written into).
    QStringList strays{RecordName()};
    for (const TChange* c : changes)
        if (!c->Remove) strays << PendingName(c->Name);
    RemoveAnyCase(FFolder, strays);
    std::vector<QString> written;
    auto dropWritten = [&written] {
        for (const QString& p : written) QFile::remove(p);
    };
    QByteArray record = kRecordHead + '\n';
    for (const TChange* c : changes) {
        if (c->Remove) {
            record += "remove " + Encoded(c->Name) + '\n';
            continue;
        }
        const QString target = Target(c->Name);
        const QString pending = FFolder + PendingName(c->Name);
        const QString error = SafeSaveFile::WriteWholeOwn(pending, c->Bytes);
        if (!error.isEmpty()) {
            dropWritten();
            throw EKvoLibraryError(CannotWrite(target, error));
        }
        written.push_back(pending);
        // The replaced file's rights go on to the new one.
        struct stat st {};
        if (::lstat(Encoded(target).constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::chmod(Encoded(pending).constData(), st.st_mode & 07777);
        record += "replace " + QByteArray::number(c->Bytes.size()) + ' ' + QByteArray::number(Crc(c->Bytes), 16) + ' ' +
                  Encoded(c->Name) + '\n';
        stepDone("new file written");
    }
    record += "end " + QByteArray::number(static_cast<qsizetype>(changes.size())) + '\n';
    // 2. The record: from here on the commit is made, whatever comes.
    const QString recordFile = FFolder + RecordName();
    if (const QString error = SafeSaveFile::WriteWholeOwn(recordFile, record); !error.isEmpty()) {
        dropWritten();
        throw EKvoLibraryError(CannotWrite(recordFile, error));
    }
    stepDone("record in place");
    // 3. The renames and removals.
    QStringList failed;
    for (const TChange* c : changes) {
        const QString target = Target(c->Name);
        if (c->Remove) {
            if (!QFile::remove(target) && Exists(target)) failed << CannotWrite(target, QStringLiteral("not removed"));
        } else if (::rename(Encoded(FFolder + PendingName(c->Name)).constData(), Encoded(target).constData()) != 0) {
            failed << CannotWrite(target, ErrnoText(errno));
        }
        markDone(*c);
        stepDone(c->Remove ? "file removed" : "file renamed");
    }
    SyncFolder(FFolder);
    stepDone("folder synced");
    if (!failed.isEmpty()) {
        // The record stays: the next commit or start finishes the commit.
        throw EKvoLibraryError(failed.join(QStringLiteral("; ")));
    }
    // 4. Done: the record goes.
    QFile::remove(recordFile);
    SyncFolder(FFolder);
    stepDone("record removed");
}
