#include "library/ultrascanframe.h"

#include "foundation/messagewindow.h"
#include "foundation/ultrathread.h"
#include "formats/formatexts.h"
#include "platform/folderops.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QtDebug>
#include <algorithm>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// The extension with its dot as the name has it (empty when none).
QStringView ExtensionOf(QStringView Name) {
    const qsizetype slash = Name.lastIndexOf(u'/');
    const qsizetype dot = Name.lastIndexOf(u'.');
    if (dot < 0 || dot < slash) return {};
    return Name.mid(dot);
}

// A short plain-ASCII extension in capitals, written to Out (room for
// kShortExt characters) without a new string. False for anything else,
// which goes through toUpper: its Unicode rules turn some other letters
// into ASCII ones, and those must keep matching as before.
constexpr qsizetype kShortExt = 16;
bool AsciiUpper(QStringView Ext, char16_t* Out) {
    if (Ext.size() > kShortExt) return false;
    for (qsizetype i = 0; i < Ext.size(); ++i) {
        char16_t c = Ext[i].unicode();
        if (c >= 0x80) return false;
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        Out[i] = c;
    }
    return true;
}

// Hand-overs the walker may keep waiting before it waits itself, how many
// it gathers (or for how long) before it posts them, and how many the main
// thread hands over in one turn of its event loop.
constexpr size_t kQueueLimit = 512;
constexpr size_t kPostCount = 64;
constexpr int64_t kPostMs = 4;
constexpr int kTurnLimit = 256;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray FoldAscii(const QByteArray& Name) {
    QByteArray r = Name;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// A set read bit of the owner lets the owner read (it comes first in the
// access check, access lists included): the user's own files need no
// second call. Anyone else's, and an owner's without the bit (whom a
// privilege may still let in), are asked about.
bool OwnReadable(const struct stat& St) {
    static const uid_t me = ::geteuid();
    return St.st_uid == me && (St.st_mode & S_IRUSR);
}

}  // namespace

// ---- filter items -----------------------------------------------------------

TUltraScanFilterItem::TUltraScanFilterItem(TUltraComponent* Owner) : TUltraComponent(Owner) {}

void TUltraScanFilterItem::SetParam(const QString& Value) {
    FilterResult.clear();
    Matched = false;
    NeedSkip = false;
    FParam = Value;
    if (OnUpdateParam) OnUpdateParam(this);
    if (Test()) Matched = true;
}

bool TUltraScanFilterItem::Test() { return false; }

TUltraScanFileSizeFilter::TUltraScanFileSizeFilter(TUltraComponent* Owner) : TUltraScanFilterItem(Owner) {
    FilterTypes = 1u << usftFile;
}

bool TUltraScanFileSizeFilter::Test() {
    const QStringView ext = ExtensionOf(FParam);
    if (!ext.isEmpty()) {
        char16_t upper[kShortExt];
        const bool exempt = AsciiUpper(ext, upper) ? FExemptExts.contains(QStringView(upper, ext.size()))
                                                   : FExemptExts.contains(ext.toString().toUpper());
        if (exempt) return false;
    }
    // The size of a regular file only: stat never opens a FIFO or device.
    int64_t size = 0;
    struct stat st {};
    if (FolderFd >= 0 && EntryName) {
        if (::fstatat(FolderFd, EntryName, &st, 0) == 0 && S_ISREG(st.st_mode) &&
            (OwnReadable(st) || ::faccessat(FolderFd, EntryName, R_OK, 0) == 0))
            size = static_cast<int64_t>(st.st_size);
    } else {
        const QByteArray path = QFile::encodeName(FParam);
        if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.constData(), R_OK) == 0)
            size = static_cast<int64_t>(st.st_size);
    }
    if (size < MinSize) {
        FilterResult = FParam;
        NeedSkip = true;
        return true;
    }
    return false;
}

TUltraScanFilters::TUltraScanFilters(TUltraComponent* Owner) : TUltraComponent(Owner) {
    SetIncludeFilterTypes(FInclude);
}

TUltraScanFilters::~TUltraScanFilters() = default;

void TUltraScanFilters::AddFilter(std::unique_ptr<TUltraScanFilterItem> Item) {
    if (Item) FItems.push_back(std::move(Item));
}

