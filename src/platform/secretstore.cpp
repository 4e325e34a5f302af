/*
 * Keeps each secret either with the desktop's service, by running secret-tool, or in a file of its
 * own. Store and Lookup ask DesktopServiceAvailable first and turn to the file when the tool
 * cannot be used or fails; Clear goes to both places. The backend choice and the folder are
 * process-wide settings behind one mutex, so they should be set before the first secret is stored
 * or looked up.
 */
#include "platform/secretstore.h"

#include "platform/closeonexec.h"
#include "platform/safesavefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Applies to the start and to the finish separately: a tool that hangs can hold the caller about 5
// + 5 + 1 = 11 seconds, counting the wait after the kill.
constexpr int kToolTimeoutMs = 5000;

// Guards BackendRef and FolderRef. It is not recursive, so SetBackend, CurrentBackend,
// SetFileFolder and FileFolder must not be called while it is held.
QMutex& SecretLock() {
    static QMutex m;
    return m;
}
SecretStore::Backend& BackendRef() {
    static SecretStore::Backend b = SecretStore::Backend::Auto;
    return b;
}
QString& FolderRef() {
    static QString f;
    return f;
}

QString SecretTool() { return QStandardPaths::findExecutable(QStringLiteral("secret-tool")); }

// Store, lookup and clear must pass the same attributes, or an item stored earlier is no longer
// found.
QStringList SecretAttributes(const QString& key) {
    return {QStringLiteral("application"), QStringLiteral("zynplayer"), QStringLiteral("key"), key};
}

// Runs secret-tool with `args`, feeding `input`; false on any failure.
bool RunSecretTool(const QStringList& args, const QByteArray& input, QByteArray* output) {
    const QString tool = SecretTool();
    if (tool.isEmpty()) return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setChildProcessModifier(&CloseOnExec::ForChild);
    p.start(tool, args);
    if (!p.waitForStarted(kToolTimeoutMs)) return false;
    // The secret travels through standard input, since arguments can show up in process listings.
    // A null array means there is nothing to send.
    if (!input.isNull()) p.write(input);
    // Gives the tool its end of input; without it a tool reading to the end would wait until the
    // timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(kToolTimeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return false;
    if (output) *output = p.readAllStandardOutput();
    return true;
}

bool EnsurePrivateFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) return false;
    const QByteArray path = QFile::encodeName(folder);
    // mkpath also succeeds on a folder that already exists, so the mode is set each time and not
    // just on creation.
    return ::chmod(path.constData(), 0700) == 0;
}

bool FileStore(const QString& key, const QString& secret) {
    const QString folder = SecretStore::FileFolder();
    if (!EnsurePrivateFolder(folder)) return false;
    return SafeSaveFile::WriteWhole(SecretStore::FileNameFor(key), secret.toUtf8(), /*userOnly=*/true).isEmpty();
}

QString FileLookup(const QString& key) {
    QFile f(SecretStore::FileNameFor(key));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    // A file that others can read or write is not trusted.
    struct stat st {};
    // Checks the opened handle, so the file examined is the file read. Mode 0600 & 077 is 0 and
    // passes; 0640 & 077 is 040 and gives an empty result.
    if (::fstat(f.handle(), &st) != 0 || (st.st_mode & 077) != 0 || st.st_uid != ::getuid()) return QString();
    return QString::fromUtf8(f.readAll());
}

}  // namespace

void SecretStore::SetBackend(Backend backend) {
    QMutexLocker l(&SecretLock());
    BackendRef() = backend;
}

SecretStore::Backend SecretStore::CurrentBackend() {
    QMutexLocker l(&SecretLock());
    return BackendRef();
}

void SecretStore::SetFileFolder(const QString& folder) {
    QMutexLocker l(&SecretLock());
    FolderRef() = folder;
}

QString SecretStore::FileFolder() {
    QMutexLocker l(&SecretLock());
    if (!FolderRef().isEmpty()) return FolderRef();
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/ZynPlayer/secrets");
}

QString SecretStore::FileNameFor(const QString& key) {
    // Hashing turns any key, slashes included, into a plain name of 32 hex digits. Changing this
    // scheme would orphan the files already stored.
    const QByteArray h = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    return FileFolder() + QLatin1Char('/') + QString::fromLatin1(h.left(32));
}

bool SecretStore::DesktopServiceAvailable() {
    if (CurrentBackend() != Backend::Auto) return false;
    if (SecretTool().isEmpty()) return false;
    // Looks only for signs of a session bus; the tool may still fail, which is why callers keep
    // the file path as well.
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
           QFile::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus"));
}

bool SecretStore::Store(const QString& key, const QString& secret) {
    if (secret.isEmpty()) {
        Clear(key);
        return true;
    }
    if (DesktopServiceAvailable()) {
        QStringList args{QStringLiteral("store"), QStringLiteral("--label=ZynPlayer ") + key};
        args += SecretAttributes(key);
        if (RunSecretTool(args, secret.toUtf8(), nullptr)) {
            // Keep no second copy in a file.
            QFile::remove(FileNameFor(key));
            return true;
        }
    }
    return FileStore(key, secret);
}

QString SecretStore::Lookup(const QString& key) {
    if (DesktopServiceAvailable()) {
        QByteArray out;
        if (RunSecretTool(QStringList{QStringLiteral("lookup")} + SecretAttributes(key), QByteArray(), &out)) {
            if (out.endsWith('\n')) out.chop(1);
            return QString::fromUtf8(out);
        }
    }
    // Also reached when the tool ran but failed, so a secret that went to a file is still found
    // once the service is back.
    return FileLookup(key);
}

void SecretStore::Clear(const QString& key) {
    if (DesktopServiceAvailable())
        RunSecretTool(QStringList{QStringLiteral("clear")} + SecretAttributes(key), QByteArray(), nullptr);
    QFile::remove(FileNameFor(key));
}
