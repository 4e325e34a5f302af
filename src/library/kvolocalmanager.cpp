#include "library/kvolocalmanager.h"

#include "formats/formatexts.h"
#include "formats/formats.h"
#include "formats/songdata.h"
#include "foundation/apppaths.h"
#include "foundation/localglobalresource.h"
#include "foundation/ultradirectories.h"
#include "foundation/ultrasavedfile.h"
#include "foundation/ultratext.h"
#include "foundation/ultrautils.h"
#include "library/kvolibrarycommit.h"
#include "platform/desktopshell.h"
#include "platform/folderops.h"
#include "platform/inifile.h"
#include "platform/platformpath.h"
#include "platform/textcodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QtDebug>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <utility>

namespace {

const char* const kScanSection = "Scan Local Computer";

QString PathWithSlash(const QString& p) {
    return p.isEmpty() || p.endsWith(QLatin1Char('/')) ? p : p + QLatin1Char('/');
}

// A stored list entry ("MY MUSIC\") as a path part ("MY MUSIC/").
QString EntryPath(const QString& entry) { return QString(entry).replace(QLatin1Char('\\'), QLatin1Char('/')); }

QStringList DefaultGeneralMusicPaths() {
    return {QStringLiteral("MP3\\"),         QStringLiteral("MP3Z\\"),      QStringLiteral("MY MUSIC\\"),
            QStringLiteral("MY MUSICS\\"),   QStringLiteral("MUSIC\\"),     QStringLiteral("MUSICS\\"),
            QStringLiteral("MOVIE\\"),       QStringLiteral("MOVIES\\"),    QStringLiteral("VIDEO\\"),
            QStringLiteral("VIDEOS\\"),      QStringLiteral("MY VIDEO\\"),  QStringLiteral("MY VIDEOS\\"),
            QStringLiteral("DOWNLOAD\\"),    QStringLiteral("DOWNLOADS\\"), QStringLiteral("MY DOWNLOAD\\"),
            QStringLiteral("MY DOWNLOADS\\")};
}

QStringList DefaultExcludeRootPaths() {
    return {QStringLiteral("Inetpub"),  QStringLiteral("System Volume Information"), QStringLiteral("Recycled"),
            QStringLiteral("Recycler"), QStringLiteral("Documents and Settings"),    QStringLiteral("Program Files")};
}

QStringList DefaultScanFileExts() {
    QStringList r;
    for (const QString& s : TKvoFormats::ScanFileExts().split(QLatin1Char(';')))
        if (!s.isEmpty()) r << s;
    return r;
}

// Lines of a list file; false when the file cannot be opened.
bool ReadList(const QString& FileName, QStringList& Out, QByteArray* Raw = nullptr) {
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    if (Raw) *Raw = bytes;
    const QString text = TextCodec::DecodeTextFile(bytes);
    Out.clear();
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QString l : lines) {
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        Out << l;
    }
    return true;
}

// A list that cannot be written keeps its old file; the reason goes to the log.
bool WriteFile(const TKvoDataFileImage& File) {
    QString error;
    if (WriteBytesIfChanged(File.FileName, File.Bytes, nullptr, &error)) return true;
    qWarning("Scan settings not saved: %s", qPrintable(error));
    return false;
}

// The longest path the data files can hold: a longer one would be cut on
// saving and then name another file.
constexpr int kMaxPathBytes = 1024;

}  // namespace

// ---- scan run and thread -----------------------------------------------------

// One scan's own state, taken from the manager on the main thread when the
// scan begins. The scan thread reads and writes only this and the frame; the
// manager is reached through calls run on the main thread, which a stop
// cancels, or through notices posted there, which find it through Self.
struct TKvoScanRun {
    TKvoLocalManager* Manager = nullptr;
    std::weak_ptr<TKvoLocalManager*> Self;
    std::shared_ptr<TUltraScanFrame> Frame;
    TUltraThread* Thread = nullptr;  // set before the thread starts
    uint8_t ScanMode = 0;
    bool QuickSearched = false;
    bool MyComputerScanned = false;
    QStringList GeneralMusicPaths;
    QStringList ExcludeRootPaths;
    QString Masks;
    // The resume point the walk begins from, and where it ended.
    QString LastPath;
    bool SkipLast = false;
    // The run begun before this one: this one walks the frame once that
    // one is out of it, and (ResumeFromBefore) goes on from where it ended.
    std::shared_ptr<TKvoScanRun> Before;
    bool ResumeFromBefore = false;

    // Set at the very end of the thread's body.
    void MarkEnded() {
        {
            std::lock_guard lock(Mutex);
            Ended = true;
        }
        EndedChanged.notify_all();
    }
    bool HasEnded() {
        std::lock_guard lock(Mutex);
        return Ended;
    }
    // Scan thread: until the run has ended (it may be stopped and idle).
    void WaitUntilEnded() {
        std::unique_lock lock(Mutex);
        EndedChanged.wait(lock, [this] { return Ended; });
    }
    bool Stopped() const { return Thread && Thread->Terminated(); }

private:
    std::mutex Mutex;
    std::condition_variable EndedChanged;
    bool Ended = false;
};

TKvoScanFileThread::TKvoScanFileThread(std::shared_ptr<TKvoScanRun> Run) : TUltraThread(nullptr), FRun(std::move(Run)) {
    SetPriority(QThread::IdlePriority);
    FRun->Thread = this;
}

TKvoScanFileThread::~TKvoScanFileThread() {
    // The run may outlive its thread (the manager keeps the one begun
    // last): it no longer names it.
    Terminate();
    WaitFor();
    FRun->Thread = nullptr;
}

