#include "shell/core/corenowplaying.h"

#include "platform/turnwork.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <malloc.h>
#include <utility>

#include "download/kvolocaldownloadmanager.h"
#include "download/kvosongdownloaditemexdata.h"
#include "download/multilinkdownloaditem.h"
#include "download/ultradownloadcaches.h"
#include "formats/formats.h"
#include "formats/playlistformat.h"
#include "formats/songdata.h"
#include "foundation/apppaths.h"
#include "foundation/kvolocalsettings.h"
#include "foundation/kvomediaplayersettings.h"
#include "foundation/ultradirectory.h"
#include "foundation/ultrareginifile.h"
#include "foundation/ultrasavedfile.h"
#include "foundation/ultratext.h"
#include "foundation/ultrathread.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"
#include "library/kvosongsmanager.h"
#include "platform/soundstream.h"
#include "playback/nowplayingsaver.h"
#include "playback/playcore.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvoonlinesonglinkdataitem.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchsonglinksgroupitem.h"
#include "shell/core/coredownloads.h"
#include "shell/core/corelibrary.h"
#include "shell/core/programcore.h"

namespace {
// How long an add waits, a turn at a time, while the library's save is
// being taken.
constexpr int kNowPlayingAddSaveWaitMs = 5;

// An existing regular file; an empty name (an online entry without a
// cached file) is none.
bool NowPlayingFileExists(const QString& Path) {
    if (Path.isEmpty()) return false;
    const QFileInfo info(Path);
    return info.exists() && info.isFile();
}
}  // namespace

// What AddFiles has still to add: the paths given, and the songs of the
// one being read (a playlist's entries, or the file itself). A folder of
// AddFolder is a pick too, which its files replace once walked.
// A pick goes in before the entry Before (0: at the end), which keeps its
// place whatever else changes in the list meanwhile.
struct TKvoCoreNowPlaying::TAdding {
    struct TPick {
        QString Path;
        quint64 Before = 0;
        bool Folder = false;
    };
    QList<TPick> Picks;
    qsizetype NextPick = 0;
    QStringList Songs;
    qsizetype NextSong = 0;
    // A playlist file's songs are being read, or a folder walked, on a
    // thread (its serial).
    quint64 Reading = 0;
    bool Walking = false;
    quint64 Before = 0;  // where the songs being read go
    int At = -1;         // where the entry Before was last seen
    int Appended = 0;    // songs appended this turn, still to be put in place
    int First = -1;      // the first entry added
    QElapsedTimer LastShown;
};

// A playlist file read apart: its songs' paths, handed over at its end.
// Or a folder walked apart: its files' paths, in order.
struct TKvoCoreNowPlaying::TPlaylistRead {
    quint64 Serial = 0;
    QString Path;
    QStringList Songs;
    bool Folder = false;
    quint64 Before = 0;  // where the folder's files go
};

// The saved list read apart.
struct TKvoCoreNowPlaying::TListRead {
    QString Path;
    QString CacheFolder;
    bool ClearLinks = true;
    TKvoSimplePlaylistManager::TReadEntries Read;
    QString Error;
    // Entries were changed as they were read (cached files, gone links).
    bool Changed = false;
    // The file's stamp while it was read (none when it changed meanwhile).
    TKvoNowPlayingSaver::TFileStamp Stamp;
    // The entries read, by EntryId, in their order.
    std::vector<quint64> Ids;
    std::vector<TUltraLinkObject*> Room;
    // Entries read so far, for the page to show while the read goes on.
    std::atomic<int> Entries{0};
};

namespace {
// The songs a playlist file lists (none when it cannot be read). Once
// Cancelled answers true, the read ends with the songs found so far.
QStringList NowPlayingPlaylistSongs(const QString& Path, std::function<bool()> Cancelled = {}) {
    QStringList songs;
    TKvoFormats formats;
    formats.SetFileName(Path);
    TKvoPlaylistFormat* list = formats.Playlist();
    if (!list) return songs;
    list->Cancelled = std::move(Cancelled);
    // Read as the library's playlist import reads it, never for itself.
    if (list->FileName().isEmpty()) list->SetFileName(Path);
    if (!list->LoadEntries()) return songs;
    songs.reserve(list->GetEntryCount());
    for (int i = 0; i < list->GetEntryCount(); ++i) songs << list->GetEntry(i)->FileName;
    return songs;
}

// Entries whose file is gone search their links again. True when any did.
bool NowPlayingClearGoneLinks(TKvoSimplePlaylistItem* Entries) {
    bool changed = false;
    for (int i = 0; i < Entries->GetCount(); ++i) {
        TKvoSimplePlaylistItem* e = Entries->GetItem(i);
        if (e->LinkGroups && e->LinkGroups->GetCount() > 0 && !NowPlayingFileExists(e->FilePath)) {
            e->LinkGroups->Clear();
            changed = true;
        }
    }
    return changed;
}

std::atomic<void (*)(const std::atomic<bool>&)> g_beforeWarmUp{nullptr};

// Heap memory freed by a large list is given back to the system: glibc
// keeps it otherwise, and a cleared list would hold on to it.
void NowPlayingGiveBackMemory() { malloc_trim(0); }
}  // namespace

TKvoCoreNowPlaying::TKvoCoreNowPlaying(TKvoProgramCore& Core) : FCore(Core) {
    auto start = std::make_shared<QElapsedTimer>();
    start->start();
    Clock = [start] { return start->elapsed() + 1; };
    NowPlayingList = std::make_unique<TKvoSimplePlaylistManager>();
    FSaver = std::make_unique<TKvoNowPlayingSaver>(&FCore, NowPlayingList.get());
    FWarmUp = std::thread([awaited = FWarmUpAwaited] {
        if (auto* hook = g_beforeWarmUp.load()) hook(*awaited);
        WarmUpPlayback();
    });
    FAddTurn = new QTimer(&FCore);
    FAddTurn->setObjectName(QStringLiteral("NowPlayingAddTurn"));
    FAddTurn->setSingleShot(true);
    FAddTurn->setInterval(0);
    QObject::connect(FAddTurn, &QTimer::timeout, &FCore, [this] {
        FAddTurn->setInterval(0);
        // Each song added goes into the library too: while the library's
        // save is being taken it would begin the taking again, and after a
        // few such restarts the rest of a large library is taken in one long
        // turn. The add waits for the taking, as the library's own imports do.
        const TKvoSongsManager* songs = NowPlayingList->SongsMan;
        if (FAdding && songs && songs->SaveTaking()) {
            FAddTurn->start(kNowPlayingAddSaveWaitMs);
            return;
        }
        try {
            AddTurn();
        } catch (const std::exception& e) {
            qWarning("now playing: adding files: %s", e.what());
            StopAdding();
        }
    });
    WireList();
}

TKvoCoreNowPlaying::~TKvoCoreNowPlaying() {
    if (FWarmUp.joinable()) FWarmUp.join();
    delete FAddTurn;
    FAddTurn = nullptr;
    WaitForReads();
    FSaver.reset();
    // The core's links to the other parts (the link search, the download
    // folder, the library): the list stops without them.
    NowPlayingList->SearchCaches = nullptr;
    NowPlayingList->OnSendSongToDownloadFolder = nullptr;
    NowPlayingList->OnPlayItemDownloadedDone = nullptr;
    NowPlayingList->OnAddSongItem = nullptr;
    NowPlayingList->SongsMan = nullptr;
    SongPlayedLink = nullptr;
    NowPlayingList->Shutdown();
    NowPlayingList.reset();
}