void TUltraScanFilters::SetIncludeFilterTypes(TUltraScanIncludeFilterTypes Value) {
    FInclude = Value;
    const bool want = (Value & (1u << iftLimitFileSize)) != 0;
    if (want && !FSizeFilter) {
        auto f = std::make_unique<TUltraScanFileSizeFilter>(this);
        FSizeFilter = f.get();
        FItems.push_back(std::move(f));
    }
    if (FSizeFilter) FSizeFilter->Enabled = want;
}

bool TUltraScanFilters::IsExempt(const QString& FileName) {
    const QStringView view = ExtensionOf(FileName);
    if (view.isEmpty()) return false;
    char16_t upper[kShortExt];
    if (AsciiUpper(view, upper)) {
        // The common case, asked for every file a scan finds: no strings made.
        const QStringView ext(upper, view.size());
        for (const char* picture : {".JPG", ".JPEG", ".GIF", ".BMP", ".PNG"})
            if (ext == QLatin1String(picture)) return true;
        for (const TKvoSongType playlist : {mafM3U, mafPLS, mafWPL})
            if (ext == QLatin1String(KvoFormatItems[playlist].Extension)) return true;
        return false;
    }
    const QString ext = view.toString().toUpper();
    static const QStringList pictures{QStringLiteral(".JPG"), QStringLiteral(".JPEG"), QStringLiteral(".GIF"),
                                      QStringLiteral(".BMP"), QStringLiteral(".PNG")};
    if (pictures.contains(ext)) return true;
    TKvoFormat f;
    f.SetExtension(ext);
    return f.Found && f.IsPlaylist();
}

void TUltraScanFilters::SetParam(const QString& Value) { RunChain(Value, -1, nullptr); }

void TUltraScanFilters::SetParamAt(const QString& Value, int FolderFd, const char* Name) {
    RunChain(Value, FolderFd, Name);
}

void TUltraScanFilters::RunChain(const QString& Value, int FolderFd, const char* Name) {
    FilterResult.clear();
    Matched = false;
    NeedSkip = false;
    FParam = Value;
    if (IsExempt(Value)) return;
    for (auto& item : FItems) {
        if (!item->Enabled || !(item->FilterTypes & (1u << FilterType))) continue;
        item->FolderFd = FolderFd;
        item->EntryName = Name;
        item->SetParam(Value);
        item->FolderFd = -1;
        item->EntryName = nullptr;
        if (!item->Matched) continue;
        if (!Matched) {
            Matched = item->Matched;
            NeedSkip = item->NeedSkip;
            if (NeedSkip) {
                FilterResult = item->FilterResult;
                break;
            }
        }
        FilterResult = item->FilterResult;
    }
}

// ---- the frame --------------------------------------------------------------

struct TUltraScanFrame::THandOvers {
    struct Item {
        THandOverKind Kind = hoFile;
        QString Path;
        QString Folder;  // where the walk stood: the file's folder, or the folder itself
        // A folder entered on the way to the resume point: taking it is no
        // step past that point.
        bool OnTheWay = false;
    };
    std::mutex Mutex;
    std::deque<Item> Items;
    // Items.size(), for the walker's waits (which hold the gate's lock).
    std::atomic<size_t> Count{0};
    // The folder of the last hand-over the main thread took (folders on
    // the way to the resume point aside).
    QString LastTaken;
    // A drain is on its way to the main thread or running: it takes what is
    // queued meanwhile, so nothing more is posted until it is through.
    bool Posted = false;
    // Cleared when the frame goes; drains still on their way then do nothing.
    TUltraScanFrame* Frame = nullptr;

    static void PostDrain(const std::shared_ptr<THandOvers>& Self, bool Again) {
        if (!Again) {
            std::lock_guard lock(Self->Mutex);
            if (Self->Posted) return;
            Self->Posted = true;
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            std::lock_guard lock(Self->Mutex);
            Self->Posted = false;
            return;
        }
        std::weak_ptr<THandOvers> weak = Self;
        QMetaObject::invokeMethod(
            app,
            [weak] {
                const std::shared_ptr<THandOvers> h = weak.lock();
                if (!h || !h->Frame) return;
                // The next turn is posted behind whatever the receivers
                // queued in this one (a stop comes before the next folder).
                if (h->Frame->DrainHandOvers()) PostDrain(h, true);
            },
            Qt::QueuedConnection);
    }
};