void TKvoScanFileThread::Execute() {
    TKvoScanRun& run = *FRun;
    try {
        TKvoLocalManager::RunScan(run);
    } catch (...) {
        qWarning("Scan: error");
    }
    // The walk is out of the frame: the next run may walk it. A stopped
    // run's resume point goes to the manager, if it is still there.
    run.MarkEnded();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app,
            [self = run.Self] {
                if (const std::shared_ptr<TKvoLocalManager*> manager = self.lock()) {
                    try {
                        (*manager)->ScanEnding();
                    } catch (...) {
                    }
                }
            },
            Qt::QueuedConnection);
    }
}

// ---- local manager: scan side -----------------------------------------------

TKvoLocalManager::TKvoLocalManager(TUltraComponent* Owner)
    : TUltraComponent(Owner),
      WorkPath(AppPath()),
      Frame(std::make_shared<TUltraScanFrame>(this)),
      MediaManager(std::make_unique<TKvoMediaManager>(this)),
      FSelf(std::make_shared<TKvoLocalManager*>(this)) {
    Frame->Mode = TUltraScanFrame::smMasks;
    Frame->SetNotifyMode(0);
    GeneralMusicPaths = DefaultGeneralMusicPaths();
    ExcludeRootPaths = DefaultExcludeRootPaths();
    ScanFileExts = DefaultScanFileExts();
    LibraryFiles = {QStringLiteral("AllDirectoryLinks.dat"), QStringLiteral("AllArtistLinks.dat"),
                    QStringLiteral("AllFileLinks.dat"),      QStringLiteral("AllMyHabitsLinks.dat"),
                    QStringLiteral("NowPlayings.dat"),       QStringLiteral("AllPlaylistLinks.dat")};
}

TKvoLocalManager::~TKvoLocalManager() {
    // No notice of a run left to end by itself reaches the manager now.
    FSelf.reset();
    LibraryFiles.clear();
    try {
        StopScanThread();
    } catch (...) {
    }
    FStopped.reset();
    FRun.reset();
    Frame.reset();
    MediaManager.reset();
}

// The frame may still be walked by a stopped run: the resume point goes to
// it when the next run begins its walk.
void TKvoLocalManager::SetLastPath(const QString& Value) {
    FLastPath = Value;
    // Set by hand: a stopped run's resume point no longer counts, nor the
    // one kept for files held back (a rescan goes over everything).
    FStopped.reset();
    FHeldFrom.LastPath = Value;
}

void TKvoLocalManager::SetSkipLast(bool Value) {
    FSkipLast = Value;
    FStopped.reset();
    FHeldFrom.SkipLast = Value;
}

QString TKvoLocalManager::ScanListFile(const QString& Name) const { return PathWithSlash(WorkPath) + Name; }

void TKvoLocalManager::LoadScanSettings() {
    FScanListsOnDisk.clear();
    QStringList list;
    auto read = [&](const char* Name) {
        const QString file = ScanListFile(QLatin1String(Name));
        QByteArray raw;
        if (!ReadList(file, list, &raw)) return false;
        FScanListsOnDisk.insert(file, raw);
        return true;
    };
    if (read("GeneralMusicPaths.dat") && !list.isEmpty()) GeneralMusicPaths = list;
    else GeneralMusicPaths = DefaultGeneralMusicPaths();
    if (read("ExcludeRootPaths.dat") && !list.isEmpty()) ExcludeRootPaths = list;
    else ExcludeRootPaths = DefaultExcludeRootPaths();
    if (read("ScanFileExts.dat")) ScanFileExts = list;
    else ScanFileExts = DefaultScanFileExts();
    for (const char* pic : {"*.JPG", "*.JPEG", "*.GIF", "*.PNG", "*.BMP"})
        if (!ScanFileExts.contains(QLatin1String(pic), Qt::CaseInsensitive)) ScanFileExts << QLatin1String(pic);
}

void TKvoLocalManager::SaveScanSettings() {
    for (const TKvoDataFileImage& f : ScanSettingsImage(true))
        if (WriteFile(f)) FScanListsOnDisk.insert(f.FileName, f.Bytes);
}

std::vector<TKvoDataFileImage> TKvoLocalManager::ScanSettingsImage(bool Every) {
    if (ScanFileExts.isEmpty()) ScanFileExts << QStringLiteral(" ");
    auto image = [this](const QString& Name, const QStringList& List) {
        QByteArray bytes;
        for (const QString& l : List) bytes += TextCodec::ToAnsi(l) + "\r\n";
        return TKvoDataFileImage{ScanListFile(Name), bytes, false};
    };
    // Taken on the main thread as the library's save begins, so the disk is
    // not asked: what each file holds is known from its load and its
    // writes. A list given to the library's save may stay unknown; the
    // writer leaves a file that already holds the bytes alone. That is
    // only what the program knows: a list removed or edited on disk
    // meanwhile looks unchanged, so the quit's save and SaveScanSettings
    // give every list and the writer compares with the disk.
    std::vector<TKvoDataFileImage> files;
    auto add = [&](TKvoDataFileImage File) {
        const auto known = FScanListsOnDisk.constFind(File.FileName);
        if (Every || known == FScanListsOnDisk.cend() || *known != File.Bytes) files.push_back(std::move(File));
    };
    add(image(QStringLiteral("GeneralMusicPaths.dat"), GeneralMusicPaths));
    add(image(QStringLiteral("ExcludeRootPaths.dat"), ExcludeRootPaths));
    add(image(QStringLiteral("ScanFileExts.dat"), ScanFileExts));
    return files;
}

void TKvoLocalManager::LoadLibrary() {
    LoadScanSettings();
    MediaManager->LoadLibrary();
}