void TKvoCoreNowPlaying::FinishWarmUp() {
    FWarmUpAwaited->store(true);
    if (FWarmUp.joinable()) FWarmUp.join();
}

void TKvoCoreNowPlaying::SetBeforeWarmUpForTesting(void (*Hook)(const std::atomic<bool>&)) {
    g_beforeWarmUp.store(Hook);
}

TKvoMediaPlayerSettings* TKvoCoreNowPlaying::Player() const { return FCore.Settings().Player; }

TKvoPlayKernelSetting* TKvoCoreNowPlaying::PlaySet() const {
    return FCore.Settings().Local ? FCore.Settings().Local->PlaySet() : nullptr;
}

void TKvoCoreNowPlaying::Tell(const QString& Text) {
    if (!Text.isEmpty()) emit FCore.Notice(AppTitle(), Text);
}

// ---- events of the list, the play core and the play cache

void TKvoCoreNowPlaying::WireList() {
    TKvoSimplePlaylistManager* m = NowPlayingList.get();
    // What the list does by itself (a song started, its links found, its
    // cache done) may change what its file holds (the current entry, an
    // entry's links or file) without a save: the quit's save writes it.
    m->OnPlayingChanged = [this](TKvoSimplePlaylistManager*, int Index, bool Playing) {
        // The current entry is compared with the file's at the quit (a stop
        // or a pause leaves it as it was).
        RememberPlayingIndex(true);
        emit FCore.PlayingChanged(Index, Playing);
    };
    // The playing entry's length corrected: its row shows it and the list
    // is saved; no entry came or went.
    m->OnSongChanged = [this](TKvoSimplePlaylistManager*) {
        emit FCore.NowPlayingRowsChanged();
        Save();
    };
    // A played online entry left the list as the next one started.
    m->OnEntryRemoved = [this](TKvoSimplePlaylistManager*) { EntriesEdited(); };
    m->OnAfterPlay = [this](TKvoSimplePlaylistManager*) {
        // A start touches the entry that starts (its file, its links) and
        // no other: the quit looks at that one's record only.
        TKvoSimplePlaylistItem* e = NowPlayingList->PlayingItem();
        if (e) FTouched.push_back(e->EntryId());
        else MarkChanged();
        if (TKvoSongItem* song = e && SongPlayedLink ? e->GetSongItem() : nullptr) SongPlayedLink(song);
        emit FCore.SongStarted(NowPlayingList->PlayingIndex);
    };
    m->OnStreamMoved = [this](TKvoSimplePlaylistManager*) { emit FCore.PlayPositionChanged(); };
    m->OnPlayDone = [this](TKvoSimplePlaylistManager*, int Index) { emit FCore.PlayDone(Index); };
    m->OnNotifyStartSearch = [this](TKvoSimplePlaylistManager*, TKvoSimplePlaylistItem*) {
        MarkChanged();
        emit FCore.NowPlayingRowsChanged();
    };
    m->OnNotifyValidSong = [this](TKvoSimplePlaylistManager*, TKvoSimplePlaylistItem* e) {
        MarkChanged();
        emit FCore.NowPlayingRowsChanged();
        if (NowPlayingList->Playing && e == NowPlayingList->PlayingItem() && e->SearchItem)
            emit FCore.PlayStateText(Text("PlayState_SearchCacheBuffering").arg(e->SearchItem->Found) +
                                     QStringLiteral(", ") + TUltraText::ReadableCut(e->Title));
    };
    m->OnPlaySearchCache = [this](TKvoSimplePlaylistManager*, TKvoSimplePlaylistItem* e) {
        QString keyword = e->Title;
        if (!e->Artist.isEmpty()) keyword += QLatin1Char(' ') + e->Artist;
        if (keyword.isEmpty() || !NowPlayingList->SearchCaches) return;
        NowPlayingList->SearchCaches->StopSearch();
        NowPlayingList->SearchCaches->SearchSongLinks(keyword, TKvoSearchCaller::NowPlaying, true, nullptr, true);
    };
    m->OnRefreshView = [this](TKvoSimplePlaylistManager*) {
        MarkChanged();
        emit FCore.NowPlayingRowsChanged();
    };
    m->OnNotifySongDownloadDone = [this](TKvoSimplePlaylistManager*, TKvoSimplePlaylistItem* e) {
        MarkChanged();
        Tell(Text("Hint_SongDownloadDone").arg(TUltraText::ReadableCut(e->Title, TUltraText::ReadableNoteLength)));
    };
    m->PlayCore->OnSongPlaying = [this](TKvoPlayCore*, int) { emit FCore.SongInfoShown(); };
    m->PlayCore->OnKernelMessage = [this](TKvoPlayKernelObject*, const QString& Message) {
        emit FCore.PlayStateText(Message);
    };
    m->PlayCore->OnProtectedContent = [this](TKvoPlayCore*) { Tell(Text("Hint_DrmUsed")); };

    m->DownloadCaches->OnStateChanged = [this](TUltraDownloadCacheItem* Cache) {
        MarkChanged();
        emit FCore.NowPlayingRowsChanged();
        TKvoSimplePlaylistItem* e = NowPlayingList->PlayingItem();
        if (!NowPlayingList->Playing || !e || e->CacheItem != Cache) return;
        if (Cache->CacheState() == TUltraDownloadCacheItem::csBuffering)
            emit FCore.PlayStateText(Text("PromptSongCacheDoing"));
        else emit FCore.SongInfoShown();
    };
    if (TUltraDownloadCacheItem* slot = m->DownloadCaches->Item()) {
        slot->OnBufferingProgress = [this](TUltraDownloadCacheItem* Cache) {
            const qint64 now = Now();
            if (now - LastStatusTick <= StatusInterval) return;
            LastStatusTick = now;
            emit FCore.NowPlayingRowsChanged();
            TKvoSimplePlaylistItem* e = NowPlayingList->PlayingItem();
            if (!NowPlayingList->Playing || !e || e->CacheItem != Cache) return;
            const qint64 target =
                Cache->WaitTarget() > 0 ? Cache->WaitTarget() : TUltraDownloadCacheItem::PreBufferSize;
            const double pct = target > 0 ? double(Cache->BufferedSize) / double(target) * 100.0 : 0.0;
            emit FCore.PlayStateText(
                Text("PromptPlayCacheBuffering").arg(pct, 0, 'f', 2).arg(TUltraText::ReadableCut(e->Title)));
        };
        slot->OnProgress = [this](TUltraDownloadCacheItem*) {
            const qint64 now = Now();
            if (now - LastRefreshTick <= RefreshInterval) return;
            LastRefreshTick = now;
            emit FCore.NowPlayingRowsChanged();
        };
    }
}

// ---- the list's file and settings