TUltraScanFrame::TUltraScanFrame(TUltraComponent* Owner)
    : TUltraComponent(Owner), Filters(std::make_unique<TUltraScanFilters>(this)),
      FHandOvers(std::make_shared<THandOvers>()) {
    NotifyPathMessage = RegisterWindowMessage(QStringLiteral("UltraScanFrameNotifyPath"));
    NotifyFindFileMessage = RegisterWindowMessage(QStringLiteral("UltraScanFrameNotifyFindFile"));
    FHandOvers->Frame = this;
}

TUltraScanFrame::~TUltraScanFrame() {
    std::lock_guard lock(FHandOvers->Mutex);
    FHandOvers->Frame = nullptr;
    FHandOvers->Items.clear();
    FHandOvers->Count.store(0);
}

void TUltraScanFrame::SetNotifyMode(uint8_t Value) {
    FNotifyMode = Value;
    if (Value <= 1) ChangedFiles.clear();
}

void TUltraScanFrame::SetRunning(bool Value) {
    {
        std::lock_guard lock(FGateMutex);
        FRunning.store(Value);
    }
    FGate.notify_all();
}

void TUltraScanFrame::Stop() { SetRunning(false); }

void TUltraScanFrame::Pause() {
    std::lock_guard lock(FGateMutex);
    FPaused.store(true);
}

void TUltraScanFrame::Resume() {
    {
        std::lock_guard lock(FGateMutex);
        FPaused.store(false);
    }
    FGate.notify_all();
    // What the pause held back goes on without waiting for the walker.
    if (IsRunning() && FHandOvers->Count.load() > 0) THandOvers::PostDrain(FHandOvers, false);
}

bool TUltraScanFrame::Paused() const { return FPaused.load(); }

bool TUltraScanFrame::CheckEntry() {
    if (FWalkThread && FWalkThread->Terminated()) SetRunning(false);
    if (FPaused.load()) {
        std::unique_lock lock(FGateMutex);
        FGate.wait(lock, [this] { return !FPaused.load() || !FRunning.load(); });
    }
    if (!FRunning.load()) {
        Stopped = true;
        return false;
    }
    PostHandOvers(false);
    return true;
}

void TUltraScanFrame::PauseBetween() {
    if (ScanAccelerated) {
        ++FSkippedPauses;
        return;
    }
    // What was found goes over while the walk rests.
    PostHandOvers(true);
    if (Sleeper) {
        Sleeper(200);
        return;
    }
    // Stop and Pause end the wait at once.
    std::unique_lock lock(FGateMutex);
    FGate.wait_for(lock, std::chrono::milliseconds(200), [this] { return FPaused.load() || !FRunning.load(); });
}

void TUltraScanFrame::HandOver(THandOverKind Kind, const QString& Path, const QString& Folder, bool OnTheWay) {
    size_t queued = 0;
    {
        std::lock_guard lock(FHandOvers->Mutex);
        FHandOvers->Items.push_back({Kind, Path, Folder, OnTheWay});
        queued = FHandOvers->Items.size();
        FHandOvers->Count.store(queued);
    }
    if (FInline) {
        while (DrainHandOvers()) {
        }
        return;
    }
    if (FUnposted++ == 0) FFirstUnposted = NowMs();
    // Memory stays small: at the limit the walker waits for the main thread.
    if (queued >= kQueueLimit) FlushHandOvers(kQueueLimit / 2);
    else PostHandOvers(false);
}

void TUltraScanFrame::PostHandOvers(bool Force) {
    if (FInline || FUnposted == 0) return;
    if (!Force && FUnposted < kPostCount && NowMs() - FFirstUnposted < kPostMs) return;
    FUnposted = 0;
    THandOvers::PostDrain(FHandOvers, false);
}

