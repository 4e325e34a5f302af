/*
 * File access for the tag readers and writers: checked opening, reads at a position, block copies
 * and replacing a whole file. OpenRegular yields a QFile that is unbuffered on request, and ReadAt
 * then takes a direct path through its descriptor. A rewrite runs through Replace, whose writer
 * callback fills the new content and can use CopyRange for the parts that stay the same.
 */
#include "formats/tagfileio.h"

#include "platform/platformpath.h"
#include "platform/safesavefile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A short read at the end of the file still returns true, with `out` cut to the bytes got, so
// callers must check its size.
bool TTagFileIO::ReadAt(QFile& file, qint64 pos, qint64 len, QByteArray& out) {
    out.clear();
    if (pos < 0 || len < 0) return false;
    const int fd = file.handle();
    if ((file.openMode() & QIODevice::Unbuffered) && fd >= 0) {
        // Nothing buffered to keep in step with: read at the place directly.
        if (len == 0) return true;
        out.resize(len);
        qint64 got = 0;
        while (got < len) {
            // pread leaves the file position alone. It may deliver less than asked or be
            // interrupted by a signal, hence the loop.
            const ssize_t n = ::pread(fd, out.data() + got, size_t(len - got), off_t(pos + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                out.clear();
                return false;
            }
            if (n == 0) break;
            got += n;
        }
        out.truncate(got);
        return true;
    }
    if (!file.seek(pos)) return false;
    if (len == 0) return true;
    out = file.read(len);
    // An empty result can mean the end of the file or a failure; only the error state tells them
    // apart.
    if (out.isEmpty() && len > 0 && file.error() != QFileDevice::NoError) return false;
    return true;
}

bool TTagFileIO::IsReadableRegular(const QString& fileName, QString* nativeName) {
    if (fileName.isEmpty()) return false;
    QString name = fileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    struct stat st {};
    int r = ::stat(QFile::encodeName(name).constData(), &st);
    // Only a name that does not exist is resolved again through ToNative; other errors, such as
    // denied access, are final.
    if (r != 0 && errno == ENOENT) {
        const QString resolved = PlatformPath::ToNative(fileName);
        if (resolved != name) {
            name = resolved;
            r = ::stat(QFile::encodeName(name).constData(), &st);
        }
    }
    if (r != 0 || !S_ISREG(st.st_mode) || ::access(QFile::encodeName(name).constData(), R_OK) != 0) return false;
    if (nativeName) *nativeName = name;
    return true;
}

bool TTagFileIO::OpenRegular(const QString& fileName, QFile& file, QString* nativeName, bool buffered, qint64* size) {
    if (fileName.isEmpty()) return false;
    QString name = fileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Non-blocking: opening a named pipe must not wait for a writer.
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(QFile::encodeName(name).constData(), kFlags);
    if (fd < 0 && errno == ENOENT) {
        const QString resolved = PlatformPath::ToNative(fileName);
        if (resolved != name) {
            name = resolved;
            fd = ::open(QFile::encodeName(name).constData(), kFlags);
        }
    }
    if (fd < 0) return false;
    struct stat st {};
    // Checking the open descriptor, not the name, ensures that the file examined is the one read.
    // After a successful open the QFile closes the descriptor; on the failure path it is closed
    // here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, buffered ? QIODevice::ReadOnly : QIODevice::ReadOnly | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // Tags and headers are a few pages at the start and the end: read-ahead
    // of the rest of the song would only cost a cold disk time.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    if (nativeName) *nativeName = name;
    if (size) *size = st.st_size;
    return true;
}

bool TTagFileIO::IsChangeable(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return false;
    // A privileged user can open a file for writing even without write permission, so the owner's
    // write bit is checked separately.
    if ((st.st_mode & S_IWUSR) == 0) return false;
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// A negative `len` copies up to the end of the file; zero copies nothing and succeeds once the
// seek does.
bool TTagFileIO::CopyRange(QFile& from, qint64 pos, qint64 len, QIODevice& to) {
    if (!from.seek(pos)) return false;
    QByteArray buf;
    qint64 left = len;
    const qint64 block = 1 << 20;
    while (left != 0) {
        // At most 1 MiB is held at a time: a range of 2.5 MiB goes in pieces of 1, 1 and 0.5. A
        // negative `left` is never reduced, so that copy ends only at an empty read.
        const qint64 want = left < 0 ? block : std::min(left, block);
        buf = from.read(want);
        if (buf.isEmpty()) {
            if (from.error() != QFileDevice::NoError) return false;
            return left < 0;  // a bounded copy must get all its bytes
        }
        if (to.write(buf) != buf.size()) return false;
        if (left > 0) left -= buf.size();
    }
    return true;
}

bool TTagFileIO::Replace(const QString& fileName, const std::function<bool(QIODevice&)>& writer) {
    // Only an existing regular file is rewritten (a link to one counts: the
    // file it names is replaced, the link stays).
    if (!QFileInfo(fileName).isFile()) return false;
    SafeSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly)) return false;
    // The new content is committed only if the writer reports success, so a writer must return
    // false after any failed read or write.
    if (!writer(out)) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