void TKvoLocalManager::SaveLibrary(bool WithEvents) {
    if (Saving) return;
    Saving = true;
    try {
        SaveScanSettings();
        MediaManager->SaveLibrary(WithEvents);
    } catch (...) {
        Saving = false;
        throw;
    }
    Saving = false;
}

QString TKvoLocalManager::JoinedMasks() const {
    QString r;
    for (const QString& m : ScanFileExts) {
        const QString t = m.trimmed();
        if (!t.isEmpty()) r += t.toUpper() + QLatin1Char(';');
    }
    return r;
}

bool TKvoLocalManager::OnMain(TKvoScanRun& Run, const std::function<void(TKvoLocalManager&)>& Method) {
    // Cancelled by a stop (the thread is terminated before the manager can
    // go): a stopped run never reaches the manager this way.
    TUltraThread* t = TUltraThread::Current();
    if (!t || Run.Stopped()) return false;
    TKvoLocalManager* manager = Run.Manager;
    return t->Synchronize([manager, &Method] { Method(*manager); });
}

void TKvoLocalManager::StartScan() {
    {
        IniFile ini(AppPath() + AppIniFileName());
        ScanMode = static_cast<uint8_t>(ini.ReadInteger(QLatin1String(kScanSection), QStringLiteral("ScanMode"), 0));
    }
    StopScanThread();
    if (MyComputerScanned) return;
    auto run = std::make_shared<TKvoScanRun>();
    run->Manager = this;
    run->Self = FSelf;
    run->Frame = Frame;
    run->ScanMode = ScanMode;
    run->QuickSearched = QuickSearched;
    run->MyComputerScanned = MyComputerScanned;
    run->GeneralMusicPaths = GeneralMusicPaths;
    run->ExcludeRootPaths = ExcludeRootPaths;
    run->Masks = JoinedMasks();
    run->LastPath = FLastPath;
    run->SkipLast = FSkipLast;
    if (FRun && !FRun->HasEnded()) run->Before = FRun;
    // A stopped walk's resume point not in yet: the new walk goes on from
    // it once it is.
    run->ResumeFromBefore = FStopped != nullptr && run->Before == FStopped;
    FStopped.reset();
    FRun = run;
    ScanThread = std::make_unique<TKvoScanFileThread>(run);
    Scanning = true;
    ScanThread->Resume();
}

void TKvoLocalManager::StopScanThread() {
    if (!ScanThread) return;
    ScanThread->Terminate();
    Scanning = false;
    FullPassRunning = false;
    // A stopped scan is not done, even one whose walk had ended.
    FEndWaitsForHeld = false;
    FEndMarksScanned = false;
    // A stop made before the walk began holds: the run looks at its
    // thread's stop when it sets the frame going.
    Frame->Stop();
    // A paused walk that was stopped leaves no gate for the next one.
    Frame->Resume();
    // Not waited for: it ends by itself, reaching nothing of the manager.
    TUltraThread::Abandon(std::move(ScanThread));
    // Its resume point is taken now if its walk has ended, else when it has.
    FStopped = FRun;
    TakeStoppedResume();
}

void TKvoLocalManager::TakeStoppedResume() {
    if (!FStopped || !FStopped->HasEnded()) return;
    // Read after the end was marked: the thread no longer writes them.
    FLastPath = FStopped->LastPath;
    FSkipLast = FStopped->SkipLast;
    FStopped.reset();
}

bool TKvoLocalManager::ScanEnding() {
    TakeStoppedResume();
    return FStopped != nullptr;
}

void TKvoLocalManager::StopScan() {
    Stopping = true;
    try {
        StopScanThread();
        if (Frame->OnScanFolder) Frame->OnScanFolder(Frame.get(), QString());
    } catch (...) {
        Stopping = false;
        throw;
    }
    Stopping = false;
}

void TKvoLocalManager::PauseScan() {
    if (Scanning && ScanThread && !ScanThread->Terminated() && !Frame->Paused()) Frame->Pause();
}

void TKvoLocalManager::ResumeScan() {
    if (Scanning && ScanThread && !ScanThread->Terminated() && Frame->Paused()) Frame->Resume();
}

bool TKvoLocalManager::ScanPaused() const { return Frame->Paused(); }

void TKvoLocalManager::RunFrame(TKvoScanRun& Run) {
    TUltraScanFrame& frame = *Run.Frame;
    frame.LastPath = Run.LastPath;
    frame.SkipLast = Run.SkipLast;
    if (!Run.Stopped()) frame.Walk();
    Run.LastPath = frame.LastPath;
    Run.SkipLast = frame.SkipLast;
}

QStringList TKvoLocalManager::QuickPassFolders() const { return QuickPassFolders(*Frame, GeneralMusicPaths); }

QStringList TKvoLocalManager::QuickPassFolders(const TUltraScanFrame& Frame, const QStringList& GeneralMusicPaths) {
    QStringList r;
    const DriveTable::Table table = DriveTable::Read();
    for (const DriveTable::Drive& d : table.Drives) {
        if (!Frame.DriveWalked(table, d)) continue;
        for (const QString& name : GeneralMusicPaths) {
            const QString found = PlatformPath::FindExisting(d.Root + EntryPath(name));
            if (!found.isEmpty() && QFileInfo(found).isDir()) r << PathWithSlash(found);
        }
    }
    TUltraDirectories dirs;
    const QString docs = PathWithSlash(dirs.Personal());
    const QString desktop = PathWithSlash(dirs.Desktop());
    if (!docs.isEmpty()) {
        r << PlatformPath::Resolve(docs + QStringLiteral("My Musics")) + QLatin1Char('/');
        const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        r << (music.isEmpty() ? docs + QStringLiteral("My Music/") : PathWithSlash(music));
    }
    if (!desktop.isEmpty()) r << desktop;
    if (!docs.isEmpty()) {
        r << docs;
        for (const QString& name : GeneralMusicPaths) {
            const QString found = PlatformPath::FindExisting(docs + EntryPath(name));
            if (!found.isEmpty() && QFileInfo(found).isDir()) r << PathWithSlash(found);
        }
    }
    return r;
}