void TKvoCoreNowPlaying::Load() {
    if (FLoaded) return;
    FLoaded = true;
    TKvoSimplePlaylistManager* m = NowPlayingList.get();
    const QString path = AppPath() + QStringLiteral("Playlist.dat");
    const QFileInfo info(path);
    // A list that has no file yet (a first start) is written at the quit,
    // empty or not: the next start finds its file in place.
    if (!info.exists()) MarkChanged();
    if (info.exists() && info.size() >= kReadAtOnceBytes) {
        // A long list is read apart; the window goes on meanwhile.
        auto read = std::make_shared<TListRead>();
        read->Path = path;
        read->CacheFolder = m->CacheFolder();
        const TKvoMediaPlayerSettings* settings = Player();
        read->ClearLinks = !settings || settings->DirectPlay->AfterStartupDownloadCachesCleared;
        FListRead = read;
        FReadingList = std::make_unique<TUltraThread>();
        FReadingList->OnExecute = [read, begins = ListReadBegins](TUltraThread*) {
            try {
                if (begins) begins();
                const TKvoNowPlayingSaver::TFileStamp stamp = TKvoNowPlayingSaver::StampOf(read->Path);
                read->Read = TKvoSimplePlaylistManager::ReadEntriesFromFile(read->Path, &read->Entries);
                // Known only when the file stayed as it was during the read.
                if (TKvoNowPlayingSaver::StampOf(read->Path) == stamp) read->Stamp = stamp;
                if (TKvoSimplePlaylistItem* entries = read->Read.Items.get()) {
                    // The saves' room for the entries, its pages given here.
                    read->Room.assign(size_t(entries->GetCount()), nullptr);
                    read->Ids.resize(size_t(entries->GetCount()));
                    for (int i = 0; i < entries->GetCount(); ++i) read->Ids[size_t(i)] = entries->GetItem(i)->EntryId();
                }
                // The entries' files are looked at here too, not on the
                // main thread: a file check per entry is most of a long
                // list's start.
                TKvoSimplePlaylistItem* entries = read->Read.Items.get();
                read->Changed = TKvoSimplePlaylistManager::ClearPlayCachesOf(entries, read->CacheFolder) > 0;
                if (entries && read->ClearLinks && NowPlayingClearGoneLinks(entries)) read->Changed = true;
            } catch (const std::exception& e) {
                read->Error = QString::fromLocal8Bit(e.what());
            }
        };
        FReadingList->OnTerminate = [this](TUltraThread*) { ListFileRead(); };
        FReadingList->Resume();
        return;
    }
    if (info.exists()) {
        try {
            m->LoadFromFile(path);
            FSavedPlayingIndex = m->PlayingIndex;
        } catch (const std::exception& e) {
            qWarning("now playing: cannot read %s: %s", qPrintable(path), e.what());
        }
    }
    m->PlayingIndex = -1;
    LoadDone(false);
}

int TKvoCoreNowPlaying::ListEntriesRead() const {
    return FListRead ? FListRead->Entries.load(std::memory_order_relaxed) : 0;
}

void TKvoCoreNowPlaying::ListFileRead() {
    if (!FReadingList) return;
    FReadingList->WaitFor();
    FReadingList.reset();
    std::shared_ptr<TListRead> read = std::move(FListRead);
    TKvoSimplePlaylistManager* m = NowPlayingList.get();
    if (std::exchange(FReadDropped, false)) {
        // The user emptied the list while it was read: what was read is not
        // the list any more. What is in it now (added since) stays as it
        // is, saved already; the read entries are freed on a thread.
        ForgetReadEdits();
        m->DiscardEntries(std::move(read->Read.Items));
        read.reset();
        LoadDone(true);
        if (std::exchange(FSaveAfterRead, false)) {
            try {
                Save();
            } catch (const std::exception& e) {
                qWarning("now playing: saving the list: %s", e.what());
            }
        }
        return;
    }
    // Entries added meanwhile follow the saved ones; one current now stays.
    const bool added = m->GetCount() > 0;
    const int current = m->PlayingIndex;
    bool edited = false;
    if (!read->Error.isEmpty()) {
        qWarning("now playing: cannot read %s: %s", qPrintable(read->Path), qPrintable(read->Error));
        ForgetReadEdits();
    } else {
        if (read->Changed) MarkChanged();
        FSavedPlayingIndex = read->Read.PlayingIndex;
        const int shown = m->GetCount();
        std::vector<qint64> ends = std::move(read->Read.Ends);
        m->AdoptEntries(std::move(read->Read), true);
        if (shown == 0) FSaver->KnowFile(read->Path, std::move(read->Ids), std::move(ends), read->Stamp);
        FSaver->GiveRoom(std::move(read->Room));
        // Entries the user removed from the whole list meanwhile (a file's,
        // the online ones) go from the read ones too, and the songs edited
        // meanwhile show in theirs.
        edited = EditReadEntries(m->GetCount() - shown);
    }
    read.reset();
    if (!added || current < 0) m->PlayingIndex = -1;
    // Nothing read was not walked either: what is in the list now keeps
    // its files.
    LoadDone(true);
    if (std::exchange(FSaveAfterRead, false) || added || edited) {
        try {
            Save();
        } catch (const std::exception& e) {
            qWarning("now playing: saving the list: %s", e.what());
        }
    }
}

void TKvoCoreNowPlaying::LoadDone(bool Walked) {
    TKvoSimplePlaylistManager* m = NowPlayingList.get();
    if (!Walked) {
        if (m->ClearPlayCaches() > 0) MarkChanged();
        const TKvoMediaPlayerSettings* settings = Player();
        if (!settings || settings->DirectPlay->AfterStartupDownloadCachesCleared)
            if (NowPlayingClearGoneLinks(m->Items.get())) MarkChanged();
    } else if (!m->Playing) {
        // The entries were looked at as they were read; the cache folder's
        // files belong to none of them. A song played meanwhile may be
        // caching there: its files stay.
        m->EmptyCacheFolder();
    }
    if (const TKvoPlayKernelSetting* set = PlaySet())
        if (m->PlayingIndex < 0 && set->LastPlayPosSaved && set->LastPlayIndex >= 0 &&
            set->LastPlayIndex < m->GetCount())
            m->PlayingIndex = set->LastPlayIndex;
    emit FCore.NowPlayingChanged();
}

void TKvoCoreNowPlaying::RememberPlayingIndex(bool Save) {
    // The library settings are written with the rest of them at quit.
    TKvoPlayKernelSetting* set = PlaySet();
    const int playing = NowPlayingList->PlayingIndex;
    if (!set || playing < 0 || set->LastPlayIndex == playing) return;
    set->LastPlayIndex = playing;
    if (Save) FCore.Settings().Local->SaveAll();
}

void TKvoCoreNowPlaying::Save() {
    RememberPlayingIndex(false);
    // What changed so far is in this save.
    FChanged = false;
    FTouched.clear();
    FSavedPlayingIndex = NowPlayingList->PlayingIndex;
    // The saved list is not written over before it is in, unless the user
    // emptied the list meanwhile: then the file is the one thing left of it.
    if (FReadingList && !FReadDropped) {
        FSaveAfterRead = true;
        return;
    }
    FSaver->Save(AppPath() + QStringLiteral("Playlist.dat"));
    WritePlayingIndex();
}

void TKvoCoreNowPlaying::SaveChanges() {
    RememberPlayingIndex(false);
    if (!FChanged && FTouched.empty() && NowPlayingList->PlayingIndex == FSavedPlayingIndex) {
        WritePlayingIndex();
        return;
    }
    // Songs played and nothing else: the current entry and the played
    // entries' own bytes change in the file, the other entries' records
    // stay where they are (a long list is not written anew for them).
    if (!FChanged && !FReadingList && !IsSaving()) {
        try {
            if (FSaver->SaveInPlace(AppPath() + QStringLiteral("Playlist.dat"), FTouched)) {
                FTouched.clear();
                FSavedPlayingIndex = NowPlayingList->PlayingIndex;
                WritePlayingIndex();
                return;
            }
        } catch (const std::exception& e) {
            qWarning("now playing: saving the list in place: %s", e.what());
        }
    }
    Save();
}

