#include "library/kvosongsmanager.h"

#include "library/kvofoundreader.h"

#include "formats/cueformat.h"
#include "formats/formats.h"
#include "formats/playlistformat.h"
#include "formats/songdata.h"
#include "foundation/apppaths.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/localglobalresource.h"
#include "foundation/messagewindow.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrautils.h"
#include "library/kvolibrarysaver.h"
#include "library/kvomissingfiles.h"
#include "library/kvonowplayinghandoff.h"
#include "library/kvoplaylistsaver.h"
#include "library/kvosongsimporter.h"
#include "platform/desktopshell.h"
#include "platform/drivetable.h"
#include "platform/safesavefile.h"
#include "platform/textcodec.h"
#include "platform/turnwork.h"
#include "search/kvoweblinks.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtDebug>
#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <utility>

namespace {

const char* const kPicturesFile = "ScanAlbumArtPictures.dat";

bool IsPictureName(const QString& FileName) {
    const QString ext = QFileInfo(FileName).suffix().toUpper();
    return ext == QLatin1String("JPG") || ext == QLatin1String("JPEG") || ext == QLatin1String("GIF") ||
           ext == QLatin1String("BMP") || ext == QLatin1String("PNG");
}

QString FolderOf(const QString& FileName) { return FileName.left(FileName.lastIndexOf(QLatin1Char('/')) + 1); }

// Milliseconds of the monotonic clock (since boot), cut to 32 bits as a
// tick count is.
uint32_t SteadyTicks() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

TKvoSongsManager::TKvoSongsManager(TUltraComponent* Owner)
    : TUltraComponent(Owner),
      SongGetter(std::make_unique<TKvoSongGetter>(this)),
      FaceMan(std::make_unique<TKvoWindowsFaceManager>(this)),
      LocalSongSearcher(std::make_unique<TKvoSongSearcher>(this)),
      SelectedSongs(std::make_unique<TKvoSelectedSongItem>(this)),
      TickCount(SteadyTicks),
      FMediaFuncEx(std::make_unique<TKvoMediaFunctionEx>(this)),
      FIdleMan(std::make_unique<TUltraIdleMan>(this)) {
    FaceMan->SetSongsMan(this);
    // The library page has no lyric or ring search of its own.
    FMediaFuncEx->OnSearchLyric = [](TKvoMediaFunctionEx*, const QString&) {};
    FMediaFuncEx->OnSearchRing = [](TKvoMediaFunctionEx*, const QString&) {};
    // The idle handler only looks at the scan frame; it changes nothing.
    *FIdleMan->AddHandler() = [this](TUltraIdleMan*) {
        if (FLocalMan) (void)FLocalMan->Frame->IsRunning();
    };
    FMessageWindow =
        std::make_unique<TUltraMessageWindow>(QStringLiteral("TKvoSongsManagerWindow"), [this](TMessage& m) {
            if (!FLocalMan) return;
            if (m.Msg == FLocalMan->Frame->NotifyFindFileMessage) {
                auto* frame = reinterpret_cast<TUltraScanFrame*>(m.WParam);
                if (frame == FLocalMan->Frame.get()) HandleFoundFile(frame->CurrentFileName);
            }
            // "UltraScanFrameNotifyPath" and anything else: nothing to do.
        });
    FSaveTimer.setSingleShot(true);
    QObject::connect(&FSaveTimer, &QTimer::timeout, FMessageWindow.get(), [this] {
        try {
            AutoSaveNow();
        } catch (const std::exception& e) {
            qWarning("Autosave: %s", e.what());
        }
    });

    FSaver = std::make_unique<TKvoLibrarySaver>(FMessageWindow.get());
    FSaver->Library = [this]() -> TKvoMediaManager* { return FLocalMan ? FLocalMan->MediaManager.get() : nullptr; };
    FSaver->OtherFiles = [this] {
        std::vector<TKvoDataFileImage> files = FLocalMan->ScanSettingsImage();
        files.push_back(AlbumArtPicturesImage());
        return files;
    };
    FSaver->SetModified = [this](bool Modified) { FDataModified = Modified; };
    FSaver->OnTaken = [this] { ReleaseHeldWork(); };
    FSaver->SaveAgain = [this] { SaveIfModified(false); };

    FImporter = std::make_unique<TKvoSongsImporter>(FMessageWindow.get());
    FImporter->Add = [this](const TKvoImportRecord& Record) { AddImportRecord(Record); };
    FImporter->Held = [this] { return FSaver->Taking(); };
    FImporter->Pause = [this] { PauseAllThreads(); };
    FImporter->Resume = [this] { ResumeAllThreads(); };
    FImporter->BatchDone = [this] {
        FImportPlaylist = 0;
        if (FLocalMan) FLocalMan->FireScanDone();
    };
    FImporter->PlaylistDone = [this] {
        FImportPlaylist = 0;
        RefreshMediaBrowser();
    };

    FHandOff = std::make_unique<TKvoNowPlayingHandOff>(*this);
    FPlaylistSaver = std::make_unique<TKvoPlaylistSaver>(*this);

    FFoundReader = std::make_unique<TKvoFoundReader>(FMessageWindow.get());
    FFoundReader->Ready = [this] { PostHeldFoundFiles(); };

    FMissingFiles = std::make_unique<TKvoMissingFiles>(FMessageWindow.get());
    FMissingFiles->Library = [this]() -> TKvoMediaManager* {
        return FLocalMan ? FLocalMan->MediaManager.get() : nullptr;
    };
    FMissingFiles->Held = [this] { return FSaver->Taking(); };
    // A bracket of an import around the turn goes on after it.
    FMissingFiles->Pause = [this] {
        FMissingPaused = !FAllThreadPaused;
        PauseAllThreads();
    };
    FMissingFiles->Resume = [this] {
        if (std::exchange(FMissingPaused, false)) ResumeAllThreads();
    };
    FMissingFiles->Remove = [this](int32_t FileId) { RemoveGoneFile(FileId); };
    FMissingFiles->TurnDone = [this] {
        SetDataModified(true);
        // The library line counts down as the songs go.
        LibrarySizeChanged();
    };
    FMissingFiles->Done = [this] {
        LibrarySizeChanged();
        RefreshMediaBrowser();
        if (OnMissingFilesRemoved) OnMissingFilesRemoved(this);
    };
}

TKvoSongsManager::~TKvoSongsManager() {
    // A read begun and never waited for ends before the library goes.
    JoinBegunRead();
    FMissingFiles->Stop(false);
    // The items of a clear go before the library they named.
    FreeClearedItems(-1);
    FSaveTimer.stop();
    FSaver->DropSlices();
    StopFilesSpaceThread();
    StopImportThread();
    // The bytes already taken are written before the manager goes.
    FSaver.reset();
    LocalSongSearcher.reset();
    if (FLocalMan) {
        FLocalMan->Frame->ReceiverWindow = nullptr;
        FLocalMan->HandOversHeld = nullptr;
        FLocalMan->OnBeforeDeleteFile = nullptr;
        FLocalMan->OnScanPassDone = nullptr;
        FLocalMan->OnBeforeDeleteDirectory = nullptr;
        FLocalMan->OnBeforeDeleteSong = nullptr;
        FLocalMan->OnBeforeDeleteAlbum = nullptr;
        FLocalMan->OnBeforeDeleteArtist = nullptr;
    }
}

// ---- wiring -----------------------------------------------------------------

void TKvoSongsManager::SetMediaCenter(TKvoMediaCenter* Value) {
    FMediaCenter = Value;
    if (!Value) return;
    SetLocalMan(Value->LocalMan());
    FNotifyMan = Value->NotifyMan();
    SongGetter->SetMediaCenter(Value);
    FaceMan->SetSongsMan(this);
    LocalSongSearcher->MediaManager = Value->LocalMan()->MediaManager.get();
    if (FNotifyMan) FNotifyMan->AddFileChangeHandler(this, [this](void*) { AddNotifiedFiles(); });
}

void TKvoSongsManager::SetLocalMan(TKvoLocalManager* Value) {
    FLocalMan = Value;
    if (!Value) return;
    Value->Frame->ReceiverWindow = FMessageWindow.get();
    Value->HandOversHeld = [this] { return !FHeldFoundFiles.empty(); };
    TKvoMediaManager* m = Value->MediaManager.get();
    Value->OnBeforeDeleteFile = [m](TUltraComponent*, int32_t id) { m->RemoveFileHabits(id); };
    Value->OnBeforeDeleteDirectory = [this, m](TUltraComponent*, int32_t id) {
        m->RemoveDirectoryHabits(id);
        if (OnBeforeFolderChanged)
            OnBeforeFolderChanged(this, smctBeforeRemove, m->Directories()->FindDirectoryById(id));
    };
    Value->OnBeforeDeleteSong = [this, m](TUltraComponent*, int32_t id) {
        TKvoSongItem* song = m->Songs()->FindSongById(id);
        if (OnBeforeSongChanged) OnBeforeSongChanged(this, smctBeforeRemove, song);
        // The search results drop the song before it is freed.
        LocalSongSearcher->RemoveSong(id);
        m->RemoveSongHabits(id);
        TKvoGenreItems* genre = nullptr;
        int index = -1;
        if (m->Genres()->FindSongInGenres(id, genre, index)) genre->Delete(index);
        TKvoPlaylistItems* list = nullptr;
        while (m->Playlists()->FindSongInPlaylists(id, list, index)) list->Delete(index);
    };
    Value->OnBeforeDeleteAlbum = [this, m](TUltraComponent*, int32_t id) {
        m->RemoveAlbumHabits(id);
        if (OnBeforeAlbumChanged) OnBeforeAlbumChanged(this, smctBeforeRemove, m->Albums()->FindAlbumById(id));
    };
    Value->OnBeforeDeleteArtist = [this, m](TUltraComponent*, int32_t id) {
        m->RemoveArtistHabits(id);
        if (OnBeforeArtistChanged) OnBeforeArtistChanged(this, smctBeforeRemove, m->Artists()->FindArtistById(id));
    };
}

// ---- library ----------------------------------------------------------------

void TKvoSongsManager::BeginOpenLibrary() {
    if (!FLocalMan || FOpening.joinable()) return;
    FOpeningFailure = nullptr;
    // The lists' texts (the habits lists' titles) come from the program's
    // shared resource, a QObject of the main thread: made here, never on
    // the reader.
    CreateLocalGlobalResource();
    FOpeningRoom = std::make_unique<THeapReserve>(TKvoMediaManager::LoadRoomBytes());
    try {
        FOpening = std::thread([this] {
            try {
                ReadLibraryFiles();
            } catch (...) {
                FOpeningFailure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: OpenLibrary reads them itself.
        FOpeningRoom.reset();
    }
}

void TKvoSongsManager::OpenLibrary() {
    if (OnLoading) OnLoading(this, QString());
    LoadLibrary();
    ApplyScanState();
    if (OnLoadDone) OnLoadDone(this);
}

void TKvoSongsManager::ReadLibraryFiles() {
    LoadErrors.clear();
    try {
        FLocalMan->LoadLibrary();
    } catch (const EUltraException& e) {
        // The other files loaded; the refused ones are named to the caller.
        LoadErrors = FLocalMan->MediaManager->DamagedFiles + FLocalMan->MediaManager->CommitProblems;
        if (LoadErrors.isEmpty()) LoadErrors << e.Message();
    }
}

void TKvoSongsManager::JoinBegunRead() {
    if (!FOpening.joinable()) return;
    FOpening.join();
    FOpeningRoom.reset();
}

void TKvoSongsManager::LoadLibrary() {
    if (!FLocalMan) return;
    if (FOpening.joinable()) {
        // Begun already: this is its end.
        JoinBegunRead();
        if (FOpeningFailure) std::rethrow_exception(std::exchange(FOpeningFailure, nullptr));
        // The reader asked nothing (this thread was waiting for it): the
        // order of the ambiguous dates it read is asked here.
        FLocalMan->MediaManager->SettleDateOrder();
    } else {
        ReadLibraryFiles();
    }
    LoadAlbumArtPictures();
    BindLibraryEvents();
}

void TKvoSongsManager::BindLibraryEvents() {
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    // The size shown is always the files collection's own.
    m->Files()->OnFilesSizeChanged = [this, m](TUltraComponent*) {
        FMediaFilesSpace = std::max<int64_t>(m->Files()->FilesSize, 0);
        if (OnUpdateSongsSpace) OnUpdateSongsSpace(this);
    };
    m->Files()->OnFilesSizeInDoubt = [this](TUltraComponent*) { PostFilesSpaceMeasure(); };
    m->Playlists()->OnPlaylistChanged = [this, m](TUltraComponent*) {
        if (OnPlaylistChanged) OnPlaylistChanged(this, -1);
        (void)m;
    };
}

void TKvoSongsManager::SetDataModified(bool Value) {
    FDataModified = Value;
    // A save being taken begins again with this edit.
    if (Value) FSaver->MarkEdited();
    if (!Value || !FLocalMan) return;
    const uint32_t interval = AutoSaveInterval;
    const uint32_t elapsed = TickCount() - FLastAutoSaveTick;
    if (elapsed <= interval) {
        // Held back: saved when the interval ends.
        if (!FSaveTimer.isActive()) FSaveTimer.start(static_cast<int>(interval - elapsed + 1));
        return;
    }
    AutoSaveNow();
}

void TKvoSongsManager::AutoSaveNow() {
    FSaveTimer.stop();
    FLastAutoSaveTick = TickCount();
    if (FDataModified) SaveIfModified(false);
}

void TKvoSongsManager::SaveIfModified(bool WithEvents) {
    if (FSaving || !FDataModified || !FLocalMan) return;
    if (FSaver->Running()) {
        // One save at a time: this one is made when that one ends.
        FSaver->AskAgain();
        return;
    }
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    FSaving = true;
    try {
        if (WithEvents && m->OnSaving) m->OnSaving(m);
    } catch (...) {
        FSaving = false;
        if (WithEvents && m->OnSaveDone) m->OnSaveDone(m);
        throw;
    }
    FSaving = false;
    FDataModified = false;
    FSaver->Start(m, WithEvents, SaveTurnMs);
}

bool TKvoSongsManager::SaveRunning() const { return FSaver->Running(); }

void TKvoSongsManager::SaveHabits() {
    if (!FLocalMan) return;
    if (!FDataModified && !FSaver->Running()) {
        // Not waited for: a song start makes this change.
        FLocalMan->MediaManager->SaveMyHabitsBehind();
        return;
    }
    SetDataModified(true);
}

bool TKvoSongsManager::SaveTaking() const { return FSaver->Taking(); }

void TKvoSongsManager::ReleaseHeldWork() {
    FImporter->Release();
    FMissingFiles->Release();
    PostHeldFoundFiles();
}

void TKvoSongsManager::PostHeldFoundFiles() {
    if (FHeldFoundFiles.empty() || std::exchange(FHeldPosted, true)) return;
    QMetaObject::invokeMethod(
        FMessageWindow.get(),
        [this] {
            FHeldPosted = false;
            // In the order found, a short turn's worth at a time: a scan
            // hands over thousands while a large library's save is taken. A
            // save begun meanwhile holds the rest (its end posts them
            // again), and a file the reader has not read yet the rest after
            // it (the reader posts them again once it has).
            QElapsedTimer clock;
            clock.start();
            bool unread = false;
            while (!FSaver->Taking() && !FHeldFoundFiles.empty() && clock.elapsed() < kHeldTurnMs) {
                TurnWork::Looked();
                TurnWork::Count();
                try {
                    if (FHeldFoundFiles.front().Read) {
                        TKvoReadSong song;
                        if (!FFoundReader->TakeFirst(song)) {
                            unread = true;
                            break;
                        }
                        FHeldFoundFiles.pop_front();
                        AddFoundRead(song);
                    } else {
                        const QString name = std::move(FHeldFoundFiles.front().Name);
                        FHeldFoundFiles.pop_front();
                        AddFoundFile(name);
                    }
                } catch (const std::exception& e) {
                    qWarning("Found file: %s", e.what());
                }
            }
            if (!FSaver->Taking() && !unread) PostHeldFoundFiles();
            // The last one is in: a scan whose walk ended meanwhile is done.
            if (FHeldFoundFiles.empty() && FLocalMan) FLocalMan->HeldHandOversIn();
        },
        Qt::QueuedConnection);
}

void TKvoSongsManager::WaitForSave() { FSaver->WaitFor(); }

void TKvoSongsManager::CloseLibrary() {
    // A read begun and never opened ends first: it writes what is closed.
    JoinBegunRead();
    FOpeningFailure = nullptr;
    FSaveTimer.stop();
    StopImportThread();
    FMissingFiles->Stop(false);
    FreeClearedItems(-1);
    StopScan();
    StoreScanState();
    if (Options) Options->SaveAll();
    // A save still being written ends first; the last one is made here and
    // is on disk when the close returns. An unchanged library is not
    // written again, and of a changed one only the files whose bytes differ.
    WaitForSave();
    if (!FLocalMan) return;
    FLocalMan->MediaManager->WaitForWritesBehind();
    if (!FDataModified) {
        FLocalMan->SaveScanSettings();
        return;
    }
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    if (m->OnSaving) m->OnSaving(m);
    try {
        TKvoLibraryImage image = m->SaveLibraryToMemory();
        // Every list: the disk may have lost one since it was last written.
        for (TKvoDataFileImage& f : FLocalMan->ScanSettingsImage(true)) image.Files.push_back(std::move(f));
        image.Files.push_back(AlbumArtPicturesImage());
        TKvoMediaManager::WriteLibraryImage(image);
    } catch (...) {
        if (m->OnSaveDone) m->OnSaveDone(m);
        throw;
    }
    FDataModified = false;
    if (m->OnSaveDone) m->OnSaveDone(m);
}

void TKvoSongsManager::SaveScanSettings() {
    if (Options) Options->SaveAll();
    if (FLocalMan) FLocalMan->SaveScanSettings();
}

void TKvoSongsManager::StoreScanState() {
    if (!Options || !FLocalMan) return;
    TKvoLocalSetting* s = Options->LocalSet();
    // Files the scan found and the quit drops before they are in are
    // found again by the next scan.
    const TKvoScanState state = FLocalMan->StoredScanState();
    s->QuickSearched = state.QuickSearched;
    s->MyComputerScanned = state.MyComputerScanned;
    s->LastPath = state.LastPath;
    s->SkipLast = state.SkipLast;
    s->RemoteDiskScanned = FLocalMan->Frame->RemoteDiskScanned;
    s->ScanAccelerated = FLocalMan->Frame->ScanAccelerated;
    TUltraScanFilters* f = FLocalMan->Frame->Filters.get();
    s->FileSizeFilterUsed = (f->IncludeFilterTypes() & (1u << iftLimitFileSize)) != 0;
    if (f->FileSizeFilter()) s->MinFileSize = static_cast<int>(f->FileSizeFilter()->MinSize);
    TKvoAllMyHabitsLinks* h = FLocalMan->MediaManager->MyHabits();
    TKvoMyHabitsSetting* hs = Options->MyHabitsSet();
    hs->MaxRecentlyPlayedSongCount = h->RecentlyPlayedSongs()->MaxCount();
    hs->MaxTopHitsSongCount = h->TopHitsSongs()->MaxCount();
    hs->MaxTopHitsArtistCount = h->TopHitsArtists()->MaxCount();
}

void TKvoSongsManager::ApplyScanState() {
    if (!Options || !FLocalMan) return;
    TKvoLocalSetting* s = Options->LocalSet();
    FLocalMan->QuickSearched = s->QuickSearched;
    FLocalMan->MyComputerScanned = s->MyComputerScanned;
    FLocalMan->SetLastPath(s->LastPath);
    FLocalMan->SetSkipLast(s->SkipLast);
    FLocalMan->Frame->RemoteDiskScanned = s->RemoteDiskScanned;
    FLocalMan->Frame->ScanAccelerated = s->ScanAccelerated;
    TUltraScanFilters* f = FLocalMan->Frame->Filters.get();
    TUltraScanIncludeFilterTypes types = f->IncludeFilterTypes();
    if (s->FileSizeFilterUsed) types |= 1u << iftLimitFileSize;
    else types &= ~(1u << iftLimitFileSize);
    f->SetIncludeFilterTypes(types);
    if (f->FileSizeFilter()) f->FileSizeFilter()->MinSize = s->MinFileSize;
    TKvoAllMyHabitsLinks* h = FLocalMan->MediaManager->MyHabits();
    TKvoMyHabitsSetting* hs = Options->MyHabitsSet();
    h->RecentlyPlayedSongs()->SetMaxCount(hs->MaxRecentlyPlayedSongCount);
    h->TopHitsSongs()->SetMaxCount(hs->MaxTopHitsSongCount);
    h->TopHitsArtists()->SetMaxCount(hs->MaxTopHitsArtistCount);
}

// ---- scan control -----------------------------------------------------------

void TKvoSongsManager::StartScan() {
    if (FLocalMan) FLocalMan->StartScan();
}

void TKvoSongsManager::StopScan() {
    if (FLocalMan) FLocalMan->StopScan();
}

void TKvoSongsManager::PauseAllThreads() {
    if (FAllThreadPaused) return;
    if (FLocalMan) FLocalMan->PauseScan();
    FAllThreadPaused = true;
}

void TKvoSongsManager::ResumeAllThreads() {
    if (!FAllThreadPaused) return;
    if (FLocalMan) FLocalMan->ResumeScan();
    FAllThreadPaused = false;
}

// ---- files size and views ---------------------------------------------------

void TKvoSongsManager::SetMediaFilesSpace(int64_t Value) {
    if (Value == FMediaFilesSpace) return;
    FMediaFilesSpace = Value;
    if (FLocalMan) FLocalMan->MediaManager->Files()->SetFilesSize(Value);
}

void TKvoSongsManager::StopFilesSpaceThread() {
    if (!FFilesSpaceThread) return;
    // Not waited for: at idle priority on a busy machine it may get a core
    // to see the stop only seconds later. Its body reaches the manager only
    // through Synchronize, which the stop cancels.
    TUltraThread::Abandon(std::move(FFilesSpaceThread));
    FMeasuringDoubt = false;
    FMeasuring = false;
}

bool TKvoSongsManager::FilesSpaceInDoubt() const {
    return FLocalMan && FLocalMan->MediaManager->Files()->SizeDoubts != FMeasuredDoubts;
}

void TKvoSongsManager::UpdateMediaFilesSpace() {
    // A measure under way for a total in doubt is let finish: asked again
    // and again while a scan goes on, it would never end.
    if (FMediaFilesSpace > 0 && (!FilesSpaceInDoubt() || FMeasuringDoubt)) {
        if (OnUpdateSongsSpace) OnUpdateSongsSpace(this);
        return;
    }
    // Nor is a measure of a total not known yet started over: a scan asks
    // again and again, and a large library's measure would never end.
    if (FMeasuring) return;
    MeasureMediaFilesSpace();
}

void TKvoSongsManager::PostFilesSpaceMeasure() {
    // One measure after a whole removal, not one per file it takes.
    if (FMeasurePosted) return;
    FMeasurePosted = true;
    QMetaObject::invokeMethod(
        FMessageWindow.get(),
        [this] {
            FMeasurePosted = false;
            // A measure of a total not known yet is let finish (a scan adds
            // file after file meanwhile); its end asks again.
            if (FilesSpaceInDoubt() && !FMeasuringDoubt && !FMeasuring) MeasureMediaFilesSpace();
        },
        Qt::QueuedConnection);
}

void TKvoSongsManager::MeasureMediaFilesSpace() {
    if (!FLocalMan) return;
    StopFilesSpaceThread();
    // The names are taken here; the worker sizes them with no library access
    // and hands the total back, so the main thread never waits or pumps.
    auto names = std::make_shared<QStringList>();
    TKvoAllFileLinks* files = FLocalMan->MediaManager->Files();
    for (int i = 0; i < files->GetFileCount(); ++i) *names << files->GetFile(i)->FileName();
    // With a total known, what is added or taken while the worker measures
    // moves that total by its own size; the measure keeps those moves.
    const int64_t base = files->FilesSize;
    const uint32_t doubts = files->SizeDoubts;
    FMeasuringDoubt = base > 0;
    FMeasuring = true;
    FFilesSpaceThread = std::make_unique<TUltraThread>();
    FFilesSpaceThread->SetPriority(QThread::IdlePriority);
    FFilesSpaceThread->OnExecute = [this, names, base, doubts](TUltraThread* t) {
        int64_t total = 0;
        for (const QString& n : *names) {
            if (t->Terminated()) return;
            struct stat st {};
            if (::stat(QFile::encodeName(n).constData(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
        }
        t->Synchronize([this, total, base, doubts] {
            FMeasuringDoubt = false;
            FMeasuring = false;
            TKvoAllFileLinks* files = FLocalMan ? FLocalMan->MediaManager->Files() : nullptr;
            if (base > 0 && files && files->FilesSize > 0) {
                FMeasuredDoubts = doubts;
                SetMediaFilesSpace(std::max<int64_t>(total + files->FilesSize - base, 0));
                // A file that left in doubt after its name was measured.
                if (FilesSpaceInDoubt()) PostFilesSpaceMeasure();
            } else if (FMediaFilesSpace <= 0) {
                if (files) FMeasuredDoubts = doubts;
                SetMediaFilesSpace(total);
                // Files added while the total was not known yet are not in
                // it: measured again, now from a known total.
                if (FilesSpaceInDoubt()) PostFilesSpaceMeasure();
            }
            if (OnUpdateSongsSpace) OnUpdateSongsSpace(this);
        });
    };
    FFilesSpaceThread->Resume();
}

void TKvoSongsManager::RefreshMediaBrowser() {
    if (OnRefreshMediaBrowser) OnRefreshMediaBrowser(this);
}

void TKvoSongsManager::AddNotifiedFiles() {
    if (!FLocalMan) return;
    TUltraScanFrame* frame = FLocalMan->Frame.get();
    const QStringList names = frame->ChangedFiles;
    QString folder = frame->CurrentFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    auto full = [&](const QString& n) { return n.startsWith(QLatin1Char('/')) ? n : folder + n; };
    TKvoDirectoryItem* dir = (frame->Mode & TUltraScanFrame::smSubFolders)
                                 ? FLocalMan->MediaManager->Directories()->FindDirectoryByPath(folder)
                                 : nullptr;
    if (dir) {
        for (const QString& n : names) FileInFolder(dir, full(n), true);
    } else {
        for (const QString& n : names) AddFile(full(n), true);
    }
    SetDataModified(true);
    RefreshMediaBrowser();
}

TUltraLinkObject* TKvoSongsManager::GetCurrentGroup() {
    if (!FLocalMan) return nullptr;
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    switch (LocalShowType) {
    case lstFolders: return m->Directories();
    case lstArtists: return m->Artists();
    case lstCombineAlbums: return m->CombineAlbums();
    case lstGenres: return m->Genres();
    case lstPlaylists: return m->Playlists();
    case lstMyHabits: return m->MyHabits();
    case lstSearch: return LocalSongSearcher.get();
    }
    return nullptr;
}

// ---- adding -----------------------------------------------------------------

void TKvoSongsManager::FileInFolder(TKvoDirectoryItem* Folder, const QString& FileName, bool FireInsert) {
    const QString name = FileName.mid(FileName.lastIndexOf(QLatin1Char('/')) + 1);
    const int i = Folder->IndexOfFileName(name);
    if (i < 0) return;
    TKvoFileItem* file = Folder->GetFile(i);
    if (file) AddSongOfFile(file, file->FileName(), FireInsert);
}

TKvoFileItem* TKvoSongsManager::AddFile(const QString& FileName, bool FireInsert) {
    if (!FLocalMan) return nullptr;
    if (QFileInfo(FileName).suffix().compare(QLatin1String("CUE"), Qt::CaseInsensitive) == 0)
        return AddCueSheet(FileName);
    // A playlist is never a song of its own, whichever road brought it.
    if (IsPlaylistName(FileName)) {
        ImportPlaylistFile(FileName);
        return nullptr;
    }
    TKvoFileItem* added = FLocalMan->AddFile(FileName);
    if (!added) return nullptr;
    TKvoDirectoryItem* folder = FLocalMan->MediaManager->Directories()->FindDirectoryByPath(FolderOf(FileName));
    if (!folder) return nullptr;
    const QString name = FileName.mid(FileName.lastIndexOf(QLatin1Char('/')) + 1);
    const int i = folder->IndexOfFileName(name);
    TKvoFileItem* file = i >= 0 ? folder->GetFile(i) : nullptr;
    if (file) AddSongOfFile(file, file->FileName(), FireInsert);
    SetDataModified(true);
    return file;
}

bool TKvoSongsManager::AddSongOfFile(TKvoFileItem* File, const QString& FileName, bool FireInsert) {
    if (!AlbumInfoPicked || !File || !FileReadable(FileName)) return false;
    SongGetter->SetFileName(FileName);
    SongGetter->NormalizeNames();
    return AddSongOfGetter(File, FireInsert);
}

bool TKvoSongsManager::AddSongOfGetter(TKvoFileItem* File, bool FireInsert) {
    FPresetArtistId = FPresetAlbumId = FPresetSongId = -1;
    TKvoSongItem* song = CreateSongFromGetter(File, SongGetter.get());
    if (!song) return false;
    song->AddTime = TKvoLocalTime::Now();
    if (FireInsert && OnInsertLocalFile) OnInsertLocalFile(this, song);
    // Only a known total: one not known yet is measured on a worker, never
    // summed here over the whole library for each song added.
    if (const int64_t known = FLocalMan->MediaManager->Files()->FilesSize; known > 0) SetMediaFilesSpace(known);
    if (OnUpdateSongsSpace) OnUpdateSongsSpace(this);
    return true;
}

TKvoSongItem* TKvoSongsManager::CreateSongFromGetter(TKvoFileItem* File, TKvoSongGetter* Getter) {
    if (!File || !Getter || !FLocalMan) return nullptr;
    // The names are looked up as the library keeps them (its files hold a
    // text cut short): a file read again after the next start then finds
    // its own song, artist and album, never a second of each.
    TKvoSongData* d = Getter->Data();
    for (QString* name : {&d->SongName, &d->ArtistName, &d->AlbumName}) *name = TUltraStream::KeptText(*name);
    Getter->FindOrAddArtistAndAlbum(FPresetArtistId, FPresetAlbumId);
    if (d->ArtistId <= 0 || d->AlbumId <= 0) return nullptr;
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoSongItem* song = nullptr;
    if (const int32_t id = FLocalMan->FindSongIdByTitle(d->SongName, d->ArtistId, d->AlbumId)) {
        song = m->Songs()->FindSongById(id);
        if (song) {
            d->SongId = id;
            song->SetFileId(File->FileId);
        }
    }
    if (!song) {
        TKvoArtistItem* artist = m->Artists()->FindArtistById(d->ArtistId);
        TKvoAlbumItem* album = m->Albums()->FindAlbumById(d->AlbumId);
        song = FLocalMan->AddSong(File, artist, FPresetSongId, d, album);
        if (song) {
            d->SongId = song->SongId;
            if (TKvoSongFrameData* fd = Getter->FrameData()) fd->AssignTo(&song->FrameData);
        }
    }
    File->SongId = song ? song->SongId : 0;
    return song;
}

TKvoFileItem* TKvoSongsManager::AddCueSheet(const QString& FileName) {
    TKvoCueFormat cue;
    cue.SetFileName(FileName);
    QString audio = cue.TargetPath();
    if (cue.TargetFileName.isEmpty()) {
        const QFileInfo info(FileName);
        audio = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".ape");
    }
    // A sheet's target is never a sheet: AddFile would read that one as a
    // sheet in turn, and a sheet naming itself, or two naming each other,
    // would never end.
    if (audio.isEmpty() || QFileInfo(audio).suffix().compare(QLatin1String("CUE"), Qt::CaseInsensitive) == 0 ||
        !QFileInfo(audio).isFile())
        return nullptr;
    TKvoFileItem* file = AddFile(audio, true);
    if (!file || !cue.Tracks || cue.Tracks->GetCount() == 0) return file;
    const int32_t fileId = file->FileId;
    for (int i = 0; i < cue.Tracks->GetCount(); ++i) {
        TKvoCueTrackItem* t = cue.Tracks->GetTrack(i);
        if (!t) continue;
        // The file item may have moved while songs were added: find it again.
        TKvoFileItem* f = FLocalMan->MediaManager->Files()->FindFileById(fileId);
        if (!f) break;
        SongGetter->SetFileName(QString());
        TKvoSongData* d = SongGetter->Data();
        d->Clear();
        d->ArtistName = t->Performer.isEmpty() ? cue.Performer : t->Performer;
        d->SongName = t->Title;
        d->AlbumName = cue.Title;
        // Names a sheet leaves out are those a file without tags gets: the
        // untitled artist and album, and for a title the audio file's name,
        // with the track's number so that the tracks stay apart.
        if (d->ArtistName.isEmpty()) d->ArtistName = SongGetter->UntitledArtist();
        if (d->AlbumName.isEmpty()) d->AlbumName = SongGetter->UntitledAlbum();
        if (d->SongName.isEmpty())
            d->SongName = QStringLiteral("%1 %2")
                              .arg(QFileInfo(audio).completeBaseName())
                              .arg(t->TrackNumber > 0 ? t->TrackNumber : i + 1, 2, 10, QLatin1Char('0'));
        d->ReleaseDate.clear();
        d->Genres.clear();
        FPresetArtistId = FPresetAlbumId = FPresetSongId = -1;
        TKvoSongItem* song = CreateSongFromGetter(f, SongGetter.get());
        if (!song) continue;
        song->SetIsCueTrack(1);
        song->CueStart = static_cast<int32_t>(t->TrackStart);
        // The last track plays to the end of the file (its CueEnd stays 0);
        // its length is the file's length minus its start when known (the
        // sheet reader gives it that end).
        const bool last = i == cue.Tracks->GetCount() - 1;
        song->CueEnd = last ? 0 : static_cast<int32_t>(t->TrackEnd);
        uint32_t end = t->TrackEnd;
        if (end == 0 && last && f->SongLength > 0) end = static_cast<uint32_t>(f->SongLength);
        song->SongLength = end > t->TrackStart ? static_cast<int32_t>(end - t->TrackStart) : 0;
    }
    SetDataModified(true);
    return FLocalMan->MediaManager->Files()->FindFileById(fileId);
}

void TKvoSongsManager::StopImportThread() { FImporter->Stop(); }

void TKvoSongsManager::ImportFilesThread(const QStringList* Files) {
    StartImport(Files ? *Files : QStringList(), QString());
}

std::shared_ptr<TKvoSongGetter> TKvoSongsManager::ImportGetter() const {
    // The import thread reads with a getter of its own; the untitled names
    // come from the language tables here.
    auto getter = std::make_shared<TKvoSongGetter>();
    getter->FileNameDetected = SongGetter->FileNameDetected;
    getter->TakeUntitledNames();
    return getter;
}

void TKvoSongsManager::StartImport(const QStringList& Files, const QString& Folder) {
    FilesImported = Files;
    // A running import of the user's is stopped; a playlist being imported
    // ends first.
    FImporter->Start(FilesImported, Folder, ImportGetter());
}

void TKvoSongsManager::AddImportRecord(const TKvoImportRecord& Record) {
    switch (Record.Kind) {
    case TKvoImportRecord::irSong: AddReadFile(Record.Song); return;
    case TKvoImportRecord::irPlaylist:
        FImportFileName = Record.Song.FileName;
        FImportPlaylist = 0;
        if (FLocalMan)
            if (TKvoPlaylistItems* list = AddPlaylistOfFile(Record.Song.FileName)) FImportPlaylist = list->Serial();
        return;
    case TKvoImportRecord::irPlaylistEntry: break;
    }
    if (!FLocalMan || !FImportPlaylist) return;
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    // The list may have been deleted between two turns, and a list made
    // since may have its address: it is found by its serial.
    TKvoPlaylistItems* playlist = m->Playlists()->FindPlaylistBySerial(FImportPlaylist);
    if (!playlist) {
        // The rest of the file's entries would fill nothing.
        FImportPlaylist = 0;
        FImporter->EndPlaylist(Record.List);
        return;
    }
    const QString& path = Record.Song.FileName;
    const int at = m->Files()->IndexOfFileName(path);
    TKvoFileItem* file = nullptr;
    if (at >= 0) {
        file = m->Files()->GetFile(at);
        // The entry names the library's song of the file; a known file
        // whose song is gone (a library an older delete left so) gets one
        // again first, from the tags read for the entry when they were.
        if (file && !file->GetSongItem()) {
            if (!Record.ReadBefore && Record.Song.Readable && !IsCueSheetName(path)) file = AddReadFile(Record.Song);
            else AddSongOfFile(file, file->FileName(), true);
        }
    } else if (IsCueSheetName(path)) {
        file = AddFile(path, true);
    } else if (!Record.ReadBefore) {
        // A file read for an earlier entry and not taken then is not now.
        file = AddReadFile(Record.Song);
    }
    if (!file) return;
    // Adding the entry's file may have told the pages, and they the
    // person: the list is looked for again.
    playlist = m->Playlists()->FindPlaylistBySerial(FImportPlaylist);
    if (!playlist) return;
    TKvoPlaylistItem* e = playlist->NewItem();
    e->SongItem()->SetSongId(file->SongId);
    playlist->AddItem(e);
    // A song the playlist holds already is not added twice: nothing changed.
    if (playlist->AddState != 2) SetDataModified(true);
}

TKvoFileItem* TKvoSongsManager::AddReadFile(const TKvoReadSong& Song) {
    FImportFileName = Song.FileName;
    if (!FLocalMan) return nullptr;
    if (IsCueSheetName(Song.FileName) || IsPlaylistName(Song.FileName)) return AddFile(Song.FileName, true);
    // The import thread found the file readable and sized it: nothing is
    // asked of the disk here.
    if (!Song.Readable) return nullptr;
    const TKvoFileFacts facts{Song.FileSize, Song.SongType};
    TKvoFileItem* file = FLocalMan->AddFile(Song.FileName, &facts);
    if (!file) return nullptr;
    if (file->FileName() == Song.FileName) {
        if (AlbumInfoPicked && Song.Readable) {
            SongGetter->LoadReadSong(Song);
            AddSongOfGetter(file, true);
        }
    } else {
        // The folder knows the file under another spelling: read it as
        // AddFile would.
        AddSongOfFile(file, file->FileName(), true);
    }
    SetDataModified(true);
    return file;
}

void TKvoSongsManager::ImportFile(const QString& FileName) {
    if (!FLocalMan) return;
    if (IsCueSheetName(FileName) || IsPlaylistName(FileName)) {
        AddFile(FileName, true);
        return;
    }
    // One read of the file gives all AddReadFile needs: no second look at
    // the disk for its kind, its size or whether it can be read.
    TKvoReadSong song;
    SongGetter->ReadSong(FileName, song);
    AddReadFile(song);
}

void TKvoSongsManager::ImportFolder(const QString& Folder) {
    if (Folder.isEmpty()) {
        ImportFilesThread(nullptr);
        return;
    }
    StartImport(QStringList(), Folder);
}

int TKvoSongsManager::HandleFoundFile(const QString& FileName) {
    if (!FLocalMan) return 0;
    if (FoundFileToRead(FileName)) {
        // A new song's file: its tags are read on the reader's thread, and
        // it is added once read, in the order found.
        if (FHeldFoundFiles.empty() || !FFoundGetter) FFoundGetter = ImportGetter();
        if (FHeldFoundFiles.empty()) FLocalMan->HandOversHoldingBegins();
        FHeldFoundFiles.push_back({FileName, true});
        FFoundReader->Add(FileName, FFoundGetter);
        PostHeldFoundFiles();
        return 0;
    }
    if (FSaver->Taking() || !FHeldFoundFiles.empty()) {
        // A save is being taken, or files found before it are still to be
        // added: the file is handled after them.
        if (FHeldFoundFiles.empty()) FLocalMan->HandOversHoldingBegins();
        FHeldFoundFiles.push_back({FileName, false});
        return 0;
    }
    return AddFoundFile(FileName);
}

bool TKvoSongsManager::FoundFileToRead(const QString& FileName) const {
    if (IsCueSheetName(FileName) || IsPlaylistName(FileName) || IsPictureName(FileName)) return false;
    const qsizetype dot = FileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < FileName.lastIndexOf(QLatin1Char('/'))) return false;
    TKvoFormat f;
    f.SetExtension(FileName.mid(dot + 1));
    return f.Found && !f.IsPlaylist() && FLocalMan->MediaManager->Files()->IndexOfFileName(FileName) < 0;
}

int TKvoSongsManager::AddFoundRead(const TKvoReadSong& Song) {
    if (!FLocalMan) return 0;
    // Added meanwhile by another road: nothing to do, as AddFoundFile.
    if (FLocalMan->MediaManager->Files()->IndexOfFileName(Song.FileName) >= 0) return 0;
    if (!AddReadFile(Song)) return 0;
    AssignFolderPictures(Song.FileName, false);
    return 1;
}

int TKvoSongsManager::AddFoundFile(const QString& FileName) {
    if (!FLocalMan) return 0;
    TKvoFormat f;
    f.SetExtension(QFileInfo(FileName).suffix());
    if (f.Found && f.IsPlaylist()) {
        ImportPlaylistFile(FileName);
        return 0;
    }
    if (IsPictureName(FileName)) {
        AssignFolderPictures(FileName, true);
        return 0;
    }
    if (!f.Found) return 0;
    TKvoAllFileLinks* files = FLocalMan->MediaManager->Files();
    if (const int known = files->IndexOfFileName(FileName); known >= 0) {
        // A known file is passed over, unless its song is gone (a library
        // an older delete left so): it gets a song again.
        TKvoFileItem* file = files->GetFile(known);
        if (!file || file->GetSongItem()) return 0;
        if (AddSongOfFile(file, file->FileName(), true)) SetDataModified(true);
        return 0;
    }
    AddFile(FileName, true);
    AssignFolderPictures(FileName, false);
    return 1;
}

QString TKvoSongsManager::GetUntitledPlaylistName() {
    const QString pattern = LocalGlobalText(QStringLiteral("UntitledPlaylistTitle"));
    TKvoAllPlaylistsLinks* lists = FLocalMan->MediaManager->Playlists();
    for (int n = 1;; ++n) {
        const QString name = pattern.arg(n);
        if (lists->IndexOfPlaylistName(name) < 0) return name;
    }
}

TKvoPlaylistItems* TKvoSongsManager::AddPlaylistOfFile(const QString& FileName) {
    QString name = QFileInfo(FileName).completeBaseName();
    if (name.isEmpty()) name = GetUntitledPlaylistName();
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoPlaylistItems* list = m->NewPlaylist();
    list->Rename(name);
    SetDataModified(true);
    return m->Playlists()->GetPlaylist(m->Playlists()->AddPlaylist(list));
}

void TKvoSongsManager::ImportPlaylistFile(const QString& FileName) {
    if (!FLocalMan) return;
    // A list may name a million files: it is read on the import thread and
    // its entries added in turns of the event loop, as the lists of Import
    // Folder are, whichever road met it (the drive scan, a folder scan).
    FImporter->QueuePlaylist(FileName, ImportGetter());
}

void TKvoSongsManager::LinkDownloadedFile(TKvoSongItem* Song, const QString& FileName) {
    if (!Song || !Song->IsOnlineSong || Song->OnlineData()->Downloaded || !FLocalMan) return;
    if (!FileReadable(FileName)) return;
    TKvoAllFileLinks* files = FLocalMan->MediaManager->Files();
    const int at = files->IndexOfFileName(FileName);
    TKvoFileItem* file = at >= 0 ? files->GetFile(at) : FLocalMan->AddFile(FileName);
    if (!file) return;
    Song->SetFileId(file->FileId);
    Song->OnlineData()->Downloaded = true;
    SetDataModified(true);
}

// ---- pictures ---------------------------------------------------------------

void TKvoSongsManager::LoadAlbumArtPictures() {
    FPendingAlbumPictures.clear();
    QFile f(AppPath() + QLatin1String(kPicturesFile));
    if (!f.open(QIODevice::ReadOnly)) return;
    for (QString l : TextCodec::DecodeTextFile(f.readAll()).split(QLatin1Char('\n'))) {
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        if (!l.isEmpty()) FPendingAlbumPictures << l;
    }
}

TKvoDataFileImage TKvoSongsManager::AlbumArtPicturesImage() const {
    TKvoDataFileImage image{AppPath() + QLatin1String(kPicturesFile), {}, FPendingAlbumPictures.isEmpty()};
    QStringList sorted = FPendingAlbumPictures;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& p : sorted) image.Bytes += TextCodec::ToAnsi(p) + "\r\n";
    return image;
}

void TKvoSongsManager::SaveAlbumArtPictures() {
    const TKvoDataFileImage image = AlbumArtPicturesImage();
    if (image.Remove) {
        QFile::remove(image.FileName);
        return;
    }
    const QString error = SafeSaveFile::WriteWhole(image.FileName, image.Bytes);
    if (!error.isEmpty()) qWarning("Album pictures not saved: %s", qPrintable(error));
}

bool TKvoSongsManager::SetAlbumCover(TKvoAlbumItem* Album, const QString& PictureFile) {
    if (!Album || !FLocalMan) return false;
    Album->SetCoverFileName(PictureFile);
    Album->SetCoverLoaded(false);
    TKvoAllCombineAlbumLinks* c = FLocalMan->MediaManager->CombineAlbums();
    const int i = c->IndexOfAlbumName(Album->AlbumName());
    if (i >= 0) {
        c->GetCombineAlbum(i)->SetCoverFileName(PictureFile);
        c->GetCombineAlbum(i)->SetCoverLoaded(false);
    }
    return true;
}

bool TKvoSongsManager::CoverStep(const QString& Picture, bool Remember) {
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoDirectoryItem* folder = m->Directories()->FindDirectoryByPath(FolderOf(Picture));
    if (!folder || folder->GetFileCount() == 0) {
        if (Remember) {
            const QString dir = FolderOf(Picture);
            bool present = false;
            for (const QString& p : FPendingAlbumPictures) present = present || FolderOf(p) == dir;
            if (!present) FPendingAlbumPictures << Picture;
        }
        return false;
    }
    bool any = false;
    for (int i = 0; i < folder->GetFileCount(); ++i) {
        TKvoFileItem* file = folder->GetFile(i);
        TKvoSongItem* song = file ? file->GetSongItem() : nullptr;
        TKvoAlbumItem* album = song ? song->GetAlbumItem() : nullptr;
        if (album && !album->HasCover() && SetAlbumCover(album, Picture)) any = true;
    }
    RefreshMediaBrowser();
    SetDataModified(true);
    return any;
}

void TKvoSongsManager::AssignFolderPictures(const QString& FileName, bool IsPicture) {
    if (!FLocalMan) return;
    const QString folder = FolderOf(FileName);
    if (folder.compare(FLastPictureFolder, Qt::CaseInsensitive) != 0) FPendingAlbumPictures.clear();
    if (IsPicture) {
        CoverStep(FileName, true);
    } else {
        for (int i = FPendingAlbumPictures.size() - 1; i >= 0; --i)
            if (CoverStep(FPendingAlbumPictures[i], false)) FPendingAlbumPictures.removeAt(i);
    }
    FLastPictureFolder = folder;
}

// ---- editing and removing ---------------------------------------------------

void TKvoSongsManager::Paused(const std::function<void()>& Edit) {
    PauseAllThreads();
    try {
        Edit();
    } catch (...) {
        ResumeAllThreads();
        throw;
    }
    ResumeAllThreads();
    SetDataModified(true);
}

void TKvoSongsManager::RenameSong(TKvoSongItem* Song, const QString& Title) {
    if (!Song || !FLocalMan) return;
    const int32_t id = Song->SongId;
    Paused([&] { FLocalMan->RenameSongById(id, Title); });
    RefreshMediaBrowser();
}

void TKvoSongsManager::RenameArtistTitle(TKvoArtistItem* Artist, const QString& Name) {
    if (!Artist || !FLocalMan) return;
    const int32_t id = Artist->ArtistId;
    Paused([&] { FLocalMan->RenameArtistById(id, Name); });
}

void TKvoSongsManager::RenameAlbumTitle(TKvoAlbumItem* Album, const QString& Name) {
    if (!Album || !FLocalMan) return;
    const int32_t id = Album->AlbumId;
    Paused([&] { FLocalMan->RenameAlbumById(id, Name); });
}

bool TKvoSongsManager::RenameArtist(TKvoArtistItem* Artist, const QString& Name) {
    if (!Artist || Name.isEmpty() || !FLocalMan) return false;
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    const int i = m->Artists()->IndexOfArtistName(Name, aitNone);
    TKvoArtistItem* other = i >= 0 ? m->Artists()->GetArtist(i) : nullptr;
    if (!other || other == Artist) {
        RenameArtistTitle(Artist, Name);
        return true;
    }
    const int32_t id = Artist->ArtistId;
    // Songs by id: a move can free the album a pointer came from.
    std::vector<int32_t> songs;
    for (int a = 0; a < Artist->GetAlbumCount(); ++a) {
        auto* ref = static_cast<TKvoRefAlbumItem*>(Artist->GetItem(a));
        if (TKvoAlbumItem* album = ref ? ref->GetAlbumItem() : nullptr)
            for (int k = 0; k < album->GetSongCount(); ++k)
                if (TKvoSongItem* s = album->GetSong(k)) songs.push_back(s->SongId);
    }
    Paused([&] {
        for (int32_t sid : songs) {
            TKvoSongItem* s = m->Songs()->FindSongById(sid);
            if (!s) continue;
            QString album;
            s->GetAlbumName(album);
            MoveSongTo(s, Name, album);
        }
        // Songs the other artist's albums refused keep this artist.
        if (TKvoArtistItem* left = m->Artists()->FindArtistById(id); left && left->SongCount() == 0)
            DeleteArtistCore(id);
    });
    return true;
}

bool TKvoSongsManager::RenameAlbum(TKvoArtistItem* Artist, TKvoAlbumItem* Album, const QString& Name) {
    if (!Artist || !Album || Name.isEmpty() || !FLocalMan) return false;
    const int i = Artist->IndexOfAlbumName(Name);
    TKvoAlbumItem* other = i >= 0 ? Artist->GetAlbum(i) : nullptr;
    if (!other || other == Album) {
        RenameAlbumTitle(Album, Name);
        return true;
    }
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    const int32_t id = Album->AlbumId;
    const QString artistName = Artist->ArtistName();
    std::vector<int32_t> songs;
    for (int k = 0; k < Album->GetSongCount(); ++k)
        if (TKvoSongItem* s = Album->GetSong(k)) songs.push_back(s->SongId);
    Paused([&] {
        for (int32_t sid : songs)
            if (TKvoSongItem* s = m->Songs()->FindSongById(sid)) MoveSongTo(s, artistName, Name);
        if (TKvoAlbumItem* left = m->Albums()->FindAlbumById(id); left && left->GetSongCount() == 0)
            DeleteAlbumCore(id, false);
    });
    return true;
}

void TKvoSongsManager::MoveSongTo(TKvoSongItem* Song, const QString& ArtistName, const QString& AlbumName) {
    if (!Song || !FLocalMan) return;
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    const int32_t songId = Song->SongId;
    const int32_t oldArtistId = Song->ArtistId(), oldAlbumId = Song->AlbumId();
    QString oldAlbumName;
    Song->GetAlbumName(oldAlbumName);
    TKvoAlbumItem* oldAlbum = m->Albums()->FindAlbumById(oldAlbumId);

    TKvoSongData data;
    data.ArtistName = ArtistName;
    data.AlbumName = AlbumName;
    if (m->Artists()->IndexOfArtistName(ArtistName, aitNone) < 0) FLocalMan->AddArtist(&data, aitLocalFile, 0);
    const int ai = m->Artists()->IndexOfArtistName(ArtistName, aitNone);
    TKvoArtistItem* artist = ai >= 0 ? m->Artists()->GetArtist(ai) : nullptr;
    if (!artist) return;
    const int bi = artist->IndexOfAlbumName(AlbumName);
    TKvoAlbumItem* album = bi >= 0 ? artist->GetAlbum(bi) : nullptr;
    if (!album) {
        data.ArtistId = artist->ArtistId;
        if (oldAlbum) {
            data.Genres = oldAlbum->Genres;
            data.ReleaseDate = oldAlbum->ReleaseDate.toString(QStringLiteral("yyyy-MM-dd"));
        }
        album = FLocalMan->AddAlbum(&data, 0);
        if (!album) return;
        if (oldAlbum) album->ReleaseDate = oldAlbum->ReleaseDate;
    }
    if (artist->ArtistId == oldArtistId && album->AlbumId == oldAlbumId) return;
    // The target album keeps one song per title: a song it would refuse
    // stays where it is rather than being dropped from every album.
    const int same = album->IndexOfSongTitle(Song->Title());
    if (same >= 0 && album->GetSong(same) != Song) return;

    data.ArtistId = artist->ArtistId;
    data.AlbumId = album->AlbumId;
    data.SongName = Song->Title();
    data.SongType = Song->SongType;
    data.SongLength = static_cast<uint32_t>(std::max(0, Song->SongLength));
    data.Genres = Song->Genres;
    data.SongId = songId;
    // Without its file item the song could not be filed anew: it stays.
    TKvoFileItem* file = m->Files()->FindFileById(Song->FileId());
    if (!file) return;
    FLocalMan->AddSong(file, artist, songId, &data, album);
    if (album->IndexOfSongId(songId) < 0) return;
    const bool albumNameChanged = KvoSortKey(oldAlbumName) != KvoSortKey(album->AlbumName());
    if (album->AlbumId != oldAlbumId) {
        // The combined album of the old name is also the new one's when
        // only the artist changed: the song stays in it then.
        if (albumNameChanged) {
            TKvoAllCombineAlbumLinks* combined = m->CombineAlbums();
            const int ci = combined->IndexOfAlbumName(oldAlbumName);
            if (ci >= 0) {
                TKvoCombineAlbumItem* c = combined->GetCombineAlbum(ci);
                const int k = c->IndexOfSongTitleAndType(Song->Title(), Song->SongType);
                if (k >= 0) c->Delete(k);
            }
        }
        if (oldAlbum) {
            const int k = oldAlbum->IndexOfSongTitleAndType(Song->Title(), Song->SongType);
            if (k >= 0) oldAlbum->Delete(k);
        }
    }
    Song->SetArtistId(artist->ArtistId);
    Song->SetAlbumId(album->AlbumId);

    // Clean-up, each found again by id and removed only when empty (with
    // the before-delete events, so the views drop them first).
    if (TKvoAlbumItem* a = m->Albums()->FindAlbumById(oldAlbumId); a && a->GetSongCount() == 0)
        FLocalMan->DeleteAlbum(oldAlbumId);
    if (TKvoArtistItem* a = m->Artists()->FindArtistById(oldArtistId); a && oldArtistId != artist->ArtistId) {
        for (int i = a->GetCount() - 1; i >= 0; --i) {
            auto* ref = static_cast<TKvoRefAlbumItem*>(a->GetItem(i));
            TKvoAlbumItem* al = ref ? ref->GetAlbumItem() : nullptr;
            if (!al) a->Delete(i);
        }
        if (a->GetAlbumCount() == 0) FLocalMan->DeleteArtist(oldArtistId);
    }
    if (albumNameChanged) {
        TKvoAllCombineAlbumLinks* combined = m->CombineAlbums();
        const int ci = combined->IndexOfAlbumName(oldAlbumName);
        if (ci >= 0 && combined->GetCombineAlbum(ci)->SongCount() == 0) combined->Delete(ci);
    }
}

int TKvoSongsManager::SetSongRate(TKvoSongItem* Song, int32_t Rate) {
    if (!Song || Song->Rate == Rate) return 0;
    Song->Rate = Rate;
    return 1;
}

void TKvoSongsManager::DeleteSongCore(int32_t SongId, bool KeepAlbum) {
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    if (!m->Songs()->FindSongById(SongId)) return;
    if (!FDeleteLinks.Taken()) FDeleteLinks.Take(m);
    // Every file of the song goes with it: none is left naming a song that
    // is gone. A file another song still uses stays (one CUE track never
    // takes the sheet's audio file with it), naming that song then.
    for (const int32_t fileId : FDeleteLinks.FilesOf(m, SongId, 0)) {
        std::vector<int32_t> users = FDeleteLinks.SongsOf(m, fileId);
        users.erase(std::remove(users.begin(), users.end(), SongId), users.end());
        if (users.empty()) {
            DeleteFileCore(fileId);
        } else if (TKvoFileItem* f = m->Files()->FindFileById(fileId); f && f->SongId == SongId) {
            f->SongId = users.front();
        }
    }
    DropSong(SongId, KeepAlbum);
}

void TKvoSongsManager::DeleteFileKeepingSongs(int32_t FileId, const TKvoSongFileLinks& Links) {
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    if (!m->Files()->FindFileById(FileId)) return;
    // A song of the file that has another file stays, on that file when it
    // named this one; it is moved before the file goes, so that the habits
    // the file takes with it are not the song's.
    std::vector<int32_t> lone;
    for (const int32_t songId : Links.SongsOf(m, FileId)) {
        TKvoSongItem* song = m->Songs()->FindSongById(songId);
        if (!song) continue;
        const std::vector<int32_t> others = Links.FilesOf(m, songId, FileId);
        if (others.empty()) lone.push_back(songId);
        else if (song->FileId() == FileId) song->SetFileId(others.front());
    }
    DeleteFileCore(FileId);
    // A file the disk kept (it could not be removed) keeps its songs too.
    if (m->Files()->FindFileById(FileId)) return;
    for (const int32_t songId : lone) DropSong(songId, false);
}

void TKvoSongsManager::DropSong(int32_t SongId, bool KeepAlbum) {
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoSongItem* song = m->Songs()->FindSongById(SongId);
    if (!song) return;
    const int32_t albumId = song->AlbumId(), artistId = song->ArtistId();
    FLocalMan->DeleteSong(SongId);
    if (KeepAlbum) return;
    TKvoArtistItem* artist = m->Artists()->FindArtistById(artistId);
    TKvoAlbumItem* album = artist ? artist->FindAlbumById(albumId) : nullptr;
    if (album && album->GetSongCount() == 0) DeleteAlbumCore(albumId, false);
}

void TKvoSongsManager::DeleteFileCore(int32_t FileId) {
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoFileItem* file = m->Files()->FindFileById(FileId);
    if (!file) return;
    const int32_t dirId = file->DirId;
    if (DelSongWhenDelFile) {
        std::vector<int32_t> ids;
        m->GetSongIdsOfFile(FileId, ids);
        for (int32_t id : ids) {
            TKvoSongItem* s = m->Songs()->FindSongById(id);
            if (!s) continue;
            const int32_t albumId = s->AlbumId(), artistId = s->ArtistId();
            FLocalMan->DeleteSong(id);
            TKvoArtistItem* artist = m->Artists()->FindArtistById(artistId);
            TKvoAlbumItem* album = artist ? artist->FindAlbumById(albumId) : nullptr;
            if (album && album->GetSongCount() == 0) DeleteAlbumCore(albumId, false);
        }
    }
    FLocalMan->DeleteFile(FileId);
    if (!DelDirectoryIfFileNull) return;
    TKvoDirectoryItem* dir = m->Directories()->FindDirectoryById(dirId);
    if (dir && dir->GetFileCount() == 0) FLocalMan->DeleteDirectory(dirId);
}

void TKvoSongsManager::DeleteAlbumCore(int32_t AlbumId, bool KeepArtist) {
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoAlbumItem* album = m->Albums()->FindAlbumById(AlbumId);
    if (!album) return;
    const int32_t artistId = album->ArtistId();
    while ((album = m->Albums()->FindAlbumById(AlbumId)) && album->GetCount() > 0) {
        auto* ref = static_cast<TKvoRefSongItem*>(album->GetItem(0));
        const int32_t songId = ref->SongId();
        const int before = album->GetCount();
        DeleteSongCore(songId, true);
        album = m->Albums()->FindAlbumById(AlbumId);
        if (album && album->GetCount() == before) album->Delete(0);  // a song that is gone
    }
    FLocalMan->DeleteAlbum(AlbumId);
    if (KeepArtist) return;
    TKvoArtistItem* artist = m->Artists()->FindArtistById(artistId);
    if (artist && artist->GetAlbumCount() == 0) DeleteArtistCore(artistId);
}

void TKvoSongsManager::DeleteArtistCore(int32_t ArtistId) {
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoArtistItem* artist = nullptr;
    while ((artist = m->Artists()->FindArtistById(ArtistId)) && artist->GetCount() > 0) {
        const int32_t albumId = static_cast<TKvoRefAlbumItem*>(artist->GetItem(0))->AlbumId();
        const int before = artist->GetCount();
        DeleteAlbumCore(albumId, true);
        artist = m->Artists()->FindArtistById(ArtistId);
        if (artist && artist->GetCount() == before) artist->Delete(0);  // an album that is gone
    }
    FLocalMan->DeleteArtist(ArtistId);
}

void TKvoSongsManager::Deleting(const std::function<void()>& Delete) {
    // The links are taken once for the whole delete, at its first song.
    FDeleteLinks.Clear();
    try {
        Paused(Delete);
    } catch (...) {
        FDeleteLinks.Clear();
        throw;
    }
    FDeleteLinks.Clear();
    LibrarySizeChanged();
}

void TKvoSongsManager::DeleteSong(TKvoSongItem* Song, bool KeepAlbum) {
    if (!Song || !FLocalMan) return;
    const int32_t id = Song->SongId;
    Deleting([&] { DeleteSongCore(id, KeepAlbum); });
}

void TKvoSongsManager::DeleteSongs(const std::vector<TKvoSongItem*>& Songs, bool KeepAlbum) {
    if (!FLocalMan) return;
    // By id: deleting one song may free another the list names (an album
    // left empty goes with its songs).
    std::vector<int32_t> ids;
    for (const TKvoSongItem* s : Songs)
        if (s) ids.push_back(s->SongId);
    if (ids.empty()) return;
    Deleting([&] {
        for (const int32_t id : ids) DeleteSongCore(id, KeepAlbum);
    });
}

void TKvoSongsManager::DeleteAlbum(TKvoAlbumItem* Album, bool KeepArtist) {
    if (!Album || !FLocalMan) return;
    const int32_t id = Album->AlbumId;
    Deleting([&] { DeleteAlbumCore(id, KeepArtist); });
}

void TKvoSongsManager::DeleteArtist(TKvoArtistItem* Artist) {
    if (!Artist || !FLocalMan) return;
    const int32_t id = Artist->ArtistId;
    Deleting([&] { DeleteArtistCore(id); });
}

void TKvoSongsManager::DeleteDirectory(TKvoDirectoryItem* Folder) {
    if (!Folder || !FLocalMan) return;
    const int32_t id = Folder->DirId;
    Paused([&] { FLocalMan->DeleteDirectory(id); });
    LibrarySizeChanged();
}

void TKvoSongsManager::DeleteFileItem(const std::vector<TKvoFileItem*>& Files, bool WithSongs) {
    if (!FLocalMan) return;
    // By id: deleting one file must not leave a pointer to another behind.
    std::vector<int32_t> ids;
    for (const TKvoFileItem* f : Files)
        if (f) ids.push_back(f->FileId);
    if (ids.empty()) return;
    Deleting([&] {
        for (const int32_t id : ids) {
            if (!WithSongs) {
                DeleteFileCore(id);
                continue;
            }
            if (!FDeleteLinks.Taken()) FDeleteLinks.Take(FLocalMan->MediaManager.get());
            DeleteFileKeepingSongs(id, FDeleteLinks);
        }
    });
    RefreshMediaBrowser();
}

void TKvoSongsManager::DeleteCombineAlbum(TKvoCombineAlbumItem* Album) {
    if (!Album || !FLocalMan) return;
    const int32_t id = Album->AlbumId;
    Paused([&] { FLocalMan->DeleteCombineAlbumById(id); });
}

void TKvoSongsManager::RemoveMissingFiles() {
    if (!FLocalMan) return;
    // A song whose file is gone can never play again: it goes with its
    // file (and its album and artist when they are left empty), whatever
    // the file deletion does with songs elsewhere. Asking the disk for a
    // large library's files takes seconds: a thread asks, and the files it
    // found gone go in turns.
    if (FMissingFiles->Running()) return;
    FMissingFiles->Start();
}

bool TKvoSongsManager::RemovingMissingFiles() const { return FMissingFiles->Running(); }

int TKvoSongsManager::MostImportedInATurn() const { return FImporter ? FImporter->MostAddedInATurn() : 0; }

void TKvoSongsManager::RemoveGoneFile(int32_t FileId) {
    // The songs of the file go only when no other file of theirs is left
    // (the links were taken with the files looked at, and sorted on the
    // removal's thread). The disk was asked there too: not again here.
    const TKvoGoneFilesScope gone;
    DeleteFileKeepingSongs(FileId, FMissingFiles->Links());
}

void TKvoSongsManager::ClearLibrary() {
    if (!FLocalMan) return;
    // Nothing is left for a removal of missing files to remove.
    FMissingFiles->Stop(true);
    StopScan();
    // Nor are the files the scan found before it was stopped added after.
    FHeldFoundFiles.clear();
    FFoundReader->Clear();
    // A measure of the files that are going would be handed back after them.
    StopFilesSpaceThread();
    QFile::remove(AppPath() + QStringLiteral("DatabaseSongsCache.dat"));
    LocalSongSearcher->Stop();
    LocalSongSearcher->ClearResults();
    // The library is empty at once; freeing a large library's items takes
    // a while, so they go a run at a time, in turns of their own.
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    for (auto& items : m->TakeAll()) FClearedItems.push_back(std::move(items));
    PostFreeCleared();
    // Habits of a song played just before may still be on their way to disk,
    // to land after the removal below: the emptied habits follow them.
    if (m->WritesBehind()) m->SaveMyHabitsBehind();
    // A save being written puts its files in place after this removal would,
    // the library from before the clear (or some of its files) back on disk:
    // they go once that save is written.
    FLocalMan->ClearLibrary([this](std::function<void()> Remove) { FSaver->AfterWrite(std::move(Remove)); });
    SetDataModified(true);
    LibrarySizeChanged();
    // The playlists went with the rest: whoever lists them lists none now.
    if (OnPlaylistChanged) OnPlaylistChanged(this, -1);
}

void TKvoSongsManager::PostFreeCleared() {
    if (FClearedItems.empty() || std::exchange(FFreePosted, true)) return;
    QMetaObject::invokeMethod(
        FMessageWindow.get(),
        [this] {
            FFreePosted = false;
            FreeClearedItems(kFreeClearedTurnMs);
            PostFreeCleared();
        },
        Qt::QueuedConnection);
}

void TKvoSongsManager::FreeClearedItems(qint64 TurnMs) {
    QElapsedTimer clock;
    clock.start();
    // A run is short enough that one never holds the window; the clock is
    // looked at between runs.
    constexpr int kRun = 256;
    while (!FClearedItems.empty() && (TurnMs < 0 || clock.elapsed() < TurnMs)) {
        TKvoMediaItemObject* items = FClearedItems.front().get();
        if (items->GetCount() == 0) {
            FClearedItems.pop_front();
            continue;
        }
        TurnWork::Looked();
        TurnWork::Count(std::min(kRun, items->GetCount()));
        items->SetCount(std::max(0, items->GetCount() - kRun));
    }
}

void TKvoSongsManager::LibrarySizeChanged() {
    // Told once the whole change is done: the count read then is the
    // library's new one, where the files' own change comes midway.
    if (FLocalMan) FMediaFilesSpace = std::max<int64_t>(FLocalMan->MediaManager->Files()->FilesSize, 0);
    if (OnUpdateSongsSpace) OnUpdateSongsSpace(this);
}

void TKvoSongsManager::RescanLibrary() {
    if (!FLocalMan) return;
    StopScan();
    // The library's files are what they were: the total shown stays, and is
    // measured again in the background (files may have changed on the disk
    // meanwhile), moved by what the scan adds while it is measured. Set to
    // 0 it would read "0.00M" until a measure of the whole library ended.
    if (TKvoAllFileLinks* files = FLocalMan->MediaManager->Files(); files->FilesSize > 0) {
        ++files->SizeDoubts;
        PostFilesSpaceMeasure();
    } else {
        MeasureMediaFilesSpace();
    }
    if (OnUpdateSongsSpace) OnUpdateSongsSpace(this);
    FLocalMan->QuickSearched = false;
    FLocalMan->MyComputerScanned = false;
    FLocalMan->SetLastPath(QString());
    FLocalMan->SetSkipLast(false);
    FLocalMan->StartScan();
}

void TKvoSongsManager::ExploreFolder(const QString& Folder) { DesktopShell::OpenFolder(Folder); }

void TKvoSongsManager::SelectFileInExplorer(const QString& FileName) { DesktopShell::ShowInFileManager(FileName); }