QStringList TKvoLocalManager::DocumentsPassFolders() const { return DocumentsFolders(); }

QStringList TKvoLocalManager::DocumentsFolders() {
    TUltraDirectories dirs;
    const QString docs = PathWithSlash(dirs.Personal());
    const QString desktop = PathWithSlash(dirs.Desktop());
    QStringList r;
    if (!desktop.isEmpty()) r << desktop;
    if (!docs.isEmpty()) {
        r << PlatformPath::Resolve(docs + QStringLiteral("My Musics")) + QLatin1Char('/');
        const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        r << (music.isEmpty() ? docs + QStringLiteral("My Music/") : PathWithSlash(music));
        r << docs;
    }
    return r;
}

void TKvoLocalManager::FullPassExclusions(TTextEngine& Paths, TTextEngine& Roots) const {
    FullPassExclusions(ExcludeRootPaths, Paths, Roots);
}

void TKvoLocalManager::FullPassExclusions(const QStringList& ExcludeRootPaths, TTextEngine& Paths, TTextEngine& Roots) {
    TUltraDirectories dirs;
    Paths.Clear();
    Roots.Clear();
    // Sets: each text once, with a one-space value.
    const QString mark = QStringLiteral(" ");
    for (const QString& p :
         {dirs.WindowsDirectory(), dirs.SystemDirectory(), dirs.TempPath(), dirs.ApplicationData(), dirs.Cache(),
          dirs.Cookies(), dirs.Favorites(), dirs.History(), dirs.ProgramFiles(), dirs.Programs(), dirs.Templates()}) {
        const QString s = PathWithSlash(p);
        if (!s.isEmpty() && s != QLatin1String("/")) Paths.SetValue(s, mark);
    }
    const DriveTable::Table table = DriveTable::Read();
    for (const QString& name : ExcludeRootPaths) {
        const QString n = EntryPath(name.trimmed());
        if (n.isEmpty()) continue;
        for (const DriveTable::Drive& d : table.Drives) {
            if (d.Type != DriveTable::dtFixed) continue;
            const QString found = PlatformPath::FindExisting(d.Root + n);
            if (!found.isEmpty() && QFileInfo(found).isDir()) {
                Roots.SetValue(n, mark);
                break;
            }
        }
    }
    // The system trees stand for the first-level folders of the Windows and
    // program folders.
    for (const QString& t : TUltraDirectories::SystemTrees()) {
        const QString n = t.section(QLatin1Char('/'), 1, 1);
        if (!n.isEmpty()) Roots.SetValue(n, mark);
    }
}

void TKvoLocalManager::QuickPass(TKvoScanRun& Run) {
    TUltraScanFrame& frame = *Run.Frame;
    frame.FolderList = QuickPassFolders(frame, Run.GeneralMusicPaths);
    frame.Mode = TUltraScanFrame::smMasks | TUltraScanFrame::smFolderList | TUltraScanFrame::smSubFolders;
    frame.Masks = Run.Masks;
    // The folder passes walk the user's own folders: no exclusions left from
    // an earlier full pass.
    frame.ExcludePaths.Clear();
    frame.ExcludeRoots.Clear();
    RunFrame(Run);
}

// The end of a folder pass: the folder shown last is not being scanned.
static void FolderPassEnded(TKvoLocalManager& Manager) {
    Manager.FullPassRunning = false;
    TUltraScanFrame* f = Manager.Frame.get();
    if (f->OnScanFolder) f->OnScanFolder(f, QString());
}

void TKvoLocalManager::FullPass(TKvoScanRun& Run) {
    TUltraScanFrame& frame = *Run.Frame;
    frame.Mode = TUltraScanFrame::smMasks | TUltraScanFrame::smSubFolders;
    frame.Masks = Run.Masks;
    OnMain(Run, [](TKvoLocalManager& m) { m.FullPassRunning = true; });
    FullPassExclusions(Run.ExcludeRootPaths, frame.ExcludePaths, frame.ExcludeRoots);
    frame.DocumentsFolder = TUltraDirectories().Personal();
    RunFrame(Run);
    OnMain(Run, FolderPassEnded);
}

void TKvoLocalManager::DocumentsPass(TKvoScanRun& Run) {
    TUltraScanFrame& frame = *Run.Frame;
    frame.Mode = TUltraScanFrame::smMasks | TUltraScanFrame::smFolderList | TUltraScanFrame::smSubFolders;
    frame.Masks = Run.Masks;
    frame.FolderList = DocumentsFolders();
    frame.ExcludePaths.Clear();
    frame.ExcludeRoots.Clear();
    OnMain(Run, [](TKvoLocalManager& m) { m.FullPassRunning = true; });
    RunFrame(Run);
    OnMain(Run, FolderPassEnded);
}