bool TUltraScanFrame::FlushHandOvers(size_t Below) {
    if (FInline) {
        while (FHandOvers->Count.load() >= Below) {
            if (!CheckEntry()) return false;
            while (DrainHandOvers()) {
            }
        }
        return true;
    }
    PostHandOvers(true);
    bool terminated = false;
    {
        std::unique_lock lock(FGateMutex);
        while (FHandOvers->Count.load() >= Below && FRunning.load()) {
            // Terminating the thread does not wake this wait; it is looked
            // at now and then (Stop, and every drain, wake it at once).
            if (FWalkThread && FWalkThread->Terminated()) {
                terminated = true;
                break;
            }
            FGate.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
    if (terminated) SetRunning(false);
    if (!FRunning.load()) {
        Stopped = true;
        return false;
    }
    return true;
}

bool TUltraScanFrame::DrainHandOvers() {
    // Kept alive for the turn: a receiver may start another walk.
    const std::shared_ptr<THandOvers> h = FHandOvers;
    QString folder;
    int taken = 0;
    bool more = false;
    for (;;) {
        THandOvers::Item item;
        {
            std::lock_guard lock(h->Mutex);
            if (h->Items.empty() || !FRunning.load() || FPaused.load()) {
                // Through: the next hand-over posts a new drain (Resume
                // does after a pause).
                h->Posted = false;
                break;
            }
            THandOvers::Item& next = h->Items.front();
            if (taken > 0 && (taken >= kTurnLimit || next.Folder != folder)) {
                more = true;
                break;
            }
            item = std::move(next);
            h->Items.pop_front();
            h->Count.store(h->Items.size());
            if (!item.OnTheWay) h->LastTaken = item.Folder;
        }
        if (taken++ == 0) folder = item.Folder;
        try {
            switch (item.Kind) {
            case hoFile:
                CurrentFolder = item.Folder;
                CurrentFileName = item.Path;
                if (ReceiverWindow)
                    ReceiverWindow->Dispatch(NotifyFindFileMessage, reinterpret_cast<quintptr>(this), 0);
                break;
            case hoFolder:
                CurrentFolder = item.Folder;
                if (OnScanFolder) OnScanFolder(this, item.Folder);
                break;
            case hoScanFile:
                if (OnScanFile) OnScanFile(this, item.Path);
                break;
            case hoFolderDone:
                if (!ChangedFiles.isEmpty()) {
                    CurrentFolder = item.Folder;
                    if (OnFilesChanged) OnFilesChanged(this);
                    ChangedFiles.clear();
                }
                break;
            }
        } catch (const std::exception& ex) {
            qWarning("Scan: %s: %s", qPrintable(item.Path.isEmpty() ? item.Folder : item.Path), ex.what());
        } catch (...) {
            qWarning("Scan: %s: error", qPrintable(item.Path.isEmpty() ? item.Folder : item.Path));
        }
    }
    // A walker waiting for room (or for the end) looks again. Taking the
    // gate's lock first means it cannot be between its look and its wait.
    { std::lock_guard gate(FGateMutex); }
    FGate.notify_all();
    return more;
}

void TUltraScanFrame::SettleStop() {
    std::lock_guard lock(FHandOvers->Mutex);
    // Still on the way to the old resume point: it holds (nothing was
    // handed over yet but the folders on the way).
    if (!SkipLast) {
        const QString& taken = FHandOvers->LastTaken;
        if (!FHandOvers->Items.empty()) {
            // The first hand-over not taken: its folder is walked again, so
            // nothing queued is lost. Still on the way there: nothing past
            // the old resume point was taken, and it holds.
            const THandOvers::Item& first = FHandOvers->Items.front();
            LastPath = first.OnTheWay ? FResumeFrom : first.Folder;
        } else if (!taken.isEmpty() &&
                   (!ResumeRecorded || (taken.size() > LastPath.size() && taken.startsWith(LastPath)))) {
            // Everything was taken, but the walker had already left the
            // folder of the last one (back up in a parent, or at the end):
            // going on from the parent would walk that folder's tree again.
            LastPath = taken;
        }
        // Otherwise the folder the walker stood in (recorded on its way
        // out) is where to go on: whatever it handed over there was taken.
    }
    FHandOvers->Items.clear();
    FHandOvers->Count.store(0);
}

bool TUltraScanFrame::SubFolderLess(const QByteArray& A, const QByteArray& B) {
    const QByteArray fa = FoldAscii(A), fb = FoldAscii(B);
    if (fa != fb) return fa < fb;
    return A < B;
}

bool TUltraScanFrame::DriveWalked(const DriveTable::Table& Table, const DriveTable::Drive& Drive) const {
    switch (Drive.Type) {
    case DriveTable::dtFixed:
        return true;
    case DriveTable::dtRemote:
        return RemoteDiskScanned;
    case DriveTable::dtRemovable:
        return RemovableScanned && static_cast<int64_t>(Table.DriveSize(Drive)) >= RemovableMinSize;
    default:
        return false;
    }
}

void TUltraScanFrame::Start() {
    SetRunning(true);
    Walk();
}

void TUltraScanFrame::Walk() {
    Stopped = false;
    ResumeRecorded = false;
    FVisited.clear();
    FExcludeRootsFolded.clear();
    for (const QString& r : ExcludeRoots) FExcludeRootsFolded.insert(r.toCaseFolded());
    FMaskText = QLatin1Char(';') + Masks;
    FWalkThread = TUltraThread::Current();
    FInline = IsMainThread();
    FUnposted = 0;
    {
        std::lock_guard lock(FHandOvers->Mutex);
        FHandOvers->Items.clear();
        FHandOvers->Count.store(0);
        FHandOvers->LastTaken.clear();
    }
    auto withSlash = [](QString p) {
        if (!p.isEmpty() && !p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
        return p;
    };
    LastPath = withSlash(LastPath);
    if (SkipLast && (LastPath.isEmpty() || !QFileInfo(LastPath).isDir())) SkipLast = false;
    FResumeFrom = SkipLast ? LastPath : QString();
    if (Mode & smFolderList) {
        FDriveWalk = false;
        for (const QString& f : FolderList) {
            if (!IsRunning()) {
                Stopped = true;
                break;
            }
            const QString folder = withSlash(f);
            if (folder.isEmpty()) continue;
            // Resuming: the list folders before the one holding LastPath
            // were walked already.
            if (SkipLast && !LastPath.startsWith(folder)) continue;
            WalkFolder(folder);
        }
    } else {
        WalkDrives();
    }
    // The last hand-overs are taken before the walk counts as done.
    if (!Stopped) FlushHandOvers();
    if (!IsRunning()) Stopped = true;
    if (Stopped) SettleStop();
    FWalkThread = nullptr;
    if (Stopped && !LastPath.isEmpty() && QFileInfo(LastPath).isDir()) SkipLast = true;
}

void TUltraScanFrame::WalkDrives() {
    FDriveWalk = true;
    FTable = DriveTable::Read();
    QChar first = QLatin1Char('C');
    if (SkipLast) {
        const QChar l = FTable.LetterOfPath(LastPath);
        if (!l.isNull()) first = l;
        else SkipLast = false;
    }
    for (const DriveTable::Drive& d : FTable.Drives) {
        if (d.Letter < first) continue;
        if (DriveWalked(FTable, d)) {
            FDriveRoot = d.Root;
            if (SkipLast && !LastPath.startsWith(d.Root)) SkipLast = false;
            WalkFolder(d.Root);
        }
        if (!IsRunning()) {
            Stopped = true;
            break;
        }
    }
    FDriveWalk = false;
}

bool TUltraScanFrame::Excluded(const QString& SubFolder) const {
    for (const QString& p : ExcludePaths)
        if (!p.isEmpty() && SubFolder.startsWith(p.endsWith(QLatin1Char('/')) ? p : p + QLatin1Char('/')))
            return true;
    if (!FExcludeRootsFolded.isEmpty()) {
        if (!DocumentsFolder.isEmpty()) {
            const QString docs = DocumentsFolder.endsWith(QLatin1Char('/')) ? DocumentsFolder
                                                                            : DocumentsFolder + QLatin1Char('/');
            if (SubFolder.startsWith(docs)) return true;
        }
        if (FDriveWalk && SubFolder.startsWith(FDriveRoot)) {
            const QString rest = SubFolder.mid(FDriveRoot.size());
            const QString first = rest.section(QLatin1Char('/'), 0, 0);
            if (FExcludeRootsFolded.contains(first.toCaseFolded())) return true;
        }
    }
    return false;
}

bool TUltraScanFrame::MaskMatches(const QString& Name) const {
    const QStringView ext = ExtensionOf(Name);
    if (ext.isEmpty()) return false;
    // The mask list holds "*.EXT;" entries; ";*.EXT;" is an exact match.
    char16_t needle[kShortExt + 3];
    if (AsciiUpper(ext, needle + 2)) {
        needle[0] = u';';
        needle[1] = u'*';
        needle[ext.size() + 2] = u';';
        return FMaskText.contains(QStringView(needle, ext.size() + 3));
    }
    return FMaskText.contains(QStringLiteral(";*") + ext.toString().toUpper() + QLatin1Char(';'));
}

void TUltraScanFrame::WalkFolder(const QString& Folder) {
    // Resuming: only the folders on the way to LastPath are entered.
    // A folder that does not lead to LastPath comes after it in the order.
    const bool resuming = SkipLast && Folder != LastPath && LastPath.startsWith(Folder);
    if (SkipLast && !resuming) SkipLast = false;

    // Queued whether or not a handler is set: the main thread looks, and
    // may set or clear it while the walk runs.
    HandOver(hoFolder, QString(), Folder, resuming);
    const QByteArray raw = FolderOps::Encode(Folder);
    std::vector<FolderOps::Entry> entries;
    // Held open while the folder's files are looked at: each is then found
    // by its name alone, not by its whole path again.
    struct FolderHandle {
        int Fd = -1;
        void Close() {
            if (Fd >= 0) ::close(Fd);
            Fd = -1;
        }
        ~FolderHandle() { Close(); }
    } folder;
    if (IsRunning()) {
        folder.Fd = FolderOps::OpenFolder(raw);
        if (folder.Fd >= 0) {
            if (!FDriveWalk) {
                struct stat st {};
                if (::fstat(folder.Fd, &st) == 0 &&
                    !FVisited.insert({quint64(st.st_dev), quint64(st.st_ino)}).second)
                    return;
            }
            if (!FolderOps::ListAt(folder.Fd, &entries, FolderOps::ListDetail::Kinds)) entries.clear();
        }
    }

    std::vector<QByteArray> subFolders;
    QByteArray resumeBranch;
    if (resuming) resumeBranch = FolderOps::Encode(LastPath.mid(Folder.size()).section(QLatin1Char('/'), 0, 0));

    for (const FolderOps::Entry& e : entries) {
        if (!CheckEntry()) break;
        if (!e.decodable) {
            qWarning("Scan: skipped a name that is not valid text in %s", raw.constData());
            continue;
        }
        if (e.isDir) {
            if (e.isSymLink && FDriveWalk) continue;
            const QString sub = Folder + e.name + QLatin1Char('/');
            if (resuming) {
                // Only the branch toward LastPath and what sorts after it.
                if (SubFolderLess(e.rawName, resumeBranch)) continue;
                if (e.rawName == resumeBranch) {
                    subFolders.push_back(e.rawName);
                    continue;
                }
            } else {
                PauseBetween();
            }
            if (FDriveWalk && FTable.IsMountPoint(sub)) continue;
            if (Excluded(sub)) continue;
            subFolders.push_back(e.rawName);
            continue;
        }
        if (resuming) continue;  // files before LastPath were walked
        PauseBetween();
        // Regular files only (a link counts by its target).
        if (!(e.attributes & FolderOps::faArchive)) continue;
        const QString full = Folder + e.name;
        try {
            if (OnScanFile) HandOver(hoScanFile, full, Folder);
            if (!(Mode & smMasks)) continue;
            if (!MaskMatches(e.name)) continue;
            Filters->FilterType = usftFile;
            Filters->SetParamAt(full, folder.Fd, e.rawName.constData());
            if (Filters->Matched && Filters->NeedSkip) continue;
            HandOver(hoFile, full, Folder);
            if (!IsRunning()) break;
            PauseBetween();
        } catch (const std::exception& ex) {
            qWarning("Scan: %s: %s", qPrintable(full), ex.what());
        } catch (...) {
            qWarning("Scan: %s: error", qPrintable(full));
        }
    }
    folder.Close();
    if (!IsRunning()) Stopped = true;

    if (FNotifyMode == 1 && !Stopped) HandOver(hoFolderDone, QString(), Folder);

    if ((Mode & smSubFolders) && !Stopped) {
        if (SortSubFolders) std::sort(subFolders.begin(), subFolders.end(), SubFolderLess);
        for (const QByteArray& name : subFolders) {
            if (!IsRunning()) {
                Stopped = true;
                break;
            }
            bool ok = false;
            const QString sub = Folder + FolderOps::Decode(name, &ok) + QLatin1Char('/');
            WalkFolder(sub);
            if (!IsRunning()) {
                Stopped = true;
                break;
            }
        }
    }
    if (Stopped && !ResumeRecorded) {
        // A walk stopped before it reached LastPath keeps that resume point.
        if (!SkipLast) LastPath = Folder;
        ResumeRecorded = true;
    }
}