bool TKvoCoreNowPlaying::HasWorkForQuit() const {
    return FChanged || !FTouched.empty() || NowPlayingList->PlayingIndex != FSavedPlayingIndex || IsSaving() ||
           FReadingList;
}

void TKvoCoreNowPlaying::WritePlayingIndex() {
    // Written only when it changed (an entry index read back as what it is,
    // or no entry and no key), by the settings' writer thread once the store
    // goes: a song start never waits for the disk.
    TUltraRegIniFile ini;
    ini.SetPath(AppPath() + AppIniFileName());
    const QString section = QStringLiteral("Playlist"), key = QStringLiteral("PlayingIndex");
    const int playing = NowPlayingList->PlayingIndex;
    if (ini.ReadSectionInteger(section, key, -1) == playing) return;
    ini.WriteSectionInteger(section, key, playing);
}

int TKvoCoreNowPlaying::SavesBegun() const { return FSaver->Begun(); }

bool TKvoCoreNowPlaying::IsSaving() const { return FSaver->Running() || FSaveAfterRead; }

void TKvoCoreNowPlaying::FinishSaves() {
    if (FReadingList) {
        FReadingList->WaitFor();
        ListFileRead();
    }
    FSaver->WaitFor();
}

void TKvoCoreNowPlaying::WaitForReads() {
    AbandonWalks();
    for (auto& r : FPlaylistReads) r.first->Terminate();
    for (auto& r : FPlaylistReads) r.first->WaitFor();
    FPlaylistReads.clear();
    if (FReadingList) FReadingList->WaitFor();
    FReadingList.reset();
    FListRead.reset();
}

void TKvoCoreNowPlaying::ApplySettings() {
    TKvoSimplePlaylistManager* m = NowPlayingList.get();
    if (const TKvoMediaPlayerSettings* s = Player()) {
        m->PlayCore->SetDirectSoundVolumeFixed(s->General->DirectSoundVolumeFixed);
        m->PlayCore->SetDirectSoundUsed(s->General->DirectSoundUsed);
        m->TryPlayAutoDeleted = s->Search->TryPlayAutoDeleted;
        m->CacheDoneMoveToDownloaded = s->DirectPlay->CacheDoneMoveToDownloaded;
        m->DownloadCaches->SetConnectionCount(s->DirectPlay->CacheDownloadThreadCount);
    }
    if (const TKvoPlayKernelSetting* set = PlaySet()) {
        m->PlayCore->Repeat = set->Repeated ? 1 : 0;
        m->PlayCore->Shuffle = set->Shuffled ? 1 : 0;
        emit FCore.PlayModeApplied(set->Repeated, set->Shuffled);
    }
}

void TKvoCoreNowPlaying::Shutdown() {
    StopAdding();
    FinishSaves();
    NowPlayingList->Shutdown();
}

// ---- playing

bool TKvoCoreNowPlaying::IsPlaying() const { return NowPlayingList->Playing; }

int TKvoCoreNowPlaying::PlayingIndex() const { return NowPlayingList->PlayingIndex; }

int TKvoCoreNowPlaying::IndexOfKeyword(const QString& Keyword) const { return NowPlayingList->IndexOfKeyword(Keyword); }

// A look for a keyword over turns of the event loop.
struct TKvoCoreNowPlaying::TKeywordLook {
    QString Key;
    QPointer<QObject> Context;
    std::function<void(int)> Done;
    int Next = 0;        // the first entry not looked at
    quint64 LastId = 0;  // the entry before it
    int Restarts = 0;
};

void TKvoCoreNowPlaying::FindKeyword(const QString& Keyword, QObject* Context, std::function<void(int Index)> Done) {
    auto look = std::make_shared<TKeywordLook>();
    look->Key = Keyword;
    look->Context = Context;
    look->Done = std::move(Done);
    KeywordTurn(look);
}

void TKvoCoreNowPlaying::KeywordTurn(const std::shared_ptr<TKeywordLook>& Look) {
    if (!Look->Context || !Look->Done) return;
    const TKvoSimplePlaylistManager* m = NowPlayingList.get();
    if (Look->Next > 0) {
        const TKvoSimplePlaylistItem* last = m->GetItem(Look->Next - 1);
        if ((!last || last->EntryId() != Look->LastId) && Look->Restarts < kKeywordRestarts) {
            ++Look->Restarts;
            Look->Next = 0;
        }
    }
    // Entries far apart in memory cost a cache miss or more each: the turn
    // is bounded by time, not by a count that a slow machine would take
    // long over.
    QElapsedTimer turn;
    turn.start();
    int found = -1;
    do {
        found = m->IndexOfKeywordIn(Look->Key, Look->Next, kKeywordStretch);
        TurnWork::Looked();
        TurnWork::Count(kKeywordStretch);
        Look->Next += kKeywordStretch;
    } while (found < 0 && Look->Next < m->GetCount() && turn.elapsed() < kKeywordTurnMs);
    if (found >= 0 || Look->Next >= m->GetCount()) {
        std::function<void(int)> done = std::move(Look->Done);
        Look->Done = nullptr;
        done(found);
        return;
    }
    Look->LastId = m->GetItem(Look->Next - 1)->EntryId();
    QTimer::singleShot(0, &FCore, [this, Look] {
        try {
            KeywordTurn(Look);
        } catch (const std::exception& e) {
            qWarning("now playing: looking for a keyword: %s", e.what());
        }
    });
}

TKvoSongInfo TKvoCoreNowPlaying::Entry(int Index) const {
    TKvoSongInfo info;
    if (TKvoSimplePlaylistItem* e = NowPlayingList->GetItem(Index)) {
        info.Valid = true;
        info.Title = e->Title;
        info.Artist = e->Artist;
        // Found through the library, which may have opened since the list
        // last looked.
        if (const TKvoSongItem* song = e->GetSongItem()) {
            info.SongId = uint32_t(song->SongId);
            info.Rating = song->Rate;
        }
    }
    return info;
}

// Playing or stopping changes no entry but the look of two: the rows are
// painted anew, never laid out again (that costs a long list's length).
void TKvoCoreNowPlaying::PlayIndex(int Index) {
    NowPlayingList->Play(Index);
    emit FCore.NowPlayingRowsChanged();
}

void TKvoCoreNowPlaying::StopPlayback() {
    NowPlayingList->Stop();
    emit FCore.NowPlayingRowsChanged();
    emit FCore.PlaybackStopped();
}

