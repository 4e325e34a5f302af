// The now-playing list's online entries: links from the background link
// search, the single play cache that downloads an entry while it plays,
// switching to the next link group, and the finished song's hand-over.
#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "download/ultradownloadcaches.h"
#include "formats/formatexts.h"
#include "formats/formats.h"
#include "foundation/messagewindow.h"
#include "foundation/ultradirectory.h"
#include "foundation/ultraexception.h"
#include "library/kvofileitem.h"
#include "library/kvosongitem.h"
#include "playback/playcore.h"
#include "playback/playkernelobject.h"
#include "playback/simpleplaylistmanager.h"
#include "search/kvodownloadedsongdata.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchsonglinksgroupitem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>

namespace {

// Takes title, song type, artist, album and size of the group's result.
void TakeGroupData(TKvoSimplePlaylistItem* Item, const TKvoSongSearchSongLinksGroupItem* Group) {
    const TKvoOnlineSongLinkDataItem* r = Group->Result.get();
    Item->Title = r->Title;
    Item->SongType = r->FormatType;
    Item->Artist = r->Artist;
    Item->Album = r->Album;
    Item->FileSize = r->FileSize;
}

QStringList GroupUrls(const TKvoSongSearchSongLinksGroupItem* Group) {
    QStringList urls;
    if (!Group) return urls;
    for (int i = 0; const TKvoOnlineSongMultiUrlItem* u = Group->Result->Urls->GetUrlItem(i); ++i)
        if (!u->Url.isEmpty()) urls << u->Url;
    return urls;
}

}  // namespace

// ---- the cache folder

bool TKvoSimplePlaylistManager::HasFile(const QString& Path) const {
    if (Path.isEmpty()) return false;
    ++FFileChecks;
    const QFileInfo info(Path);
    return info.exists() && info.isFile();
}

