/*
 * Works out the program folder and the file names derived from it, once, and keeps them in one
 * static Paths guarded by a mutex. The getters go through Filled, which runs InitApplicationPaths
 * on first use; that parses the command line and calls Fill with the executable's path.
 * SetApplicationFile calls Fill directly, and a later InitApplicationPaths keeps its result. Title
 * and skin path are separate slots under the same mutex, set from outside.
 */
#include "foundation/apppaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <memory>

#include "foundation/ultracommandline.h"
#include "platform/folderops.h"

#include <cstdlib>
#include <unistd.h>

namespace {

struct Paths {
    bool filled = false;
    std::unique_ptr<TUltraCommandLine> commandLine;
    QString appPath, imagesPath, appName, iniName;
    const QString settingsIni = QStringLiteral("Settings.ini");
    const QString languageIni = QStringLiteral("Languages/Language.ini");
};

// Recursive because Filled, AppCommandLine and InitApplicationPaths lock it again on the way down;
// a plain mutex would deadlock there.
QRecursiveMutex g_pathsMutex;
Paths& P() {
    static Paths p;
    return p;
}

bool LooksLikeProgramFolder(const QString& folder) {
    const QDir d(folder);
    return d.exists(QStringLiteral("Languages")) || d.exists(QStringLiteral("Engines")) ||
           d.exists(QStringLiteral("Skins"));
}

// Copies the shipped files into a new per-user program folder. Links are
// not followed, kernel trees (a bind mount of one) not entered, and
// existing files are kept.
void SeedFolder(const QString& source, const QString& target, const QString& exe, quint64 device) {
    std::vector<FolderOps::Entry> entries;
    FolderOps::List(FolderOps::Encode(source), &entries);
    for (const FolderOps::Entry& e : entries) {
        // Paths are built from the decoded name, so an entry without one is passed over.
        if (!e.decodable || e.isSymLink) continue;
        const QString from = source + QLatin1Char('/') + e.name;
        const QString dest = target + QLatin1Char('/') + e.name;
        if (e.isDir) {
            if (!FolderOps::WalkEnters(FolderOps::Encode(from), device, e.device, e.inode)) continue;
            // QFile::copy does not create folders, so the target folder must exist before its
            // files are copied.
            QDir().mkpath(dest);
            SeedFolder(from, dest, exe, e.device);
        } else if ((e.attributes & FolderOps::faArchive) && QFileInfo(from).canonicalFilePath() != exe &&
                   !QFileInfo::exists(dest)) {
            QFile::copy(from, dest);
        }
    }
}

// Strips trailing slashes, as SeedFolder adds its own: "/home/u/app/" becomes "/home/u/app", while
// "/" alone stays. If the source cannot be identified or may not be walked, nothing is copied.
void SeedFrom(const QString& source, const QString& target, const QString& exeFile) {
    const QString exe = QFileInfo(exeFile).canonicalFilePath();
    QString from = source;
    while (from.size() > 1 && from.endsWith(QLatin1Char('/'))) from.chop(1);
    quint64 device = 0, inode = 0;
    if (!FolderOps::FolderId(FolderOps::Encode(from), &device, &inode) ||
        !FolderOps::WalkBegins(FolderOps::Encode(from)))
        return;
    QString to = target;
    while (to.size() > 1 && to.endsWith(QLatin1Char('/'))) to.chop(1);
    SeedFolder(from, to, exe, device);
}

void Fill(const QString& programFile) {
    Paths& p = P();
    const QFileInfo fi(programFile);
    // "player.bin" gives "player". A name such as ".player" has an empty base name, so the whole
    // file name is used.
    p.appName = fi.completeBaseName();
    if (p.appName.isEmpty()) p.appName = fi.fileName();
    p.iniName = p.appName + QStringLiteral(".ini");
    const QString folder = fi.absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) {
        p.appPath = QDir(folder).absolutePath();
    } else {
        QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
        p.appPath = data + QLatin1Char('/') + p.appName;
        // Seeding happens only when the folder does not exist yet, so files the user later deletes
        // from it do not come back.
        if (!QFileInfo::exists(p.appPath)) {
            QDir().mkpath(p.appPath);
            QString source;
            if (LooksLikeProgramFolder(folder)) source = folder;
            else {
                // For a program in "/usr/bin" named "player" this is "/usr/share/player".
                const QString shared = QDir(folder + QStringLiteral("/../share/") + p.appName).absolutePath();
                if (QFileInfo(shared).isDir()) source = shared;
            }
            if (!source.isEmpty()) SeedFrom(source, p.appPath + QLatin1Char('/'), programFile);
        }
    }
    if (!p.appPath.endsWith(QLatin1Char('/'))) p.appPath += QLatin1Char('/');
    p.imagesPath = p.appPath + QStringLiteral("Images/");
    p.filled = true;
}

// The returned references stay valid for the life of the process, but show the new texts once
// SetApplicationFile has run again.
const Paths& Filled() {
    QMutexLocker lock(&g_pathsMutex);
    if (!P().filled) InitApplicationPaths();
    return P();
}

}  // namespace

QString ApplicationFilePath() {
    // Without an application object Qt cannot give the path, so the kernel's link to the running
    // program is used.
    if (QCoreApplication::instance()) {
        const QString f = QCoreApplication::applicationFilePath();
        if (!f.isEmpty()) return f;
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

void SetApplicationFile(const QString& programFile) {
    QMutexLocker lock(&g_pathsMutex);
    Fill(programFile);
}

TUltraCommandLine* AppCommandLine() {
    QMutexLocker lock(&g_pathsMutex);
    // Tests the command line and not `filled`, since SetApplicationFile fills the paths without
    // creating it.
    if (!P().commandLine) InitApplicationPaths();
    return P().commandLine.get();
}

const QString& AppPath() { return Filled().appPath; }
const QString& AppImagesPath() { return Filled().imagesPath; }
QString AppSaveNotesPath() { return AppPath() + QStringLiteral("SaveNotes/"); }
const QString& AppName() { return Filled().appName; }
const QString& AppIniFileName() { return Filled().iniName; }

namespace {
QString& TitleSlot() {
    static QString title;
    return title;
}
QString& SkinSlot() {
    static QString skin;
    return skin;
}
}  // namespace

QString AppTitle() {
    {
        QMutexLocker lock(&g_pathsMutex);
        if (!TitleSlot().isEmpty()) return TitleSlot();
    }
    return AppName();
}

void SetAppTitle(const QString& Title) {
    QMutexLocker lock(&g_pathsMutex);
    TitleSlot() = Title;
}
// Returned by value: the copy is made under the lock, so a later SetSkinPath cannot change it in
// the caller's hands.
QString SkinPath() {
    QMutexLocker lock(&g_pathsMutex);
    return SkinSlot();
}

void SetSkinPath(const QString& Path) {
    QMutexLocker lock(&g_pathsMutex);
    SkinSlot() = Path;
}

const QString& SettingsIniFileName() { return Filled().settingsIni; }
const QString& LanguageIniFileName() { return Filled().languageIni; }

void InitApplicationPaths() {
    QMutexLocker lock(&g_pathsMutex);
    if (P().commandLine) return;
    std::srand(static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch()));
    // Stored before Parse runs, so a nested call to InitApplicationPaths would return at the check
    // above instead of starting over.
    P().commandLine = std::make_unique<TUltraCommandLine>();
    P().commandLine->Parse();
    // Paths already set by SetApplicationFile are kept.
    if (!P().filled) Fill(ApplicationFilePath());
}