void TKvoLocalManager::RunScan(TKvoScanRun& Run) {
    // The frame is walked by one run at a time: a stopped run before this
    // one may still be in it, and where it ended is where this one goes on.
    if (Run.Before) {
        Run.Before->WaitUntilEnded();
        if (Run.ResumeFromBefore) {
            Run.LastPath = Run.Before->LastPath;
            Run.SkipLast = Run.Before->SkipLast;
        }
        Run.Before.reset();
    }
    // The walk may go on from now; a stop made before this is seen below
    // (the stop terminates the thread before it stops the frame).
    Run.Frame->SetRunning(true);
    if (Run.Stopped()) Run.Frame->Stop();
    auto fire = [&Run](TKvoNotifyEvent TKvoLocalManager::*Event) {
        return OnMain(Run, [Event](TKvoLocalManager& m) {
            if (m.*Event) (m.*Event)(&m);
        });
    };
    // The pass that ends a scan: once it has walked to its end, and every
    // file it found is in the library, the computer counts as scanned (the
    // scan's end marks it).
    auto lastPass = [&Run, &fire](void (*Pass)(TKvoScanRun&)) {
        if (Run.MyComputerScanned) return;
        Pass(Run);
        fire(&TKvoLocalManager::OnScanPassDone);
        if (Run.Stopped()) return;
        Run.MyComputerScanned = true;
    };
    try {
        fire(&TKvoLocalManager::OnScanStart);
        if (Run.ScanMode == 0) {
            bool go = true;
            if (!Run.QuickSearched) {
                QuickPass(Run);
                fire(&TKvoLocalManager::OnScanPassDone);
                go = !Run.Stopped();
            }
            if (go) {
                Run.QuickSearched = true;
                OnMain(Run, [](TKvoLocalManager& m) {
                    m.QuickSearched = true;
                    if (m.OnQuickScanDone) m.OnQuickScanDone(&m);
                });
                lastPass(&TKvoLocalManager::FullPass);
            }
        } else if (Run.ScanMode == 1) {
            lastPass(&TKvoLocalManager::DocumentsPass);
        }
        // What the scan handed over is all in before it is done: work it
        // started (a playlist it met, read in turns) holds the scan paused
        // until it ends.
        Run.Frame->WaitWhilePaused();
    } catch (const std::exception& e) {
        qWarning("Scan: %s", e.what());
    } catch (...) {
        qWarning("Scan: error");
    }
    // Not stopped: the scan ends here, with its resume point.
    try {
        OnMain(Run,
               [&Run](TKvoLocalManager& m) { m.ScanWalkEnded(Run.LastPath, Run.SkipLast, Run.MyComputerScanned); });
    } catch (...) {
    }
}

void TKvoLocalManager::ScanWalkEnded(const QString& LastPath, bool SkipLast, bool LastPassWalked) {
    FLastPath = LastPath;
    FSkipLast = SkipLast;
    FEndMarksScanned = LastPassWalked;
    // Everything the walk found was handed over, but files found while the
    // library's save was taken may still wait to be added: whatever the
    // person sees as done (the notice, the counts, the scan menu, the
    // computer counted as scanned) comes once they are in. A quit before
    // that leaves the scan to be done again at the next start, which finds
    // the files left out.
    if (HandOversHeld && HandOversHeld()) {
        FEndWaitsForHeld = true;
        return;
    }
    EndScan();
}

void TKvoLocalManager::HandOversHoldingBegins() {
    // Everything found before is in the library, and the state of now is
    // not past anything found from now on: the walk that finds them began
    // from it or from a point after it.
    FHeldFrom = TKvoScanState{FLastPath, FSkipLast, QuickSearched, MyComputerScanned};
}

void TKvoLocalManager::HeldHandOversIn() {
    if (std::exchange(FEndWaitsForHeld, false)) EndScan();
}

TKvoScanState TKvoLocalManager::StoredScanState() const {
    TKvoScanState now{FLastPath, FSkipLast, QuickSearched, MyComputerScanned};
    if (!HandOversHeld || !HandOversHeld()) return now;
    // A flag cleared since (a rescan) stays clear.
    return TKvoScanState{FHeldFrom.LastPath, FHeldFrom.SkipLast, FHeldFrom.QuickSearched && now.QuickSearched,
                         FHeldFrom.MyComputerScanned && now.MyComputerScanned};
}

void TKvoLocalManager::EndScan() {
    Scanning = false;
    if (std::exchange(FEndMarksScanned, false)) MyComputerScanned = true;
    if (OnScanDone) OnScanDone(this);
}

void TKvoLocalManager::SetNotifyMode(bool Value) {
    NotifyMode = Value;
    if (Value) {
        Frame->SetNotifyMode(1);
        Frame->OnFilesChanged = [this](TUltraComponent*) {
            if (NotifyMan) NotifyMan->NotifyFileChanges();
        };
    } else {
        Frame->SetNotifyMode(0);
    }
}

void TKvoLocalManager::WriteScanModeSection() {
    IniFile ini(AppPath() + AppIniFileName());
    ini.WriteInteger(QLatin1String(kScanSection), QStringLiteral("ScanMode"), ScanMode);
    ini.WriteString(QLatin1String(kScanSection), QStringLiteral("LastPath"), QString());
    ini.WriteBool(QLatin1String(kScanSection), QStringLiteral("SkipLast"), false);
    ini.UpdateFile();
    SetLastPath(QString());
    SetSkipLast(false);
}

void TKvoLocalManager::FireScanDone() {
    if (OnScanDone) OnScanDone(this);
}

// ---- local manager: edits ---------------------------------------------------

void TKvoLocalManager::SplitFolder(const QString& FileName, QString& Folder, QString& Title, QString& Name) {
    const qsizetype cut = FileName.lastIndexOf(QLatin1Char('/'));
    Folder = FileName.left(cut + 1);
    Name = FileName.mid(cut + 1);
    const QString trimmed = Folder.endsWith(QLatin1Char('/')) ? Folder.left(Folder.size() - 1) : Folder;
    const qsizetype c2 = trimmed.lastIndexOf(QLatin1Char('/'));
    Title = trimmed.mid(c2 + 1);
    if (Title.isEmpty()) Title = Folder;  // a root: the path itself
}