void TKvoCoreNowPlaying::Clear() {
    TKvoSimplePlaylistManager* m = NowPlayingList.get();
    ++FClears;
    // Songs still coming in would fill the list the user just emptied.
    StopAdding();
    m->Stop();
    if (m->SearchCaches) m->SearchCaches->StopSearch();
    // Every entry goes and the cache folder is emptied with them. A long
    // saved list still being read is emptied too: it never comes in.
    const bool freed = m->GetCount() > 0;
    m->Clear(true);
    if (FReadingList) {
        FReadDropped = true;
        FSaveAfterRead = false;
    }
    // An empty list has no entry to take up next time.
    if (TKvoPlayKernelSetting* set = PlaySet()) set->LastPlayIndex = -1;
    // A long list gives its memory back once its thread has freed it, as
    // does the saved list being read, dropped when read. A walk of the whole
    // heap for the memory of no entry (an empty list cleared while the saved
    // one is read) would hold up the window for nothing.
    if (freed && !m->IsFreeingEntries() && !FReadingList) NowPlayingGiveBackMemory();
    emit FCore.NowPlayingChanged();
    emit FCore.NowPlayingHalted();
    Save();
}

void TKvoCoreNowPlaying::EntriesEdited() {
    emit FCore.NowPlayingChanged();
    Save();
}

// ---- adding entries

int TKvoCoreNowPlaying::InsertPosition() const {
    const int count = NowPlayingList->GetCount();
    const int mode = Player() ? Player()->Download->PlayCompleteMode : 0;
    const int playing = NowPlayingList->PlayingIndex;
    switch (mode) {
    case 0: return playing >= 0 ? std::min(playing + 1, count) : count;
    // Before the current entry; with nothing current, at the top.
    case 2: return playing >= 0 ? std::min(playing, count) : 0;
    default: return count;
    }
}

TKvoSimplePlaylistItem* TKvoCoreNowPlaying::NewEntryAt(int Index) {
    TKvoSimplePlaylistManager* m = NowPlayingList.get();
    const int at = Index >= 0 ? Index : InsertPosition();
    if (at >= m->GetCount()) return m->AddNewItem();
    TKvoSimplePlaylistItem* e = m->InsertItem(at);
    // The current entry stays current.
    if (m->PlayingIndex >= at) ++m->PlayingIndex;
    return e;
}

void TKvoCoreNowPlaying::FillLocalEntry(TKvoSimplePlaylistItem* Entry, const QString& Path) {
    if (!Entry->FilePath.isEmpty() && !Entry->Title.isEmpty()) return;
    Entry->FilePath = Path;
    if (NowPlayingFileExists(Path)) {
        Entry->FileSize = QFileInfo(Path).size();
        TKvoFormats formats;
        formats.SetFileName(Path);
        if (formats.Item) {
            try {
                formats.ReadDetail();
                if (const TKvoSongData* d = formats.Detail()) {
                    Entry->Duration = int32_t(d->SongLength);
                    Entry->SongType = uint8_t(d->SongType);
                    if (Entry->Title.isEmpty()) Entry->Title = d->SongName;
                    if (Entry->Artist.isEmpty()) Entry->Artist = d->ArtistName;
                    if (Entry->Album.isEmpty()) Entry->Album = d->AlbumName;
                }
            } catch (const std::exception& e) {
                qWarning("now playing: cannot read the tags of %s: %s", qPrintable(Path), e.what());
            }
        }
    }
    Entry->Title = Entry->Title.trimmed();
    Entry->Artist = Entry->Artist.trimmed();
    Entry->Album = Entry->Album.trimmed();
    if (Entry->Title.isEmpty()) Entry->Title = QFileInfo(Path).completeBaseName();
}

TKvoSimplePlaylistItem* TKvoCoreNowPlaying::NewSongEntry(int Index, TKvoPlayItemKind Kind, uint8_t SongType,
                                                         const QString& Title, const QString& Artist,
                                                         const QString& Album, int64_t Size) {
    TKvoSimplePlaylistItem* e = NewEntryAt(Index);
    e->ItemKind = Kind;
    e->SongType = SongType;
    e->Title = Title;
    e->Artist = Artist;
    e->Album = Album;
    e->FileSize = Size;
    e->Duration = 0;
    return e;
}

int TKvoCoreNowPlaying::ShowNewEntry(TKvoSimplePlaylistItem* Entry, bool PlayNow) {
    const int index = NowPlayingList->IndexOfItem(Entry);
    emit FCore.NowPlayingChanged();
    if (PlayNow) NowPlayingList->Play(index);
    emit FCore.NowPlayingEntryAdded(index, PlayNow);
    return index;
}

int TKvoCoreNowPlaying::AddLocalFile(const QString& Path, uint8_t SongType, int Index, bool PlayNow, int32_t Size,
                                     const QString& Album, const QString& Artist, const QString& Title) {
    if (!NowPlayingFileExists(Path)) return -1;
    if (PlayNow) NowPlayingList->Stop();
    TKvoSimplePlaylistItem* e = NewSongEntry(Index, TKvoPlayItemKind::LocalFile, SongType, Title, Artist, Album, Size);
    e->FilePath = Path;
    if (e->LinkGroups) e->LinkGroups->Clear();
    return ShowNewEntry(e, PlayNow);
}

// ---- adding files

bool TKvoCoreNowPlaying::IsAdding() const { return FAdding != nullptr; }

bool TKvoCoreNowPlaying::IsReadingPlaylist() const { return FAdding && FAdding->Reading != 0 && !FAdding->Walking; }

bool TKvoCoreNowPlaying::IsWalkingFolder() const { return FAdding && FAdding->Reading != 0 && FAdding->Walking; }

void TKvoCoreNowPlaying::AddFiles(const QStringList& Paths) { Enqueue(Paths, 0); }

int TKvoCoreNowPlaying::InsertFiles(const QStringList& Paths, int Index) {
    TKvoSimplePlaylistManager* m = NowPlayingList.get();
    const int at = Index >= 0 ? Index : InsertPosition();
    const TKvoSimplePlaylistItem* before = at < m->GetCount() ? m->GetItem(at) : nullptr;
    const bool first = !FAdding;
    const int count = m->GetCount();
    Enqueue(Paths, before ? before->EntryId() : 0);
    if (!first || !FAdding) return 0;
    // A few songs are in at once; a long playlist goes on over later turns.
    FAddTurn->stop();
    AddTurn();
    return m->GetCount() - count;
}

void TKvoCoreNowPlaying::Enqueue(const QStringList& Paths, quint64 Before) {
    if (Paths.isEmpty()) return;
    if (!FAdding) {
        FAdding = std::make_unique<TAdding>();
        FAdding->LastShown.start();
    }
    for (const QString& path : Paths) FAdding->Picks.append({path, Before});
    // The songs come on later turns of the event loop.
    FAddTurn->start();
}

void TKvoCoreNowPlaying::AddFolder(const QString& Folder) {
    if (Folder.isEmpty()) return;
    if (!FAdding) {
        FAdding = std::make_unique<TAdding>();
        FAdding->LastShown.start();
    }
    // Walked when its turn among the picks comes: what was asked before it
    // goes in first.
    FAdding->Picks.append({Folder, 0, true});
    FAddTurn->start();
}

void TKvoCoreNowPlaying::StopAdding() {
    if (FAddTurn) FAddTurn->stop();
    FAdding.reset();
    AbandonWalks();
    // The playlist files being read serve no add any more.
    for (auto& r : FPlaylistReads) r.first->Terminate();
}

void TKvoCoreNowPlaying::AbandonWalks() {
    for (auto it = FPlaylistReads.begin(); it != FPlaylistReads.end();) {
        if (!it->second->Folder) {
            ++it;
            continue;
        }
        // It tells nobody of its end: what it found goes with it.
        it->first->OnTerminate = nullptr;
        TUltraThread::Abandon(std::move(it->first));
        it = FPlaylistReads.erase(it);
    }
}

