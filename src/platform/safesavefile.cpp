#include "platform/safesavefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kSuffix[] = ".zyn-save";
// Room left in a 255-byte name for the dot, the pid, the random part and the
// suffix.
constexpr int kNameBytes = 200;

// Bytes still allowed by a test's simulated full disk; negative: no limit.
std::atomic<qint64> g_budget{-1};
std::atomic<void (*)()> g_beforeRename{nullptr};

// The notes folder, encoded with a trailing "/"; empty: no notes.
QMutex g_notesLock;
QByteArray g_notesFolder;
QList<QByteArray> g_sweptFolders;  // encoded, without a trailing "/"

// The notes folder for a save into `folder` (encoded): empty where no note
// is needed, as the start-up sweep visits that folder itself.
QByteArray NotesFolderFor(const QByteArray& folder) {
    QMutexLocker lock(&g_notesLock);
    return g_sweptFolders.contains(folder) ? QByteArray() : g_notesFolder;
}

// A note: "<pid>-<8 hex digits>.note", the name's own unique part, holding
// the temporary file's full name.
const QRegularExpression& NotePattern() {
    static const QRegularExpression re(QStringLiteral("^([0-9]{1,10})-[0-9a-f]{8}\\.note$"));
    return re;
}

// True when process `pid` is still there (or may be: not ours to ask).
bool ProcessAlive(qint64 pid) {
    if (pid == ::getpid()) return true;
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

const QRegularExpression& TemporaryPattern() {
    static const QRegularExpression re(QStringLiteral("^\\..+\\.([0-9]{1,10})-[0-9a-f]{8}\\.zyn-save$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re;
}

// The target's name as it goes into the temporary name, cut on a character
// boundary so the temporary name stays within the file system's limit.
QString ShortName(const QString& name) {
    QString s = name;
    while (QFile::encodeName(s).size() > kNameBytes) {
        s.chop(1);
        if (!s.isEmpty() && s.back().isHighSurrogate()) s.chop(1);
    }
    return s;
}

// Takes up to `size` bytes from the test budget: how many may be written.
qint64 TakeBudget(qint64 size) {
    qint64 left = g_budget.load();
    for (;;) {
        if (left < 0) return size;
        const qint64 take = std::min(left, size);
        if (g_budget.compare_exchange_weak(left, left - take)) return take;
    }
}

// True for a real folder of ours (`folder` may end in "/"): never a link,
// whose notes would land in, and be swept from, a folder of someone else's.
bool OwnFolder(QByteArray folder) {
    while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
    struct stat st {};
    return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Removes the temporary file a note of the notes folder `dir` names, only
// when all of it is what that save wrote: the note is a regular file holding
// one absolute, clean path without a NUL, whose last part is the temporary
// name of the note's own save (`unique`), and that path is a regular file.
// A note is read as input from a stranger: anything else removes nothing.
bool RemoveNotedTemporary(int dir, const QByteArray& noteName, const QString& unique) {
    const int fd = ::openat(dir, noteName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    QByteArray temp(4097, Qt::Uninitialized);
    qsizetype size = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        while (size < temp.size()) {
            const ssize_t n = ::read(fd, temp.data() + size, size_t(temp.size() - size));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            size += n;
        }
    } else {
        size = temp.size();  // not a file: nothing it says counts
    }
    ::close(fd);
    // A path longer than the system takes was never written by a save.
    if (size <= 0 || size >= temp.size()) return false;
    temp.truncate(size);
    // The name the checks see must be the very name unlink gets: a NUL would
    // end the latter early.
    if (temp.contains('\0')) return false;
    const QString tempName = QFile::decodeName(temp);
    if (QFile::encodeName(tempName) != temp) return false;
    if (!tempName.startsWith(QLatin1Char('/')) || QDir::cleanPath(tempName) != tempName) return false;
    const QString fileName = tempName.mid(tempName.lastIndexOf(QLatin1Char('/')) + 1);
    if (!TemporaryPattern().match(fileName).hasMatch() ||
        !fileName.endsWith(QLatin1Char('.') + unique + QLatin1String(kSuffix)))
        return false;
    struct stat file {};
    return ::lstat(temp.constData(), &file) == 0 && S_ISREG(file.st_mode) && ::unlink(temp.constData()) == 0;
}

}  // namespace

SafeSaveFile::SafeSaveFile(const QString& fileName) : FFileName(fileName) {}

SafeSaveFile::~SafeSaveFile() {
    if (isOpen() || FFd >= 0) Discard();
}

void SafeSaveFile::SetWriteBudgetForTesting(qint64 bytes) { g_budget.store(bytes < 0 ? -1 : bytes); }

void SafeSaveFile::SetBeforeRenameForTesting(void (*hook)()) { g_beforeRename.store(hook); }

void SafeSaveFile::SetNotesFolder(const QString& folder, const QStringList& swept) {
    QByteArray encoded = QFile::encodeName(folder);
    if (!encoded.isEmpty() && !encoded.endsWith('/')) encoded += '/';
    QList<QByteArray> sweptFolders;
    for (const QString& f : swept) {
        const QString clean = QDir::cleanPath(f);
        if (!clean.isEmpty()) sweptFolders << QFile::encodeName(clean);
    }
    QMutexLocker lock(&g_notesLock);
    g_notesFolder = encoded;
    g_sweptFolders = sweptFolders;
}

void SafeSaveFile::Fail(const QString& what, int error) {
    if (FFailed) return;
    FFailed = true;
    setErrorString(QStringLiteral("Cannot %1 \"%2\": %3").arg(what, FFileName, qt_error_string(error)));
}

void SafeSaveFile::Discard() {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTemp.isEmpty()) {
        ::unlink(FTemp.constData());
        FTemp.clear();
    }
    DropNote();
    if (isOpen()) QIODevice::close();
}

void SafeSaveFile::DropNote() {
    if (FNote.isEmpty()) return;
    ::unlink(FNote.constData());
    FNote.clear();
}

bool SafeSaveFile::open(OpenMode mode) {
    if (isOpen() || FFd >= 0) return false;
    FFailed = false;
    setErrorString(QString());
    if (!(mode & WriteOnly) || (mode & (ReadOnly | Append))) {
        Fail(QStringLiteral("save"), EINVAL);
        return false;
    }
    if (FFileName.isEmpty()) {
        Fail(QStringLiteral("save"), ENOENT);
        return false;
    }
    QFileInfo info(FFileName);
    if (info.isSymLink() && !FReplaceLink) {
        const QString resolved = info.canonicalFilePath();
        // A dangling link: its target is made.
        info = QFileInfo(resolved.isEmpty() ? info.symLinkTarget() : resolved);
    }
    FTarget = QFile::encodeName(info.absoluteFilePath());
    struct stat st {};
    FHadOld = (FReplaceLink ? ::lstat(FTarget.constData(), &st) : ::stat(FTarget.constData(), &st)) == 0;
    if (FHadOld && S_ISLNK(st.st_mode)) {
        // A link replaced hands on no rights: the new file is made as if
        // none stood there.
        FHadOld = false;
    } else if (FHadOld) {
        // Only a regular file is replaced: renaming over a folder, a pipe or
        // a device would not be a save of it.
        if (!S_ISREG(st.st_mode)) {
            Fail(QStringLiteral("save"), S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
            return false;
        }
        if (::access(FTarget.constData(), W_OK) != 0) {
            Fail(QStringLiteral("save"), errno);
            return false;
        }
        FOldMode = st.st_mode & 07777;
        FOldUid = st.st_uid;
        FOldGid = st.st_gid;
    } else if (errno != ENOENT) {
        Fail(QStringLiteral("save"), errno);
        return false;
    }
    const QString folder = info.absolutePath();
    const QByteArray notes = NotesFolderFor(QFile::encodeName(QDir::cleanPath(folder)));
    if (!notes.isEmpty()) ::mkdir(notes.chopped(1).constData(), 0700);
    for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
        const QString unique = QStringLiteral("%1-%2")
                                   .arg(::getpid())
                                   .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        FTemp = QFile::encodeName(QStringLiteral("%1/.%2.%3").arg(folder, ShortName(info.fileName()), unique) +
                                  QLatin1String(kSuffix));
        // The note goes first: a save killed at any moment after its
        // temporary file exists has left a note naming it.
        if (!notes.isEmpty() && OwnFolder(notes)) {
            FNote = notes + QFile::encodeName(unique + QStringLiteral(".note"));
            const int note = ::open(FNote.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            bool written = note >= 0 && ::write(note, FTemp.constData(), size_t(FTemp.size())) == FTemp.size();
            if (note >= 0 && ::close(note) != 0) written = false;
            if (!written) DropNote();
        }
        // Nobody else may read the new content before it has the old file's
        // rights.
        FFd = ::open(FTemp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (FHadOld || FUserOnly) ? 0600 : 0666);
        if (FFd < 0) {
            const int error = errno;
            DropNote();
            errno = error;
            if (error != EEXIST) break;
        }
    }
    if (FFd < 0) {
        const int error = errno;
        FTemp.clear();
        Fail(QStringLiteral("save"), error);
        return false;
    }
    return QIODevice::open(mode | Unbuffered);
}

qint64 SafeSaveFile::readData(char*, qint64) { return -1; }

qint64 SafeSaveFile::writeData(const char* data, qint64 size) {
    if (FFailed || FFd < 0) return -1;
    const qint64 allowed = TakeBudget(size);
    qint64 done = 0;
    while (done < allowed) {
        const ssize_t n = ::write(FFd, data + done, size_t(allowed - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(QStringLiteral("write"), errno);
            return -1;
        }
        done += n;
    }
    if (allowed < size) {
        Fail(QStringLiteral("write"), ENOSPC);
        return -1;
    }
    return done;
}

bool SafeSaveFile::commit() {
    if (!isOpen() || FFd < 0) return false;
    if (!FFailed && FUserOnly) {
        // The umask may have taken bits away, never added them; make sure.
        if (::fchmod(FFd, 0600) != 0) Fail(QStringLiteral("save"), errno);
    } else if (!FFailed && FHadOld) {
        if (::fchmod(FFd, FOldMode) != 0) Fail(QStringLiteral("save"), errno);
        // The owner is kept where we may; not being allowed is no failure.
        if (::fchown(FFd, FOldUid, FOldGid) != 0) { /* not permitted: ours */
        }
    }
    // Errors the writes did not see (delayed allocation, a network file
    // system) come with the sync or the close.
    if (!FFailed && ::fsync(FFd) != 0) Fail(QStringLiteral("write"), errno);
    const int closed = ::close(FFd);
    FFd = -1;
    if (!FFailed && closed != 0) Fail(QStringLiteral("write"), errno);
    if (void (*hook)() = g_beforeRename.load(); hook && !FFailed) hook();
    if (!FFailed && ::rename(FTemp.constData(), FTarget.constData()) != 0) Fail(QStringLiteral("replace"), errno);
    if (FFailed) {
        Discard();
        return false;
    }
    FTemp.clear();
    DropNote();
    // The rename itself reaches the disk with the folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(FTarget)).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    QIODevice::close();
    return true;
}

void SafeSaveFile::cancelWriting() { Discard(); }

// Writes Data as the whole of F's file and puts it in place; the error, or
// empty.
static QString WriteAllOf(SafeSaveFile& F, const QByteArray& Data) {
    if (!F.open(QIODevice::WriteOnly)) return F.errorString();
    if (F.write(Data) != Data.size()) {
        const QString error = F.errorString();
        F.cancelWriting();
        return error;
    }
    if (!F.commit()) return F.errorString();
    return {};
}

QString SafeSaveFile::WriteWhole(const QString& fileName, const QByteArray& data, bool userOnly) {
    SafeSaveFile f(fileName);
    f.SetUserOnly(userOnly);
    return WriteAllOf(f, data);
}

QString SafeSaveFile::WriteWholeOwn(const QString& fileName, const QByteArray& data) {
    SafeSaveFile f(fileName);
    f.SetReplaceLink(true);
    return WriteAllOf(f, data);
}

bool SafeSaveFile::IsTemporaryName(const QString& name) { return TemporaryPattern().match(name).hasMatch(); }

int SafeSaveFile::RemoveStale(const QString& folder) {
    if (folder.isEmpty()) return 0;
    const QDir dir(folder);
    int removed = 0;
    const QStringList names =
        dir.entryList({QStringLiteral(".*") + QLatin1String(kSuffix)}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = TemporaryPattern().match(name);
        if (!m.hasMatch()) continue;
        bool ok = false;
        const qint64 pid = m.captured(1).toLongLong(&ok);
        if (!ok || pid <= 0) continue;
        // A save still being written: by us, or by a process that is still
        // there.
        if (ProcessAlive(pid)) continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(path.constData()) == 0) ++removed;
    }
    return removed;
}

int SafeSaveFile::RemoveNoted(const QString& notesFolder) {
    if (notesFolder.isEmpty()) return 0;
    QByteArray folder = QFile::encodeName(notesFolder);
    while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
    // Only a real folder of ours: through a link, or in someone else's
    // folder, "notes" would be whatever files are there. Held open, so the
    // notes read and removed are those of the folder checked.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return 0;
    struct stat own {};
    if (::fstat(dir, &own) != 0 || !S_ISDIR(own.st_mode) || own.st_uid != ::geteuid()) {
        ::close(dir);
        return 0;
    }
    int removed = 0;
    for (const QString& name :
         QDir(notesFolder).entryList({QStringLiteral("*.note")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = NotePattern().match(name);
        if (!m.hasMatch()) continue;
        const qint64 pid = m.captured(1).toLongLong();
        // A save still being written: by us, or by a process still there.
        if (ProcessAlive(pid)) continue;
        const QByteArray noteName = QFile::encodeName(name);
        if (RemoveNotedTemporary(dir, noteName, name.chopped(int(sizeof ".note") - 1))) ++removed;
        // Done with, whatever it named: a note of a writer gone is never
        // read again. A link is removed itself, never what it points at.
        ::unlinkat(dir, noteName.constData(), 0);
    }
    ::close(dir);
    return removed;
}