TKvoFileItem* TKvoLocalManager::AddFile(const QString& FileName, const TKvoFileFacts* Known) {
    DirIndex = -1;
    if (TextCodec::ToAnsi(FileName).size() > kMaxPathBytes) return nullptr;
    if (!Known && !FileReadable(FileName)) return nullptr;
    QString folder, title, name;
    SplitFolder(FileName, folder, title, name);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return nullptr;
    TKvoFormat fmt;
    fmt.SetExtension(name.mid(dot));
    if (!fmt.Found) return nullptr;
    TKvoAllDirectoryLinks* dirs = MediaManager->Directories();
    int index = dirs->IndexOfDirectory(title, folder);
    if (index < 0) index = AddDirectory(folder, title);
    DirIndex = index;
    TKvoDirectoryItem* dir = dirs->GetDirectory(index);
    if (!dir) return nullptr;
    const int existing = dir->IndexOfFileName(name);
    if (existing >= 0) return dir->GetFile(existing);
    TKvoFileItem prepared;
    prepared.DirId = dir->DirId;
    prepared.SetFileName(folder + name);
    const int64_t size = Known ? Known->Size : GetFileSizeByName(FileName);
    prepared.FileSize = static_cast<int32_t>(static_cast<uint32_t>(size));
    return AddFileItem(dir, &prepared, Known);
}

TKvoFileItem* TKvoLocalManager::AddFileItem(TKvoDirectoryItem* Folder, TKvoFileItem* Prepared,
                                            const TKvoFileFacts* Known) {
    if (!Folder || !Prepared || Prepared->FileName().isEmpty()) return nullptr;
    if (!Known && !FileReadable(Prepared->FileName())) return nullptr;
    TKvoFormats formats;
    if (!Known) formats.SetFileName(Prepared->FileName());
    TKvoAllFileLinks* files = MediaManager->Files();
    TKvoFileItem* file = files->NewFile();
    const int32_t id = file->FileId;
    Prepared->AssignTo(file);
    file->FileId = id;
    file->SetFileName(Prepared->FileName());
    file->DirId = Folder->DirId;
    if (Known) file->SongType = Known->SongType;
    else if (formats.Item) file->SongType = formats.Item->SongType;
    // An equal file already present is kept.
    const int index = files->AddFile(file, Known ? Known->Size : -1);
    TKvoFileItem* added = files->GetFile(index);
    if (!added) return nullptr;
    if (!Folder->FindFileRef(added->FileId)) {
        TKvoRefFileItem* ref = Folder->NewFileRef(Folder);
        ref->SetFileId(added->FileId);
        Folder->AddFileRef(ref);
    }
    return added;
}

int TKvoLocalManager::AddDirectory(const QString& Path, const QString& Title) {
    TKvoDirectoryItem* d = MediaManager->NewDirectory();
    d->SetDirTitle(Title);
    d->SetDirectory(Path);
    return MediaManager->Directories()->AddDirectory(d);
}

int TKvoLocalManager::AddArtist(TKvoSongData* Data, TKvoArtistItemType ArtistType, int32_t Id) {
    TKvoArtistItem* a = MediaManager->NewArtist(Id > 0 ? Id : 0);
    a->SetArtistName(Data->ArtistName);
    a->ArtistType = ArtistType;
    return MediaManager->Artists()->AddArtist(a);
}

static QDate ReleaseDateOf(const QString& Text) {
    return Text.trimmed().isEmpty() ? QDate(1900, 1, 1) : TUltraText::TextToDate(Text);
}

TKvoAlbumItem* TKvoLocalManager::AddAlbum(TKvoSongData* Data, int32_t Id) {
    const QDate date = ReleaseDateOf(Data->ReleaseDate);
    TKvoArtistItem* artist = MediaManager->Artists()->FindArtistById(Data->ArtistId);
    if (!artist) return nullptr;
    TKvoAllAlbumLinks* albums = MediaManager->Albums();
    TKvoAlbumItem* album = albums->NewAlbum(Id > 0 ? Id : 0);
    album->SetAlbumName(Data->AlbumName);
    album->Genres = Data->Genres;
    album->ReleaseDate = date;
    album->SetArtistId(artist->ArtistId);
    TKvoAlbumItem* added = albums->GetAlbum(albums->AddAlbum(album));
    // An equal album (same name, same artist) already in the list is the
    // one the song goes into: the list kept that one, and ours is still
    // ours to free, as AddSong frees an equal song.
    if (added != album) delete album;
    if (!added) return nullptr;
    if (!artist->FindAlbumById(added->AlbumId)) artist->AddAlbumRef(MediaManager->NewAlbumRef(artist, added->AlbumId));
    TKvoAllCombineAlbumLinks* combined = MediaManager->CombineAlbums();
    if (combined->IndexOfAlbumName(added->AlbumName()) < 0) {
        TKvoCombineAlbumItem* c = MediaManager->NewCombineAlbum();
        c->SetAlbumName(added->AlbumName());
        c->ReleaseDate = date;
        combined->AddCombineAlbum(c);
    }
    return added;
}

namespace {
TKvoGenreItems* SongToGenre(TKvoMediaManager* Media, const QString& GenreName, TKvoSongItem* Song, bool NewSong);
}  // namespace