void TKvoCoreNowPlaying::AddFileEntry(const QString& Path) {
    if (!NowPlayingFileExists(Path)) return;
    {
        // A playlist inside a playlist is not followed.
        TKvoFormats formats;
        formats.SetFileName(Path);
        if (formats.Playlist()) return;
    }
    TKvoSimplePlaylistManager* m = NowPlayingList.get();
    TKvoSimplePlaylistItem* e = m->AddNewItem();
    e->ItemKind = TKvoPlayItemKind::LocalFile;
    FillLocalEntry(e, Path);
    ++FAdding->Appended;
    // The user is not told of each song.
    if (m->SongsMan) FCore.Library().AddFileToLibrary(Path, false);
}

void TKvoCoreNowPlaying::PlaceAppended() {
    TAdding& a = *FAdding;
    const int n = std::exchange(a.Appended, 0);
    if (n == 0) return;
    TKvoSimplePlaylistManager* m = NowPlayingList.get();
    int at = m->GetCount() - n;
    if (a.Before != 0) {
        const TKvoSimplePlaylistItem* before = m->GetItem(a.At);
        if (!before || before->EntryId() != a.Before) {
            // Moved by an edit meanwhile (seldom): looked for once.
            before = m->FindItemById(a.Before);
            a.At = m->IndexOfItem(before);
        }
        if (a.At >= 0 && a.At < m->GetCount() - n) {
            // The turn's songs move in together: the entries after them
            // move once a turn, not once a song.
            m->MoveLastEntries(n, a.At);
            at = a.At;
            a.At += n;
        } else {
            a.Before = 0;  // the entry went: the rest is appended
        }
    }
    if (a.First < 0) a.First = at;
}

void TKvoCoreNowPlaying::ReadPlaylistApart(const QString& Path) {
    auto read = std::make_shared<TPlaylistRead>();
    read->Serial = ++FReadSerial;
    read->Path = Path;
    FAdding->Reading = read->Serial;
    auto thread = std::make_unique<TUltraThread>();
    thread->OnExecute = [read](TUltraThread* Self) {
        try {
            // An add stopped (the list cleared, the program quitting) ends
            // the read: a long list is not read to its end for nothing.
            read->Songs = NowPlayingPlaylistSongs(read->Path, [Self] { return Self->Terminated(); });
        } catch (const std::exception& e) {
            qWarning("now playing: reading %s: %s", qPrintable(read->Path), e.what());
        }
    };
    thread->OnTerminate = [this, serial = read->Serial](TUltraThread*) { PlaylistRead(serial); };
    TUltraThread* t = thread.get();
    FPlaylistReads.emplace_back(std::move(thread), std::move(read));
    t->Resume();
}

void TKvoCoreNowPlaying::WalkFolderApart(const QString& Path) {
    auto read = std::make_shared<TPlaylistRead>();
    read->Serial = ++FReadSerial;
    read->Path = Path;
    read->Folder = true;
    read->Before = FAdding->Before;
    FAdding->Reading = read->Serial;
    FAdding->Walking = true;
    QString exts = TKvoFormats::AllExts();
    exts.remove(QLatin1Char('*'));
    auto thread = std::make_unique<TUltraThread>();
    // The body shares nothing with the core but the read: an abandoned walk
    // may outlive the core.
    thread->OnExecute = [read, exts, begins = FolderWalkBegins](TUltraThread* Self) {
        const std::function<bool()> cancelled = [Self] { return Self->Terminated(); };
        try {
            if (begins) begins(cancelled);
            if (cancelled()) return;
            TUltraDirectory dir;
            dir.Cancelled = cancelled;
            dir.SetExtFilter(exts);
            dir.SetDirectory(read->Path);  // lists the tree
            QStringList files = std::move(dir.Files);
            // A folder's files come in a stable order, parents before
            // subfolders.
            files.sort();
            read->Songs = std::move(files);
        } catch (const std::exception& e) {
            qWarning("now playing: walking %s: %s", qPrintable(read->Path), e.what());
            read->Songs.clear();
        }
    };
    // Told by the thread, which the core owns until it is abandoned (its
    // end then tells nobody); the walk is found by its serial.
    thread->OnTerminate = [this, serial = read->Serial](TUltraThread*) { PlaylistRead(serial); };
    TUltraThread* t = thread.get();
    FPlaylistReads.emplace_back(std::move(thread), std::move(read));
    t->Resume();
}

void TKvoCoreNowPlaying::PlaylistRead(quint64 Serial) {
    const auto it = std::find_if(FPlaylistReads.begin(), FPlaylistReads.end(),
                                 [Serial](const auto& r) { return r.second->Serial == Serial; });
    if (it == FPlaylistReads.end()) return;
    it->first->WaitFor();
    std::shared_ptr<TPlaylistRead> read = std::move(it->second);
    FPlaylistReads.erase(it);
    // An add stopped meanwhile (the list cleared) takes nothing of it.
    if (!FAdding || FAdding->Reading != read->Serial) return;
    FAdding->Reading = 0;
    FAdding->Walking = false;
    if (read->Folder) {
        // The folder's files take its place among the picks, in their
        // order, ahead of what was asked after it; the picks done go.
        TAdding& a = *FAdding;
        QList<TAdding::TPick> picks;
        picks.reserve(read->Songs.size() + a.Picks.size() - a.NextPick);
        for (QString& file : read->Songs) picks.append({std::move(file), read->Before});
        for (qsizetype i = a.NextPick; i < a.Picks.size(); ++i) picks.append(std::move(a.Picks[i]));
        a.Picks = std::move(picks);
        a.NextPick = 0;
        read.reset();
        FAddTurn->start();
        return;
    }
    FAdding->Songs = std::move(read->Songs);
    FAdding->NextSong = 0;
    read.reset();
    FAddTurn->start();
}

void TKvoCoreNowPlaying::AddTurn() {
    if (!FAdding) return;
    TAdding& a = *FAdding;
    // The songs of a playlist file read apart are not in yet.
    if (a.Reading) return;
    // Songs are added for a short stretch, then the window repaints and
    // hears the user; a turn per song would spend more on the event loop
    // than on the songs.
    QElapsedTimer turn;
    turn.start();
    while (turn.elapsed() < kAddTurnMs) {
        TurnWork::Looked();
        TurnWork::Count();
        if (a.NextSong < a.Songs.size()) {
            // Each path is dropped once taken: a long playlist's paths are
            // not kept beside its entries.
            const QString path = std::exchange(a.Songs[a.NextSong++], QString());
            try {
                AddFileEntry(path);
            } catch (const std::exception& e) {
                // One unreadable file does not end the add.
                qWarning("now playing: adding %s: %s", qPrintable(path), e.what());
            }
            continue;
        }
        if (a.NextPick >= a.Picks.size()) break;
        // The songs of the pick before go to their place first.
        PlaceAppended();
        const TAdding::TPick pick = a.Picks.at(a.NextPick++);
        a.Songs.clear();
        a.NextSong = 0;
        if (pick.Before != a.Before) {
            a.Before = pick.Before;
            a.At = -1;
        }
        const QString& picked = pick.Path;
        if (pick.Folder) {
            // Walked on a thread: the add goes on when its files are in.
            WalkFolderApart(picked);
            return;
        }
        if (!NowPlayingFileExists(picked)) continue;
        bool playlist = false;
        {
            TKvoFormats formats;
            formats.SetFileName(picked);
            playlist = formats.Playlist() != nullptr;
        }
        if (!playlist) {
            a.Songs << picked;
            continue;
        }
        // A playlist file stands for the songs it lists, never for itself.
        // A long one is read (its entries' files looked for) on a thread:
        // the add goes on when its songs are in.
        if (QFileInfo(picked).size() >= kPlaylistAtOnceBytes) {
            ReadPlaylistApart(picked);
            return;
        }
        a.Songs = NowPlayingPlaylistSongs(picked);
    }
    PlaceAppended();
    if (a.NextSong < a.Songs.size() || a.NextPick < a.Picks.size()) {
        // The views follow now and then, not after every turn.
        if (a.LastShown.elapsed() >= kAddShowMs) {
            a.LastShown.start();
            emit FCore.NowPlayingChanged();
        }
        FAddTurn->start();
        return;
    }
    const int first = a.First;
    FAdding.reset();
    emit FCore.NowPlayingChanged();
    Save();
    if (first >= 0) emit FCore.NowPlayingEntryAdded(first, false);
}