QString TKvoSimplePlaylistManager::CacheFolder() const {
    QString folder = DownloadCaches->CacheFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

bool TKvoSimplePlaylistManager::IsFileInCacheFolder(const QString& Path) const {
    return FileInCacheFolder(Path, CacheFolder());
}

bool TKvoSimplePlaylistManager::FileInCacheFolder(const QString& Path, const QString& Folder) {
    if (Path.isEmpty() || Folder.isEmpty()) return false;
    const QFileInfo info(Path);
    // A link is never followed: its target may lie anywhere.
    if (info.isSymLink() || !info.exists() || !info.isFile()) return false;
    const QString real = info.canonicalFilePath();
    const QString folder = QFileInfo(Folder).canonicalFilePath();
    if (real.isEmpty() || folder.isEmpty()) return false;
    return real.startsWith(folder + QLatin1Char('/'));
}

void TKvoSimplePlaylistManager::DeleteCacheFile(const QString& Path) const {
    if (Path.isEmpty()) return;
    // Only files of the cache folder are ever deleted; a path elsewhere (a
    // finished download in the user's folder, a path from an edited list
    // file) is forgotten by the caller, the file stays.
    if (HasFile(Path)) {
        if (IsFileInCacheFolder(Path)) QFile::remove(Path);
        return;
    }
    for (const char* ext : {".down", ".cfg"}) {
        const QString work = Path + QLatin1String(ext);
        if (IsFileInCacheFolder(work)) QFile::remove(work);
    }
}

// ---- messages

void TKvoSimplePlaylistManager::PostDownloadPlayItem(TKvoSimplePlaylistItem* Item) {
    if (!Item) return;
    PlaylistForm()->PostMessage(DownloadPlayItemMsgValue, static_cast<quintptr>(Item->EntryId()), 0);
}

void TKvoSimplePlaylistManager::StartCaches() { PostStartCaches(0); }

void TKvoSimplePlaylistManager::PostStartCaches(int Flag) {
    PlaylistForm()->PostMessage(StartCachesMsgValue, static_cast<quintptr>(Flag), 0);
}

// ---- link search

// Both run at every song start. Only an entry marked as one that may work
// can hold the request or the cache: those are cleared, the list is not
// walked, however long.
void TKvoSimplePlaylistManager::ClearSearchItems() {
    FEntryVisits += quint64(FMarked.size());
    for (TKvoSimplePlaylistItem* e : FMarked) e->SearchItem = nullptr;
}

void TKvoSimplePlaylistManager::ClearCacheItems() {
    FEntryVisits += quint64(FMarked.size());
    for (TKvoSimplePlaylistItem* e : FMarked) e->CacheItem = nullptr;
}

void TKvoSimplePlaylistManager::SearchItemLinks(TKvoSimplePlaylistItem* Item) {
    if (!Item) return;
    ClearSearchItems();
    TKvoSongSearchCacheItem* request = SearchCaches ? SearchCaches->Request.get() : nullptr;
    Item->MarkMayWork();
    Item->SearchItem = request;
    if (request) {
        // The notifications reach whichever entry the request serves then.
        request->OnStarted = [this](TKvoSongSearchCacheItem* r) {
            const int i = IndexOfSearchItem(r);
            if (i >= 0 && OnNotifyStartSearch) OnNotifyStartSearch(this, GetItem(i));
        };
        request->OnFoundChanged = [this](TKvoSongSearchCacheItem* r) {
            const int i = IndexOfSearchItem(r);
            if (i >= 0 && OnNotifyValidSong) OnNotifyValidSong(this, GetItem(i));
        };
    }
    Item->PlayState = kpsSearching;
    if (OnPlaySearchCache) OnPlaySearchCache(this, Item);
}

TKvoSimplePlaylistItem* TKvoSimplePlaylistManager::AddKeywordItem(const QString& Keyword, int Index) {
    if (Keyword.isEmpty()) return nullptr;
    // Index == GetCount() is a place too: the end of the list.
    if (Index < 0 || Index > GetCount()) {
        if (Playing) {
            Index = GetCount();
            for (int i = PlayingIndex + 1; i < GetCount(); ++i)
                if (HasFile(GetItem(i)->FilePath)) {
                    Index = i;
                    break;
                }
        } else {
            Index = 0;
        }
    }
    TKvoSimplePlaylistItem* item = InsertItem(Index);
    // An entry put before the current one moves the current index on.
    if (PlayingIndex >= 0 && IndexOfItem(item) <= PlayingIndex && GetCount() > 1) ++PlayingIndex;
    item->ItemKind = TKvoPlayItemKind::OnlineSong;
    item->Title = Keyword;
    item->Artist.clear();
    item->Album.clear();
    item->PlayState = kpsSearching;
    return item;
}

bool TKvoSimplePlaylistManager::AdoptSearchLinks(TKvoSimplePlaylistItem* Item) {
    return AdoptSearchLinks(Item, nullptr);
}

bool TKvoSimplePlaylistManager::AdoptSearchLinks(TKvoSimplePlaylistItem* Item, const TKvoSongSearchCacheItem* Request) {
    if (!Item || !Item->SearchItem) return false;
    const TKvoSongSearchCacheItem* source = Request ? Request : Item->SearchItem;
    Item->SelectedLink = -1;
    Item->TriedGroups = 0;
    Item->LinkGroups->Assign(source->Groups.get());
    if (!Item->Title.isEmpty()) Item->Keyword = Item->Title;
    if (Item->LinkGroups->GetCount() == 0) return false;
    if (!Item->Title.isEmpty()) Item->LinkGroups->GetGroupItem(0)->Result->SearchKeyword = Item->Title;
    Item->SelectedLink = 0;
    ApplyLink(Item);
    return true;
}

void TKvoSimplePlaylistManager::ApplyLink(TKvoSimplePlaylistItem* Item) {
    if (!Item) return;
    Item->SearchItem = nullptr;
    if (Item->LinkGroups->GetCount() > 0) {
        Item->ItemKind = TKvoPlayItemKind::OnlineSong;
        if (const TKvoSongSearchSongLinksGroupItem* g = Item->SelectedGroup()) TakeGroupData(Item, g);
        Item->Duration = 0;
        Item->FilePath = Item->SelectedFirstUrl();
    }
    Item->PlayState = kpsNone;
}

bool TKvoSimplePlaylistManager::PlayNextLink(TKvoSimplePlaylistItem* Item) {
    if (!Item) return false;
    const int count = Item->LinkGroups->GetCount();
    if (count == 0 || Item->SelectedLink < 0 || Item->SelectedLink >= count) return false;
    Item->SelectedLink = (Item->SelectedLink + 1) % count;
    TakeGroupData(Item, Item->SelectedGroup());
    Item->Duration = 0;
    if (OnRefreshView) OnRefreshView(this);
    DownloadCaches->Item()->Stop();
    const int owner = IndexOfCacheItem(DownloadCaches->Item());
    if (owner >= 0) GetItem(owner)->CacheItem = nullptr;
    DropEntryFile(Item);
    return true;
}

void TKvoSimplePlaylistManager::DropEntryFile(TKvoSimplePlaylistItem* Item) {
    if (!Item) return;
    if (OnDeleteLocalFile) OnDeleteLocalFile(this, Item);
    DeleteCacheFile(Item->FilePath);
    Item->FilePath.clear();
}

void TKvoSimplePlaylistManager::DiscardCache(TKvoSimplePlaylistItem* Item) {
    if (!Item) return;
    DropCacheOf(Item);
    StartCaches();
}

void TKvoSimplePlaylistManager::DropCacheOf(TKvoSimplePlaylistItem* Item) {
    if (!Item) return;
    if (Item->SearchItem) {
        Item->SearchItem = nullptr;
        if (SearchCaches) SearchCaches->StopSearch();
    }
    TUltraDownloadCacheItem* slot = DownloadCaches->Item();
    if (Item->CacheItem && Item->CacheItem == slot) {
        slot->Stop();
        // The slot's own files lie in the cache folder by construction.
        slot->DeleteCacheFile();
        Item->CacheItem = nullptr;
        DeleteCacheFile(Item->FilePath);
    } else if (!Item->CacheItem) {
        DeleteCacheFile(Item->FilePath);
    }
}

int TKvoSimplePlaylistManager::ClearPlayCaches() {
    const QString folder = CacheFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return 0;
    int changed = 0;
    // Only the play cache puts an entry's file there, and it caches online
    // entries only, each marked as one that may work: the other entries'
    // files are not looked at, so a long list of local files costs nothing.
    if (!FMarked.empty()) {
        const QString real = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
        for (TKvoSimplePlaylistItem* item : FMarked) {
            if (item->FilePath.isEmpty()) continue;
            ++FFileChecks;
            if (ClearPlayCacheOf(item, folder, real)) ++changed;
        }
    }
    RemoveCacheFolder();
    return changed;
}

namespace {
std::atomic<quint64> g_playCacheFileChecks{0};
}  // namespace

quint64 TKvoSimplePlaylistManager::PlayCacheFileChecksApart() { return g_playCacheFileChecks.load(); }

int TKvoSimplePlaylistManager::ClearPlayCachesOf(TKvoSimplePlaylistItem* Entries, const QString& Folder) {
    if (!Entries || Folder.isEmpty() || !QFileInfo(Folder).isDir()) return 0;
    const QString real = QFileInfo(Folder).canonicalFilePath() + QLatin1Char('/');
    int changed = 0;
    // As ClearPlayCaches: only an entry that may work was ever cached, so
    // the files of the others are not looked at (a long list of local
    // files would cost a few file look-ups per entry).
    for (int i = 0; i < Entries->GetCount(); ++i) {
        TKvoSimplePlaylistItem* item = Entries->GetItem(i);
        if (!item->MayWork() || item->FilePath.isEmpty()) continue;
        ++g_playCacheFileChecks;
        if (ClearPlayCacheOf(item, Folder, real)) ++changed;
    }
    return changed;
}

bool TKvoSimplePlaylistManager::ClearPlayCacheOf(TKvoSimplePlaylistItem* Item, const QString& Folder,
                                                 const QString& Real) {
    const QString path = Item->FilePath;
    if (path.isEmpty()) return false;
    // The entry's file, or the work file of a download still under way.
    const bool inside = FileInCacheFolder(path, Folder) || FileInCacheFolder(path + QStringLiteral(".down"), Folder) ||
                        (!QFileInfo(path).exists() &&
                         QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() + QLatin1Char('/') == Real);
    if (!inside) return false;
    Item->ItemKind = TKvoPlayItemKind::OnlineSong;
    Item->FilePath = Item->SelectedFirstUrl();
    return true;
}

void TKvoSimplePlaylistManager::RemoveCacheFolder() const {
    const QString folder = DownloadCaches->CacheFolder;
    // The folder the list was given, with what lies in it; links inside are
    // removed as links, never followed.
    if (!folder.isEmpty()) TUltraDirectory::DeleteFolder(folder, folder);
}

// Only an entry that may work holds the request or the cache: the first
// of those in the list's order that holds it.
int TKvoSimplePlaylistManager::IndexOfCacheItem(const TUltraDownloadCacheItem* Cache) const {
    if (!Cache || FMarked.empty()) return -1;
    for (const auto& [at, e] : MarkedInOrder())
        if (e->CacheItem == Cache) return at;
    return -1;
}

int TKvoSimplePlaylistManager::IndexOfSearchItem(const TKvoSongSearchCacheItem* Request) const {
    if (!Request || FMarked.empty()) return -1;
    for (const auto& [at, e] : MarkedInOrder())
        if (e->SearchItem == Request) return at;
    return -1;
}

// ---- caching ahead

void TKvoSimplePlaylistManager::StartCachesHandler(int Flag) {
    if (!DownloadCaches->Item()->Active() && Flag == 0) NextLinkSearch();
    else PreCache();
}

void TKvoSimplePlaylistManager::NextLinkSearch() {
    if (SearchCaches && SearchCaches->Active) return;
    ClearSearchItems();
    // Only an online entry is searched for, and every one is marked: the
    // first of the marked ones in the list's order.
    for (const auto& [at, item] : MarkedInOrder()) {
        // An entry whose search found nothing waits until it is played
        // again; searching it here would go round without end.
        if (item->ItemKind == TKvoPlayItemKind::OnlineSong && item->LinkGroups->GetCount() == 0 &&
            item->PlayState != kpsLinkNotFound) {
            SearchItemLinks(item);
            return;
        }
    }
    if (SearchCaches) SearchCaches->ReleaseSearchMan();
    PreCache();
}

void TKvoSimplePlaylistManager::PreCache() {
    if (DownloadCaches->Item()->Active()) return;
    ClearCacheItems();
    // Only an entry with link groups is cached, and every one is marked.
    for (const auto& [at, item] : MarkedInOrder()) {
        // The cheap test first: only an entry with links has its file
        // looked at.
        if (item->LinkGroups->GetCount() > 0 && !HasFile(item->FilePath)) {
            PostDownloadPlayItem(item);
            return;
        }
    }
}

void TKvoSimplePlaylistManager::StartItemCache(TKvoSimplePlaylistItem* Item) {
    if (!Item) return;
    TUltraDownloadCacheItem* slot = DownloadCaches->Item();
    const int owner = IndexOfCacheItem(slot);
    if (owner >= 0) {
        slot->Stop();
        GetItem(owner)->CacheItem = nullptr;
    }
    ClearCacheItems();
    if (!Item->SelectedGroup()) return;
    slot->OnReady = [this](TUltraDownloadCacheItem*) { BufferReady(); };
    const QString work = Item->FilePath + QStringLiteral(".down");
    if (!Item->FilePath.isEmpty() && IsFileInCacheFolder(work)) {
        // An earlier download of this entry goes on where it stopped.
        slot->Urls = GroupUrls(Item->SelectedGroup());
        slot->FileSize = Item->FileSize;
        slot->StartDownload(work);
    } else {
        slot->FileSize = Item->FileSize;
        slot->Urls = GroupUrls(Item->SelectedGroup());
        slot->StartDownload();
        if (TUltraMultiLinkDownloadItem* job = slot->GetDownloadItem()) Item->FilePath = job->GetFinalPath();
    }
    Item->MarkMayWork();
    Item->CacheItem = slot;
    Item->PlayState = kpsCaching;
}

void TKvoSimplePlaylistManager::BufferReady() {
    if (PlayCore->IsPlaying() || !Playing || Paused) return;
    TKvoSimplePlaylistItem* item = PlayingItem();
    if (!item) return;
    // A song cached ahead never plays in the current entry's place.
    if (item->CacheItem != DownloadCaches->Item()) return;
    PlayCore->Stop();
    PlayCore->Close();
    QString path = item->FilePath;
    if (!HasFile(path) && !path.isEmpty() && item->LinkGroups->GetCount() > 0) path = item->SelectedFirstUrl();
    if (path.isEmpty()) return;
    PlayCore->SetFileName(path);
    PlayCore->Open();
    PlayCore->Play();
}

// ---- the cache's events

void TKvoSimplePlaylistManager::CacheDone() {
    TUltraDownloadCacheItem* slot = DownloadCaches->Item();
    const int index = IndexOfCacheItem(slot);
    TKvoSimplePlaylistItem* item = GetItem(index);
    if (!item) return;
    const quint64 id = item->EntryId();
    // The song's reader waits while its file changes hands. Only a song
    // that sounds is paused for that and played on after (a resume would
    // otherwise start a song the user paused, or one never opened).
    const bool reading = item == PlayingItem() && Playing && PlayCore->IsOpened();
    const bool wasCurrent = reading && !Paused && PlayCore->IsPlaying();
    if (wasCurrent) Pause();
    if (reading) slot->Lock();
    try {
        // The finished file gets the extension its content shows.
        if (TUltraMultiLinkDownloadItem* job = slot->GetDownloadItem()) {
            const QString target = job->GetFinalPath();
            QFile probe(target);
            if (probe.open(QIODevice::ReadOnly)) {
                probe.close();
                QString ext = QStringLiteral(".mp3");
                TKvoSongType type = mafMP3;
                try {
                    if (TKvoFormats::DetectTypeByContent(target, type))
                        ext = QString::fromLatin1(KvoFormatItems[type].Extension).toLower();
                } catch (const EUltraException&) {
                }
                const QFileInfo info(target);
                const QString renamed = info.dir().filePath(info.completeBaseName() + ext);
                if (renamed == target || job->RenameTarget(renamed)) {
                    job->Urls()->Clear();
                    item->FilePath = renamed;
                    item->ItemKind = TKvoPlayItemKind::LocalFile;
                    // Reads go on from the renamed file.
                    slot->SetLocalFileName(renamed);
                    if (item == PlayingItem() && Playing) PlayCore->SetCacheFile(renamed);
                }
            }
        }
        item->PlayState = kpsPlayingLocal;
        if (CacheDoneMoveToDownloaded) {
            slot->Stop();
            MoveToDownloads(item);
            // Its handlers may have deleted the entry.
            item = FindItemById(id);
            if (item && OnPlayItemDownloadedDone) OnPlayItemDownloadedDone(this, item);
        }
    } catch (...) {
        if (reading) slot->Unlock();
        if (wasCurrent) Resume();
        throw;
    }
    if (reading) slot->Unlock();
    if (wasCurrent) Resume();
    // A handler may have deleted the entry meanwhile.
    item = FindItemById(id);
    if (!item) {
        StartCaches();
        return;
    }
    item->CacheItem = nullptr;
    item->TriedGroups = 0;
    if (TKvoSongItem* song = item->SongItem.Get()) {
        QString file;
        song->GetFileName(file);
        if (TKvoFileItem* f = song->GetFileItem(); f && file.compare(item->FilePath, Qt::CaseInsensitive) != 0)
            f->SetFileName(item->FilePath);
    }
    // A song that should sound but does not (its cache never got far enough
    // to start it) starts now from the file; a paused one stays paused at
    // its place, and a resume goes on from there.
    if (Playing && !Paused && item == PlayingItem() && !PlayCore->IsPlaying()) Play(IndexOfItem(item));
    StartCaches();
}

void TKvoSimplePlaylistManager::MoveToDownloads(TKvoSimplePlaylistItem* Item) {
    if (!Item || !IsFileInCacheFolder(Item->FilePath)) return;
    TKvoDownloadedSongData data;
    data.CachedFileName = Item->FilePath;
    data.Title = Item->Title;
    data.Artist = Item->Artist;
    data.Album = Item->Album;
    const TKvoSongSearchSongLinksGroupItem* group = Item->SelectedGroup();
    data.UrlList = GroupUrls(group);
    if (group) data.SearchKeyword = group->Result->SearchKeyword;
    QString newPath;
    const quint64 id = Item->EntryId();
    if (OnSendSongToDownloadFolder) OnSendSongToDownloadFolder(this, &data, newPath);
    Item = FindItemById(id);
    if (!Item) return;
    if (!newPath.isEmpty()) {
        const QString cached = Item->FilePath;
        DownloadCaches->Item()->SetLocalFileName(newPath);
        Item->FilePath = newPath;
        if (cached != newPath && HasFile(newPath)) DeleteCacheFile(cached);
        if (Item == PlayingItem() && Playing) {
            Item->PlayState = kpsPlayingLocal;
            PlayCore->SetCacheFile(newPath);
        }
    }
    if (OnRefreshView) OnRefreshView(this);
    if (OnNotifySongDownloadDone) OnNotifySongDownloadDone(this, Item);
}

void TKvoSimplePlaylistManager::CacheFailed() {
    TUltraDownloadCacheItem* slot = DownloadCaches->Item();
    TKvoSimplePlaylistItem* item = GetItem(IndexOfCacheItem(slot));
    if (!item) {
        StartCaches();
        return;
    }
    const quint64 id = item->EntryId();
    // Links are tried one round: once every group was left (failed, or
    // too slow), the entry gives up.
    const bool another = item->LinkGroups->GetCount() > 1 && item->TriedGroups + 1 < item->LinkGroups->GetCount();
    if (another) {
        ++item->TriedGroups;
        const bool current = item == PlayingItem();
        if (PlayNextLink(item)) {
            if (current) {
                PlayCore->Stop();
                PlayCore->Close();
            } else {
                slot->Stop();
            }
            PostDownloadPlayItem(item);
            if (OnRefreshView) OnRefreshView(this);
            return;
        }
    }
    if (item == PlayingItem() && Playing && !Paused) Next();
    // Next may have removed it as a played online entry.
    if (TKvoSimplePlaylistItem* again = FindItemById(id)) {
        again->CacheItem = nullptr;
        again->LinkGroups->Clear();
        again->SelectedLink = -1;
        again->TriedGroups = 0;
        again->FilePath.clear();
    }
    StartCaches();
}

void TKvoSimplePlaylistManager::CacheSlow() {
    TUltraDownloadCacheItem* slot = DownloadCaches->Item();
    TKvoSimplePlaylistItem* item = GetItem(IndexOfCacheItem(slot));
    if (!item || item->LinkGroups->GetCount() <= 1) return;
    // A slow group is left once, within the one round of groups; the last
    // one keeps downloading.
    if (item->TriedGroups + 1 >= item->LinkGroups->GetCount()) return;
    ++item->TriedGroups;
    const bool current = item == PlayingItem();
    if (!PlayNextLink(item)) return;
    if (current) {
        PlayCore->Stop();
        PlayCore->Close();
    } else {
        slot->Stop();
    }
    PostDownloadPlayItem(item);
    if (OnRefreshView) OnRefreshView(this);
}