TKvoSongItem* TKvoLocalManager::AddSong(TKvoFileItem* File, TKvoArtistItem* Artist, int32_t Id, TKvoSongData* Data,
                                        TKvoAlbumItem* Album) {
    if (!Artist || !Album || !Data) return nullptr;
    if (File && File->SongLength == 0) File->SongLength = static_cast<int32_t>(Data->SongLength);
    TKvoAllSongLinks* songs = MediaManager->Songs();
    TKvoSongItem* song = Id >= 1 ? songs->FindSongById(Id) : nullptr;
    bool made = false;
    if (!song) {
        TKvoSongItem* s = songs->NewSong(Id > 0 ? Id : 0);
        s->SetTitle(Data->SongName);
        s->SetFileId(File ? File->FileId : 0);
        s->SetArtistId(Artist->ArtistId);
        s->SetAlbumId(Album->AlbumId);
        s->SongType = Data->SongType;
        s->SongLength = static_cast<int32_t>(Data->SongLength);
        s->Genres = Data->Genres;
        // An equal song already present (same title, artist and album) is
        // the one the file gets.
        song = songs->GetSong(songs->AddSong(s));
        made = song == s;
        // The list kept the equal song it had, not ours: ours is still
        // the caller's to free.
        if (song != s) delete s;
        if (!song) return nullptr;
    }
    if (Album->IndexOfSongId(song->SongId) < 0) {
        TKvoRefSongItem* ref = Album->NewSongRef(Album);
        ref->SetSongId(song->SongId);
        Album->AddSongRef(ref);
    }
    const int other = Artist->IndexOfAlbumName(Album->AlbumName());
    if (other >= 0) {
        TKvoAlbumItem* same = Artist->GetAlbum(other);
        if (same && same != Album && same->IndexOfSongId(song->SongId) < 0) {
            TKvoRefSongItem* ref = same->NewSongRef(same);
            ref->SetSongId(song->SongId);
            same->AddSongRef(ref);
        }
    }
    SongToGenre(MediaManager.get(), Data->Genres, song, made);
    TKvoAllCombineAlbumLinks* combined = MediaManager->CombineAlbums();
    const int ci = combined->IndexOfAlbumName(Album->AlbumName());
    if (ci >= 0) {
        TKvoCombineAlbumItem* c = combined->GetCombineAlbum(ci);
        // A song made just now is in no combined album yet: no search.
        bool present = false;
        for (int i = 0; !made && i < c->GetCount() && !present; ++i)
            present = static_cast<TKvoRefSongItem*>(c->GetItem(i))->SongId() == song->SongId;
        if (!present) {
            TKvoRefSongItem* ref = c->NewSongRef(c);
            ref->SetSongId(song->SongId);
            c->AddSongRef(ref);
        }
    }
    return song;
}

namespace {

// NewSong: the song was made just now, so no genre holds it yet and the
// genre need not be searched (a genre can hold the whole library).
TKvoGenreItems* SongToGenre(TKvoMediaManager* Media, const QString& GenreName, TKvoSongItem* Song, bool NewSong) {
    QString name = GenreName.trimmed();
    if (name.isEmpty()) {
        name = LocalGlobalText(QStringLiteral("UntitledGenreTitle"));
        if (Song) Song->Genres = name;
    }
    TKvoAllGenresLinks* genres = Media->Genres();
    TKvoGenreItems* g = genres->FindGenreByName(name);
    if (!g) {
        TKvoGenreItems* n = genres->NewGenre();
        n->SetTitle(name);
        g = genres->GetGenre(genres->AddGenre(n));
    }
    if (g && Song && (NewSong || g->IndexOfSongId(Song->SongId) < 0)) {
        TKvoRefSongItem* ref = g->NewSongRef(g);
        ref->SetSongId(Song->SongId);
        g->AddSongRef(ref);
    }
    return g;
}

}  // namespace

TKvoGenreItems* TKvoLocalManager::AddSongToGenre(const QString& GenreName, TKvoSongItem* Song) {
    return SongToGenre(MediaManager.get(), GenreName, Song, false);
}

QString TKvoLocalManager::GetArtistName(int32_t ArtistId) {
    TKvoArtistItem* a = MediaManager->Artists()->FindArtistById(ArtistId);
    return a ? a->ArtistName() : QString();
}

int32_t TKvoLocalManager::GetAlbumIdByName(int32_t ArtistId, const QString& AlbumName) {
    TKvoArtistItem* a = MediaManager->Artists()->FindArtistById(ArtistId);
    if (!a) return 0;
    const int i = a->IndexOfAlbumName(AlbumName);
    if (i < 0) return 0;
    TKvoAlbumItem* album = static_cast<TKvoRefAlbumItem*>(a->GetItem(i))->FindAlbumItem();
    return album ? album->AlbumId : 0;
}

int32_t TKvoLocalManager::FindSongIdByTitle(const QString& Title, int32_t ArtistId, int32_t AlbumId) {
    TKvoArtistItem* a = MediaManager->Artists()->FindArtistById(ArtistId);
    if (!a) return 0;
    TKvoAlbumItem* album = a->FindAlbumById(AlbumId);
    if (!album) return 0;
    const int i = album->IndexOfSongTitle(Title);
    if (i < 0) return 0;
    TKvoSongItem* s = album->GetSong(i);
    return s ? s->SongId : 0;
}

void TKvoLocalManager::RenameArtistById(int32_t ArtistId, const QString& Text) {
    if (TKvoArtistItem* a = MediaManager->Artists()->FindArtistById(ArtistId)) a->Rename(Text);
}

void TKvoLocalManager::RenameAlbumById(int32_t AlbumId, const QString& Text) {
    if (TKvoAlbumItem* a = MediaManager->Albums()->FindAlbumById(AlbumId)) a->Rename(Text);
}

void TKvoLocalManager::RenameSongById(int32_t SongId, const QString& Text) {
    TKvoSongItem* s = MediaManager->Songs()->FindSongById(SongId);
    if (!s || s->Title() == Text) return;
    s->SetTitle(Text);
    // The songs list and the song's album are sorted by title: sort them
    // again so their look-ups keep finding every song.
    MediaManager->Songs()->Sort();
    if (TKvoAlbumItem* album = s->GetAlbumItem()) album->Sort();
}