int TKvoCoreNowPlaying::AddKeyword(const QString& Keyword, bool PlayWhenIdle, bool Quiet) {
    TKvoSimplePlaylistManager* m = NowPlayingList.get();
    TKvoSimplePlaylistItem* e = m->AddKeywordItem(Keyword, -1);
    if (!e) return -1;
    const int index = m->IndexOfItem(e);
    if (!m->Playing && PlayWhenIdle) PlayIndex(index);
    emit FCore.NowPlayingChanged();
    if (!Quiet)
        Tell(Text("Hint_AddPlayCacheItem").arg(TUltraText::ReadableCut(e->Title, TUltraText::ReadableNoteLength)));
    m->StartCaches();
    return index;
}

int TKvoCoreNowPlaying::AddSearchResult(const QString& Keyword, const TKvoOnlineSongLinkDataItem* Result,
                                        uint8_t SongType, const QString& Title, const QString& Artist,
                                        const QString& Album, int32_t Size, bool PlayNow) {
    if (!Result || !Result->FirstUrl()) return -1;
    if (PlayNow) NowPlayingList->Stop();
    TKvoSimplePlaylistItem* e = NewSongEntry(-1, TKvoPlayItemKind::OnlineSong, SongType, Title, Artist, Album, Size);
    e->FilePath = Result->FirstUrl()->Url;
    e->LinkGroups->Clear();
    TKvoSongSearchSongLinksGroupItem* g = e->LinkGroups->AddGroupItem();
    Result->AssignTo(g->Result.get());
    g->Result->SearchKeyword = Keyword;
    e->SelectedLink = 0;
    return ShowNewEntry(e, PlayNow);
}

int TKvoCoreNowPlaying::AddOnlineSong(const QString& Keyword, const TKvoOnlineSongLinkDataItem* Result, bool Play) {
    if (!Result) return -1;
    return AddSearchResult(Keyword, Result, Result->FormatType, Result->Title, Result->Artist, Result->Album,
                           Result->FileSize, Play);
}

int TKvoCoreNowPlaying::AddLibrarySong(TKvoSongItem* Song, int Index) {
    if (!Song) return -1;
    QString file, artist, album;
    Song->GetFileName(file);
    Song->GetArtistName(artist);
    Song->GetAlbumName(album);
    if (NowPlayingFileExists(file)) {
        const int at = AddLocalFile(file, uint8_t(Song->SongType), Index, false, 0, album, artist, Song->Title());
        if (TKvoSimplePlaylistItem* e = NowPlayingList->GetItem(at)) {
            e->SongItem = Song;
            if (e->Duration <= 0) e->Duration = Song->SongLength;
            // The size column shows the file's bytes, as for any local file.
            if (e->FileSize <= 0) e->FileSize = QFileInfo(file).size();
        }
        return at;
    }
    // The file is gone: the song is searched for online.
    const QString keyword = artist.isEmpty() ? Song->Title() : Song->Title() + QLatin1Char(' ') + artist;
    TKvoSimplePlaylistItem* e = NowPlayingList->AddKeywordItem(keyword, Index);
    if (!e) return -1;
    e->SongItem = Song;
    emit FCore.NowPlayingChanged();
    NowPlayingList->StartCaches();
    return NowPlayingList->IndexOfItem(e);
}

int TKvoCoreNowPlaying::AddLibrarySongs(const std::vector<TKvoSongItem*>& Songs) {
    // Each song goes at its own index: at a fixed place ("after the current
    // entry", "at the top") songs added one by one would stack up last to
    // first.
    int at = InsertPosition();
    quint64 first = 0;
    for (TKvoSongItem* song : Songs) {
        const int index = AddLibrarySong(song, at);
        if (index < 0) continue;
        if (!first) first = NowPlayingList->GetItem(index)->EntryId();
        at = index + 1;
    }
    return first ? NowPlayingList->IndexOfItem(NowPlayingList->FindItemById(first)) : -1;
}

int TKvoCoreNowPlaying::AddFinishedDownload(const TUltraMultiLinkDownloadItem* Job) {
    const auto* data = Job ? dynamic_cast<const TKvoSongDownloadItemExData*>(JobUserData(Job)) : nullptr;
    if (!data) return -1;
    const QString path = Job->GetFinalPath();
    if (!NowPlayingFileExists(path)) return -1;
    TKvoSimplePlaylistItem* e = NewEntryAt(-1);
    e->ItemKind = TKvoPlayItemKind::LocalFile;
    if (const TKvoOnlineSongLinkDataItem* r = data->SearchResult.get()) {
        e->Title = r->Title;
        e->Artist = r->Artist;
        e->Album = r->Album;
    }
    FillLocalEntry(e, path);
    if (e->LinkGroups) {
        e->LinkGroups->Clear();
        if (data->SearchResult) data->SearchResult->AssignTo(e->LinkGroups->AddGroupItem()->Result.get());
    }
    emit FCore.NowPlayingChanged();
    return NowPlayingList->IndexOfItem(e);
}

void TKvoCoreNowPlaying::PlayFinishedDownload(const TUltraMultiLinkDownloadItem* Job) {
    const int index = AddFinishedDownload(Job);
    if (index < 0 || index >= NowPlayingList->GetCount()) return;
    const int mode = Player() ? Player()->Download->PlayCompleteMode : 0;
    if (mode == 2 || !NowPlayingList->Playing) NowPlayingList->Play(index);
    emit FCore.NowPlayingChanged();
}

namespace {
// Entry of the downloads' finished catalog, or nullptr.
const TUltraMultiLinkDownloadItem* NowPlayingCatalogJob(TKvoProgramCore& Core, int Entry) {
    const TKvoLocalDownloadManager* catalog = Core.Downloads().CatalogMan.get();
    const TKvoLocalDownItemObject* done = catalog ? catalog->CompleteCatalog() : nullptr;
    const TKvoLocalDownItemObject* n = done ? done->GetItem(Entry) : nullptr;
    return n ? n->Job() : nullptr;
}
}  // namespace

int TKvoCoreNowPlaying::AddFinishedDownloadEntry(int Entry) {
    const TUltraMultiLinkDownloadItem* job = NowPlayingCatalogJob(FCore, Entry);
    return job ? AddFinishedDownload(job) : -1;
}

// ---- editing

bool TKvoCoreNowPlaying::DeleteRows(QList<int> Rows) {
    TKvoSimplePlaylistManager* m = NowPlayingList.get();
    std::sort(Rows.begin(), Rows.end());
    Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
    bool stopped = false;
    if (m->Playing && std::binary_search(Rows.begin(), Rows.end(), m->PlayingIndex)) {
        m->Stop();
        stopped = true;
    }
    // The current entry's index when it went, then the index of the entry
    // that took its place.
    MarkChanged();
    int stoppedAt = m->DeleteEntries(std::vector<int>(Rows.begin(), Rows.end()));
    if (stoppedAt >= 0) stoppedAt -= int(std::lower_bound(Rows.begin(), Rows.end(), stoppedAt) - Rows.begin());
    // The entry that took the deleted one's place plays; after the last
    // entry nothing does.
    const bool takenOver = stopped && stoppedAt >= 0 && stoppedAt < m->GetCount();
    if (takenOver) m->Play(stoppedAt);
    emit FCore.NowPlayingChanged();
    if (stopped && !takenOver) emit FCore.NowPlayingHalted();
    return stopped && !takenOver;
}

bool TKvoCoreNowPlaying::RemoveFileEntries(const QString& FileName) {
    if (FileName.isEmpty()) return false;
    // The list is all its entries, the saved ones not in yet too.
    const bool reading = FReadingList && !FReadDropped;
    if (reading) FFilesGoneDuringRead.insert(FileName);
    QList<int> rows;
    for (int i = 0; i < NowPlayingList->GetCount(); ++i)
        if (const TKvoSimplePlaylistItem* e = NowPlayingList->GetItem(i); e && e->FilePath == FileName) rows << i;
    if (rows.isEmpty() && !reading) return false;
    return DeleteEntriesOf(rows);
}

bool TKvoCoreNowPlaying::DeleteOnlineEntries() {
    const bool reading = FReadingList && !FReadDropped;
    if (reading) FOnlineGoneDuringRead = true;
    QList<int> rows;
    for (int i = 0; i < NowPlayingList->GetCount(); ++i)
        if (const TKvoSimplePlaylistItem* e = NowPlayingList->GetItem(i);
            e && e->ItemKind == TKvoPlayItemKind::OnlineSong)
            rows << i;
    if (rows.isEmpty() && !reading) return false;
    return DeleteEntriesOf(rows);
}

bool TKvoCoreNowPlaying::DeleteEntriesOf(const QList<int>& Rows) {
    const bool halted = !Rows.isEmpty() && DeleteRows(Rows);
    // During the read the save waits for the entries read, and takes in
    // the edit done to them.
    Save();
    return halted;
}

void TKvoCoreNowPlaying::ShowEditedSong(TKvoSongItem* Song) {
    TKvoSimplePlaylistManager* m = NowPlayingList.get();
    TKvoSimplePlaylistManager::TSongShown shown;
    if (!m->SongShown(Song, shown)) return;
    m->RefreshFromLibrarySong(Song);
    MarkChanged();
    // The list is all its entries, the saved ones not in yet too.
    if (FReadingList && !FReadDropped) FSongsEditedDuringRead.push_back(std::move(shown));
}

void TKvoCoreNowPlaying::ForgetReadEdits() {
    FFilesGoneDuringRead.clear();
    FOnlineGoneDuringRead = false;
    FSongsEditedDuringRead.clear();
}

bool TKvoCoreNowPlaying::EditReadEntries(int Read) {
    const QSet<QString> files = std::exchange(FFilesGoneDuringRead, {});
    const bool online = std::exchange(FOnlineGoneDuringRead, false);
    const std::vector<TKvoSimplePlaylistManager::TSongShown> songs = std::exchange(FSongsEditedDuringRead, {});
    TKvoSimplePlaylistManager* m = NowPlayingList.get();
    std::vector<int> rows;
    if (!files.isEmpty() || online) {
        for (int i = 0; i < Read && i < m->GetCount(); ++i) {
            const TKvoSimplePlaylistItem* e = m->GetItem(i);
            if ((online && e->ItemKind == TKvoPlayItemKind::OnlineSong) ||
                (!files.isEmpty() && files.contains(e->FilePath)))
                rows.push_back(i);
        }
        // Nothing of the read entries plays yet: the current entry only
        // follows.
        if (!rows.empty()) m->DeleteEntries(rows);
    }
    const int left = Read - int(rows.size());
    return m->ShowSongs(songs, 0, left) > 0 || !rows.empty();
}

int TKvoCoreNowPlaying::SearchCacheDone(TKvoSongSearchCacheItem* Request) {
    if (!Request) return -1;
    TKvoSimplePlaylistManager* m = NowPlayingList.get();
    // The link search hands over a copy of its request; the entry still
    // points at the live one. A copy from an earlier request (the search has
    // moved on to another entry since) belongs to no entry.
    const TKvoSongSearchCacheItem* live = m->SearchCaches ? m->SearchCaches->Request.get() : Request;
    if (live != Request && (!live || live->Serial != Request->Serial)) return -1;
    const int index = m->IndexOfSearchItem(live);
    TKvoSimplePlaylistItem* e = m->GetItem(index);
    if (!e) return -1;
    MarkChanged();
    if (!m->AdoptSearchLinks(e, Request)) {
        // No link was found: the entry says so and is not searched again
        // until the user plays it; playing it again now would only repeat
        // the same search without end.
        e->SearchItem = nullptr;
        e->PlayState = kpsLinkNotFound;
        emit FCore.NowPlayingChanged();
        if (m->Playing && index == m->PlayingIndex) {
            // The list goes on with the next entry once the link search has
            // finished ending this request: a search started from inside its
            // end would be stopped with it.
            const quint64 id = e->EntryId();
            QMetaObject::invokeMethod(
                &FCore,
                [this, id] {
                    TKvoSimplePlaylistManager* list = NowPlayingList.get();
                    TKvoSimplePlaylistItem* failed = list->FindItemById(id);
                    if (!failed || !list->Playing || list->PlayingItem() != failed) return;
                    list->Next();
                    if ((failed = list->FindItemById(id))) failed->PlayState = kpsLinkNotFound;
                    emit FCore.NowPlayingChanged();
                },
                Qt::QueuedConnection);
        }
        return index;
    }
    if (m->Playing && index == m->PlayingIndex) {
        PlayIndex(index);
    } else {
        Tell(TUltraText::ReadableCut(e->Title, TUltraText::ReadableNoteLength) + QLatin1Char('\n') +
             Text("Prompt_SearchCacheDone"));
        emit FCore.NowPlayingRowsChanged();
        m->PostStartCaches(1);
    }
    return index;
}

void TKvoCoreNowPlaying::SetPlayingSongRating(int Rate) {
    TKvoSimplePlaylistManager* m = NowPlayingList.get();
    TKvoSongsManager* songs = m->SongsMan;
    TKvoSimplePlaylistItem* e = m->Playing ? m->PlayingItem() : nullptr;
    TKvoSongItem* s = e ? e->GetSongItem() : nullptr;
    if (!songs || !s) return;
    songs->SetSongRate(s, Rate);
    songs->SetDataModified(true);
    Save();
    emit FCore.NowPlayingRowsChanged();
}