bool TKvoLocalManager::RemoveFromDisk(const QString& FileName) {
    const QByteArray raw = QFile::encodeName(FileName);
    struct stat st {};
    // Only the item's own regular file: never a link, a folder or a device.
    if (::lstat(raw.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (DeleteMode == 0) return DesktopShell::MoveToTrash(FileName);
    return ::unlink(raw.constData()) == 0;
}

void TKvoLocalManager::DeleteFile(int32_t FileId) {
    TKvoAllFileLinks* files = MediaManager->Files();
    TKvoFileItem* file = files->FindFileById(FileId);
    if (!file) return;
    TKvoDirectoryItem* dir = MediaManager->Directories()->FindDirectoryById(file->DirId);
    if (!dir) return;
    if (OnBeforeDeleteFile) OnBeforeDeleteFile(this, FileId);
    // The handler may have changed the library: look both up again.
    file = files->FindFileById(FileId);
    dir = MediaManager->Directories()->FindDirectoryById(file ? file->DirId : 0);
    if (!file || !dir) return;
    if (DeleteFromDisk && FileReadable(file->FileName()) && !RemoveFromDisk(file->FileName())) return;
    if (TKvoRefFileItem* ref = dir->FindFileRef(FileId)) dir->Delete(dir->IndexOf(ref));
    files->Delete(files->IndexOf(file));
}

void TKvoLocalManager::DeleteSong(int32_t SongId) {
    if (OnBeforeDeleteSong) OnBeforeDeleteSong(this, SongId);
    TKvoAllSongLinks* songs = MediaManager->Songs();
    TKvoSongItem* song = songs->FindSongById(SongId);
    if (!song) return;
    TKvoArtistItem* artist = MediaManager->Artists()->FindArtistById(song->ArtistId());
    if (!artist) return;
    TKvoAlbumItem* album = artist->FindAlbumById(song->AlbumId());
    if (!album) return;
    const int i = album->IndexOfSongId(SongId);
    if (i >= 0) album->Delete(i);
    songs->Delete(songs->IndexOf(song));
}

void TKvoLocalManager::DeleteAlbum(int32_t AlbumId) {
    TKvoAllAlbumLinks* albums = MediaManager->Albums();
    if (!albums->FindAlbumById(AlbumId)) return;
    if (OnBeforeDeleteAlbum) OnBeforeDeleteAlbum(this, AlbumId);
    TKvoAlbumItem* album = albums->FindAlbumById(AlbumId);
    if (!album) return;
    TKvoArtistItem* artist = MediaManager->Artists()->FindArtistById(album->ArtistId());
    if (!artist || !artist->FindAlbumById(AlbumId)) return;
    albums->Delete(albums->IndexOf(album));
    MediaManager->DeleteAlbumCover(AlbumId);
    for (int i = artist->GetCount() - 1; i >= 0; --i)
        if (static_cast<TKvoRefAlbumItem*>(artist->GetItem(i))->AlbumId() == AlbumId) artist->Delete(i);
}

void TKvoLocalManager::DeleteArtist(int32_t ArtistId) {
    if (OnBeforeDeleteArtist) OnBeforeDeleteArtist(this, ArtistId);
    TKvoAllArtistLinks* artists = MediaManager->Artists();
    if (TKvoArtistItem* a = artists->FindArtistById(ArtistId)) artists->Delete(artists->IndexOf(a));
}

void TKvoLocalManager::DeleteDirectory(int32_t DirId) {
    TKvoAllDirectoryLinks* dirs = MediaManager->Directories();
    if (!dirs->FindDirectoryById(DirId)) return;
    if (OnBeforeDeleteDirectory) OnBeforeDeleteDirectory(this, DirId);
    if (TKvoDirectoryItem* d = dirs->FindDirectoryById(DirId)) dirs->Delete(dirs->IndexOf(d));
}

void TKvoLocalManager::DeleteCombineAlbumById(int32_t AlbumId) {
    TKvoAllCombineAlbumLinks* c = MediaManager->CombineAlbums();
    const int i = c->IndexOfAlbumId(AlbumId);
    if (i >= 0) c->Delete(i);
}

void TKvoLocalManager::ClearLibrary(const std::function<void(std::function<void()>)>& Removal) {
    MediaManager->ClearAll();
    // Every data file of the library goes, as one unit, so that a crash
    // before the next save cannot leave one collection's items without the
    // others'.
    auto remove = [m = MediaManager.get(), ticket = TKvoLibraryCommit::NewTicket()] { m->RemoveDataFiles(ticket); };
    if (Removal) Removal(std::move(remove));
    else remove();
    const QString covers = AppPath() + QStringLiteral("AlbumCovers");
    if (QFileInfo(covers).isDir() && !QFileInfo(covers).isSymLink()) FolderOps::RemoveTree(covers, false, nullptr);
    MyComputerScanned = true;
    QuickSearched = true;
}

// ---- library root -----------------------------------------------------------

TKvoMediaCenter::TKvoMediaCenter(TUltraComponent* Owner)
    : TUltraComponent(Owner),
      FNotifyMan(std::make_unique<TKvoNotifyMan>(this)),
      FLocalMan(std::make_unique<TKvoLocalManager>(this)) {
    FWorkPath = FLocalMan->WorkPath;
    FLocalMan->NotifyMan = FNotifyMan.get();
}

TKvoMediaCenter::~TKvoMediaCenter() {
    FLocalMan.reset();
    FNotifyMan.reset();
}

void TKvoMediaCenter::SetMainWnd(QObject* Value) {
    FMainWnd = Value;
    FLocalMan->MainWnd = Value;
}

void TKvoMediaCenter::SetWorkPath(const QString& Value) {
    FWorkPath = Value;
    FLocalMan->WorkPath = Value;
}
