#include "playback/simpleplaylistmanager.h"

#include "download/multilinkdownloaditem.h"
#include "download/multilinkdownloadman.h"
#include "download/ultradownloadcaches.h"
#include "formats/formatexts.h"
#include "formats/formats.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/messagewindow.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrasearchsteps.h"
#include "foundation/ultrastream.h"
#include "foundation/ultrathread.h"
#include "foundation/ultrautils.h"
#include "library/kvofileitem.h"
#include "library/kvolocalmanager.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"
#include "library/kvosongsmanager.h"
#include "playback/playcore.h"
#include "playback/playkernelfactories.h"
#include "playback/playkernelobject.h"
#include "search/kvodownloadedsongdata.h"
#include "search/kvosongsearchcaches.h"
#include "search/kvosongsearchsonglinksgroupitem.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <malloc.h>
#include <unordered_map>

namespace {

std::atomic<quint64> g_nextEntryId{1};

// Set on a thread that frees entries a cleared list let go: their list
// took them off its counts when they left it, and is not theirs to touch
// from here.
thread_local bool g_playlistEntriesFreedApart = false;
// Entries freed apart in one run, between pauses.
constexpr int kFreeRun = 2000;

// The container a list file's entries are being read into on this thread,
// and where the number read so far goes.
struct TEntriesRead {
    const TKvoSimplePlaylistItem* Container = nullptr;
    std::atomic<int>* Count = nullptr;
    // Where each entry's record ends in the stream read.
    TUltraStream* Stream = nullptr;
    std::vector<qint64>* Ends = nullptr;
};
thread_local TEntriesRead g_entriesRead;

// An entry's link groups: a group coming in marks the entry as one that may
// give the caches work.
class TKvoPlaylistEntryLinkGroups : public TKvoSongSearchSongLinksGroupItem {
public:
    explicit TKvoPlaylistEntryLinkGroups(TKvoSimplePlaylistItem* Entry)
        : TKvoSongSearchSongLinksGroupItem(Entry), FEntry(Entry) {}

protected:
    void ItemAdded(TUltraLinkObject* Item) override {
        TKvoSongSearchSongLinksGroupItem::ItemAdded(Item);
        FEntry->MarkMayWork();
    }
    void ItemInserted(int Index, TUltraLinkObject* Item) override {
        TKvoSongSearchSongLinksGroupItem::ItemInserted(Index, Item);
        FEntry->MarkMayWork();
    }
    void ChildLoaded(TUltraLinkObject* Item, int Index, int Count) override {
        TKvoSongSearchSongLinksGroupItem::ChildLoaded(Item, Index, Count);
        FEntry->MarkMayWork();
    }

private:
    TKvoSimplePlaylistItem* FEntry;
};

}  // namespace

TKvoPlayItemKindField& TKvoPlayItemKindField::operator=(TKvoPlayItemKind Value) {
    FValue = Value;
    if (Value == TKvoPlayItemKind::OnlineSong && FEntry) FEntry->MarkMayWork();
    return *this;
}

// ---- TKvoSimplePlaylistItem

TKvoSimplePlaylistItem::TKvoSimplePlaylistItem(TUltraComponent* Owner)
    : TUltraItemObject(Owner),
      LinkGroups(std::make_unique<TKvoPlaylistEntryLinkGroups>(this)),
      FEntryId(g_nextEntryId++) {
    // Entries stay in the order the user gave them.
    Sorted = false;
    if (auto* m = dynamic_cast<TKvoSimplePlaylistManager*>(Owner)) Manager = m;
    else if (auto* c = dynamic_cast<TKvoSimplePlaylistItem*>(Owner)) Manager = c->Manager;
}

TKvoSimplePlaylistItem::~TKvoSimplePlaylistItem() {
    FreeAll();
    if (g_playlistEntriesFreedApart) return;
    if (FCountedAt) FCountedAt->RemoveMarked(this);
    if (Manager) ++Manager->FFreedEntries;
}

void TKvoSimplePlaylistItem::MarkMayWork() {
    FMayWork = true;
    CountMayWork();
}

void TKvoSimplePlaylistItem::CountMayWork(int At) {
    if (At >= 0) FSeenAt = At;
    if (!FMayWork || !Manager || FCountedAt == Manager) return;
    if (FCountedAt) FCountedAt->RemoveMarked(this);
    Manager->AddMarked(this);
}

void TKvoSimplePlaylistItem::ChildLoaded(TUltraLinkObject* Item, int Index, int Count) {
    TUltraItemObject::ChildLoaded(Item, Index, Count);
    if (g_entriesRead.Container != this) return;
    if (g_entriesRead.Count) g_entriesRead.Count->store(Index + 1, std::memory_order_relaxed);
    if (g_entriesRead.Ends) g_entriesRead.Ends->push_back(g_entriesRead.Stream->Position());
}

std::unique_ptr<TKvoSimplePlaylistItem> TKvoSimplePlaylistItem::TakeEntries() {
    auto taken = std::make_unique<TKvoSimplePlaylistItem>(nullptr);
    taken->FItems.swap(FItems);
    return taken;
}

QString TKvoSimplePlaylistItem::KeywordText() const {
    if (const TKvoSongSearchSongLinksGroupItem* g = LinkGroups->GetGroupItem(0)) return g->Result->SearchKeyword;
    return Title;
}

TKvoSongSearchSongLinksGroupItem* TKvoSimplePlaylistItem::SelectedGroup() const {
    return LinkGroups->GetGroupItem(SelectedLink);
}

QString TKvoSimplePlaylistItem::SelectedFirstUrl() const {
    const TKvoSongSearchSongLinksGroupItem* g = SelectedGroup();
    if (!g) return QString();
    const TKvoOnlineSongMultiUrlItem* u = g->Result->FirstUrl();
    return u ? u->Url : QString();
}

TKvoSongItem* TKvoSimplePlaylistItem::FindSongItem() {
    if (TKvoSongItem* held = SongItem.Refresh()) return held;
    if (!Manager || !Manager->HasFile(FilePath)) return nullptr;
    TKvoMediaManager* media = Manager->MediaManager();
    TKvoSongItem* song = media ? media->FindSongByFileName(FilePath) : nullptr;
    SongItem = song;
    return song;
}

TKvoSongItem* TKvoSimplePlaylistItem::GetSongItem() {
    if (TKvoSongItem* song = FindSongItem()) return song;
    if (!Manager || !Manager->HasFile(FilePath)) return nullptr;
    TKvoSongItem* song = nullptr;
    if (Manager->OnAddSongItem) {
        Manager->OnAddSongItem(Manager, this);
        TKvoMediaManager* media = Manager->MediaManager();
        song = media ? media->FindSongByFileName(FilePath) : nullptr;
        if (song) song->SetKeyText(KeywordText());
    }
    SongItem = song;
    return song;
}

void TKvoSimplePlaylistItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(4);
    Stream->WriteInteger(static_cast<int32_t>(static_cast<TKvoPlayItemKind>(ItemKind)));
    Stream->WriteString(FilePath);
    Stream->WriteInteger(static_cast<int32_t>(std::clamp<int64_t>(FileSize, INT32_MIN, INT32_MAX)));
    Stream->WriteString(Title);
    Stream->WriteString(Artist);
    Stream->WriteString(Album);
    Stream->WriteInteger(Duration);
    Stream->WriteInteger(SongType);
    Stream->WriteInteger(0);  // the string list of version 2, always empty
    LinkGroups->SaveToStream(Stream);
    Stream->WriteInteger(SelectedLink);
    Stream->WriteString(Keyword);
    TUltraItemObject::SaveToStream(Stream);
}

void TKvoSimplePlaylistItem::LoadFromStream(TUltraStream* Stream) {
    const int32_t version = Stream->ReadInteger();
    if (version >= 1 && version <= 4) {
        ItemKind = static_cast<TKvoPlayItemKind>(static_cast<uint8_t>(Stream->ReadInteger()));
        FilePath = Stream->ReadString();
        FileSize = Stream->ReadInteger();
        Title = Stream->ReadString();
        Artist = Stream->ReadString();
        Album = Stream->ReadString();
        Duration = Stream->ReadInteger();
        SongType = static_cast<uint8_t>(Stream->ReadInteger());
        if (version >= 2) {
            const int32_t n = Stream->ReadInteger();
            if (Stream->StrictReads && (n < 0 || static_cast<int64_t>(n) * 4 > Stream->BytesLeft()))
                throw EUltraStreamError(
                    QStringLiteral("The data file \"%1\" is damaged: %2 texts cannot follow at offset %3")
                        .arg(Stream->FileName)
                        .arg(n)
                        .arg(Stream->Position()));
            for (int32_t i = 0; i < n; ++i) Stream->ReadString();
        }
        if (version >= 3) {
            LinkGroups->LoadFromStream(Stream);
            SelectedLink = Stream->ReadInteger();
        }
        if (version >= 4) Keyword = Stream->ReadString();
    }
    TUltraItemObject::LoadFromStream(Stream);
}

// ---- TKvoSimplePlaylistManager

void TKvoSimplePlaylistManager::RegisterClasses() {
    RegisterUltraClass<TKvoSimplePlaylistManager>();
    RegisterUltraClass<TKvoSimplePlaylistItem>();
    RegisterUltraClass<TKvoSongSearchSongLinksGroupItem>();
}

TKvoSimplePlaylistManager::TKvoSimplePlaylistManager(TUltraComponent* Owner)
    : TUltraItemObject(Owner),
      Items(std::make_unique<TKvoSimplePlaylistItem>(this)),
      PlayCore(std::make_unique<TKvoPlayCore>(this)),
      DownloadCaches(std::make_unique<TUltraDownloadCaches>(this)) {
    RegisterClasses();
    InstallPlayKernelFactories();
    Sorted = false;
    Random = [](int n) { return n > 0 ? static_cast<int>(QRandomGenerator::global()->bounded(n)) : 0; };
    DownloadPlayItemMsgValue = RegisterWindowMessage(QStringLiteral("Playlist_DownloadPlayItemMsgValue"));
    StartCachesMsgValue = RegisterWindowMessage(QStringLiteral("Playlist_StartCaches"));
    DownloadCaches->SetCacheFolder(GetCachesPath());
    WireCore();
    WireCaches();
}

TKvoSimplePlaylistManager::~TKvoSimplePlaylistManager() {
    // The core's decoder thread may still call the stream callbacks until
    // the core is gone; it goes before the cache it reads.
    if (PlayCore) {
        PlayCore->OnStreamRead = nullptr;
        PlayCore->OnStreamQuery = nullptr;
        PlayCore->OnStreamSeek = nullptr;
        PlayCore->OnStreamLength = nullptr;
        PlayCore->OnStreamClose = nullptr;
        PlayCore->OnStreamCanCreate = nullptr;
    }
    PlayCore.reset();
    if (DownloadCaches) {
        if (TUltraDownloadCacheItem* slot = DownloadCaches->Item()) {
            slot->OnDone = nullptr;
            slot->OnFailed = nullptr;
            slot->OnSlow = nullptr;
            slot->OnReady = nullptr;
        }
        DownloadCaches->Stop();
    }
    DownloadCaches.reset();
    Items.reset();
    // Entries cleared out are freed to the end.
    FFreeings.clear();
    FPlaylistForm.reset();
}

TUltraMessageWindow* TKvoSimplePlaylistManager::PlaylistForm() {
    if (!FPlaylistForm)
        FPlaylistForm = std::make_unique<TUltraMessageWindow>(QStringLiteral("TKvoSimplePlaylistForm"),
                                                              [this](TMessage& m) { HandleMessage(m); });
    return FPlaylistForm.get();
}

void TKvoSimplePlaylistManager::WireCore() {
    TKvoPlayCore* core = PlayCore.get();
    core->OnSeekChange = [this](TKvoPlayCore*, int) { CoreSeekChange(); };
    core->OnPlayComplete = [this](TKvoPlayCore*, int v) { CorePlayComplete(v); };
    core->OnPlayFailed = [this](TKvoPlayCore*, int) { CorePlayFailed(); };
    core->OnAfterPlay = [this](TKvoPlayCore*, int) { CoreAfterPlay(); };
    // The stream callbacks run on the decoder thread: they reach only the
    // play cache's thread-safe calls, never the list or its entries.
    TUltraDownloadCacheItem* slot = DownloadCaches->Item();
    core->OnStreamCanCreate = [](TKvoPlayCore*) { return 1; };
    core->OnStreamLength = [slot](TKvoPlayCore*) -> int64_t { return slot ? slot->StreamLength() : 0; };
    core->OnStreamRead = [slot](TKvoPlayCore*, char* b, int n) -> int {
        return slot ? static_cast<int>(slot->Read(b, n)) : 0;
    };
    core->OnStreamQuery = [slot](TKvoPlayCore*, int n) -> int {
        return slot ? static_cast<int>(slot->QueryAvailable(n)) : 0;
    };
    core->OnStreamSeek = [slot](TKvoPlayCore*, int64_t o) { return slot && slot->Seek(o); };
    // Closing the stream ends the reader only: the download goes on, so a
    // replay after a stream fault reads on from the cache. The list stops
    // the cache itself when it leaves the entry.
    core->OnStreamClose = [slot](TKvoPlayCore*) {
        if (slot) slot->CloseReader();
    };
}

void TKvoSimplePlaylistManager::WireCaches() {
    TUltraDownloadCacheItem* slot = DownloadCaches->Item();
    if (!slot) return;
    slot->OnDone = [this](TUltraDownloadCacheItem*) { CacheDone(); };
    slot->OnFailed = [this](TUltraDownloadCacheItem*) { CacheFailed(); };
    slot->OnSlow = [this](TUltraDownloadCacheItem*, int) { CacheSlow(); };
}

void TKvoSimplePlaylistManager::HandleMessage(TMessage& Message) {
    if (Message.Msg == DownloadPlayItemMsgValue) {
        // The entry may have been deleted while the message was queued.
        StartItemCache(FindItemById(static_cast<quint64>(Message.WParam)));
    } else if (Message.Msg == StartCachesMsgValue) {
        StartCachesHandler(static_cast<int>(Message.WParam));
    }
}

// ---- list access

int TKvoSimplePlaylistManager::GetCount() const { return Items->GetCount(); }

TKvoSimplePlaylistItem* TKvoSimplePlaylistManager::GetItem(int Index) const { return Items->GetItem(Index); }

TKvoSimplePlaylistItem* TKvoSimplePlaylistManager::PlayingItem() const { return GetItem(PlayingIndex); }

TKvoMediaManager* TKvoSimplePlaylistManager::MediaManager() const {
    TKvoLocalManager* local = SongsMan ? SongsMan->LocalMan() : nullptr;
    return local ? local->MediaManager.get() : nullptr;
}

TKvoSimplePlaylistItem* TKvoSimplePlaylistManager::AddNewItem() {
    auto* item = new TKvoSimplePlaylistItem(Items.get());
    item->Manager = this;
    item->CountMayWork(GetCount());
    Items->Add(item);
    return item;
}

TKvoSimplePlaylistItem* TKvoSimplePlaylistManager::InsertItem(int Index) {
    if (Index < 0 || Index >= GetCount()) return AddNewItem();
    auto* item = new TKvoSimplePlaylistItem(Items.get());
    item->Manager = this;
    MarkedShift(Index, 1);
    item->CountMayWork(Index);
    Items->Insert(Index, item);
    return item;
}

int TKvoSimplePlaylistManager::IndexOfItem(const TKvoSimplePlaylistItem* Item) const {
    if (!Item) return -1;
    // An entry that may work knows where it was.
    if (Item->FCountedAt == this) return IndexOfMarked(Item);
    return Items->IndexOf(Item);
}

void TKvoSimplePlaylistManager::AddMarked(TKvoSimplePlaylistItem* Item) {
    Item->FCountedAt = this;
    Item->FMarkedSlot = FMarked.size();
    FMarked.push_back(Item);
}

void TKvoSimplePlaylistManager::RemoveMarked(TKvoSimplePlaylistItem* Item) {
    const size_t slot = Item->FMarkedSlot;
    if (slot < FMarked.size() && FMarked[slot] == Item) {
        FMarked[slot] = FMarked.back();
        FMarked[slot]->FMarkedSlot = slot;
        FMarked.pop_back();
    }
    Item->FCountedAt = nullptr;
}

void TKvoSimplePlaylistManager::MarkedShift(int From, int By) const {
    for (TKvoSimplePlaylistItem* e : FMarked)
        if (e->FSeenAt >= From) e->FSeenAt += By;
}

void TKvoSimplePlaylistManager::FindMarked() const {
    const int count = GetCount();
    FEntryVisits += quint64(count);
    for (TKvoSimplePlaylistItem* e : FMarked) e->FSeenAt = -1;
    if (FMarked.empty()) return;
    // A filter of the marked entries' addresses keeps the look at each of
    // the list's pointers to a bit test: the entries themselves (a cache
    // miss each) are not touched.
    constexpr unsigned kBits = 1u << 16;
    std::vector<uint64_t> filter(kBits / 64, 0);
    const auto bit = [](const void* p) {
        return unsigned((uint64_t(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull) >> 48);
    };
    std::unordered_map<const void*, TKvoSimplePlaylistItem*> marked;
    marked.reserve(FMarked.size());
    for (TKvoSimplePlaylistItem* e : FMarked) {
        const void* p = static_cast<const TUltraLinkObject*>(e);
        const unsigned b = bit(p);
        filter[b / 64] |= uint64_t(1) << (b % 64);
        marked.emplace(p, e);
    }
    const TUltraLinkObject* items = Items.get();
    size_t left = FMarked.size();
    for (int i = 0; i < count && left > 0; ++i) {
        const void* p = items->TUltraLinkObject::GetItem(i);
        const unsigned b = bit(p);
        if (!(filter[b / 64] & (uint64_t(1) << (b % 64)))) continue;
        if (const auto it = marked.find(p); it != marked.end()) {
            it->second->FSeenAt = i;
            --left;
        }
    }
}

int TKvoSimplePlaylistManager::IndexOfMarked(const TKvoSimplePlaylistItem* Item) const {
    const TUltraLinkObject* items = Items.get();
    if (items->TUltraLinkObject::GetItem(Item->FSeenAt) == Item) return Item->FSeenAt;
    FindMarked();
    return Item->FSeenAt;
}

std::vector<std::pair<int, TKvoSimplePlaylistItem*>> TKvoSimplePlaylistManager::MarkedInOrder() const {
    const TUltraLinkObject* items = Items.get();
    FEntryVisits += quint64(FMarked.size());
    for (const TKvoSimplePlaylistItem* e : FMarked)
        if (items->TUltraLinkObject::GetItem(e->FSeenAt) != e) {
            FindMarked();
            break;
        }
    std::vector<std::pair<int, TKvoSimplePlaylistItem*>> order;
    order.reserve(FMarked.size());
    for (TKvoSimplePlaylistItem* e : FMarked)
        if (e->FSeenAt >= 0) order.emplace_back(e->FSeenAt, e);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return order;
}

int TKvoSimplePlaylistManager::IndexOfItemAt(const TKvoSimplePlaylistItem* Item, int Hint) const {
    if (Item && GetItem(Hint) == Item) return Hint;
    return IndexOfItem(Item);
}

TKvoSimplePlaylistItem* TKvoSimplePlaylistManager::FindItemById(quint64 Id) const {
    // The ids the caches' messages carry are of entries that may work: a
    // look among those finds them without a walk of the list.
    for (TKvoSimplePlaylistItem* e : FMarked)
        if (e->EntryId() == Id && IndexOfMarked(e) >= 0) return e;
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        if (TKvoSimplePlaylistItem* e = GetItem(i); e && e->EntryId() == Id) {
            UltraCountChildSearchSteps(uint64_t(i) + 1);
            return e;
        }
    }
    UltraCountChildSearchSteps(uint64_t(count));
    return nullptr;
}

void TKvoSimplePlaylistManager::SetPlayingChanged(int Index, bool IsPlaying) {
    if (OnPlayingChanged) OnPlayingChanged(this, Index, IsPlaying);
}

// ---- transport

void TKvoSimplePlaylistManager::Play(int Index) {
    if (Playing) Stop();
    const int previous = PlayingIndex;
    TKvoSimplePlaylistItem* previousItem = GetItem(previous);
    if (Index >= 0 && Index < GetCount()) PlayingIndex = Index;
    else if (PlayingIndex < 0 && GetCount() > 0) PlayingIndex = 0;
    if (PlayingIndex < 0 || PlayingIndex >= GetCount()) {
        SetPlayingChanged(PlayingIndex, false);
    } else {
        Playing = true;
        SetPlayingChanged(PlayingIndex, true);
        StartEntry(PlayingItem());
    }
    if (previousItem && previousItem != PlayingItem()) RemovePlayedOnlineItem(IndexOfItemAt(previousItem, previous));
}

void TKvoSimplePlaylistManager::StartEntry(TKvoSimplePlaylistItem* Item) {
    TKvoPlayCore* core = PlayCore.get();
    if (Item->ItemKind == TKvoPlayItemKind::LocalFile && !HasFile(Item->FilePath))
        Item->ItemKind = TKvoPlayItemKind::OnlineSong;
    // A file whose content shows another type than its extension keeps its
    // name: the sound engine decodes by content.
    if (Item->ItemKind == TKvoPlayItemKind::LocalFile) {
        if (FileReadable(Item->FilePath)) {
            core->Close();
            core->SetFileName(Item->FilePath);
            if (!core->Kernel) {
                // No back end takes the file: a failed song like any other,
                // so the list moves on instead of playing silence.
                Item->PlayState = kpsPlayingLocal;
                core->PostCoreMessage(core->MsgPlayFailed, 0);
                return;
            }
            core->Open();
            core->Play();
            Item->PlayState = kpsPlayingLocal;
        } else {
            Item->PlayState = kpsFileNotFound;
        }
        return;
    }
    if (Item->LinkGroups->GetCount() > 0) {
        bool direct = true;
        if (DownloadCacheUsed) {
            core->SetFileName(Item->FilePath);
            if (core->Kernel && core->Kernel->StreamCapable) {
                PostDownloadPlayItem(Item);
                direct = false;
            }
        }
        if (direct) {
            core->Close();
            core->SetFileName(Item->FilePath);
            core->Open();
            core->Play();
        }
        Item->PlayState = kpsCaching;
        return;
    }
    SearchItemLinks(Item);
}

void TKvoSimplePlaylistManager::Next() { Step(true); }

void TKvoSimplePlaylistManager::Previous() { Step(false); }

void TKvoSimplePlaylistManager::Step(bool Forward) {
    if (Playing) Stop();
    const int old = PlayingIndex;
    TKvoSimplePlaylistItem* oldItem = GetItem(old);
    const int count = GetCount();
    // Where a repeating list goes on past either end (or starts, with no
    // entry playing).
    const int wrapped = Forward ? 0 : count - 1;
    bool play = false;
    int n = -1;
    if (old >= 0) {
        n = Forward ? old + 1 : old - 1;
        if (n < 0 || n >= count) {
            if (PlayCore->Repeat && count > 0) {
                n = wrapped;
                play = true;
            }
        } else {
            play = true;
        }
    } else if (PlayCore->Repeat && count > 0) {
        n = wrapped;
        play = true;
    }
    if (PlayCore->Shuffle) {
        n = Random(count);
        play = true;
    }
    if (play) {
        PlayingIndex = n;
        if (n >= 0 && n < count) {
            SetPlayingChanged(n, true);
            Play(-1);
        } else {
            SetPlayingChanged(n, false);
        }
    }
    if (oldItem) RemovePlayedOnlineItem(IndexOfItemAt(oldItem, old));
}

void TKvoSimplePlaylistManager::RemovePlayedOnlineItem(int Index) {
    if (!TryPlayAutoDeleted || Index < 0 || Index >= GetCount()) return;
    TKvoSimplePlaylistItem* item = GetItem(Index);
    if (item->ItemKind != TKvoPlayItemKind::OnlineSong) return;
    // Never the entry being started.
    if (Index == PlayingIndex) return;
    if (Index < PlayingIndex) --PlayingIndex;
    DiscardCache(item);
    Items->Delete(Index);
    MarkedShift(Index + 1, -1);
    if (OnEntryRemoved) OnEntryRemoved(this);
}

void TKvoSimplePlaylistManager::Stop() {
    Playing = false;
    // A stopped song is not paused: the next play starts it again rather
    // than resuming a stream that is closed.
    Paused = false;
    PlayCore->Stop();
    PlayCore->Close();
    if (TKvoSimplePlaylistItem* item = PlayingItem()) {
        if (item->SearchItem) {
            if (SearchCaches) SearchCaches->StopSearch();
            item->SearchItem = nullptr;
        }
        StopCacheOf(item);
        item->PlayState = kpsNone;
    }
}

void TKvoSimplePlaylistManager::StopCacheOf(TKvoSimplePlaylistItem* Item) {
    if (!Item->CacheItem) return;
    Item->CacheItem->Stop();
    Item->CacheItem = nullptr;
}

void TKvoSimplePlaylistManager::Pause() {
    // Only what plays can pause; a pause of a stopped list would make the
    // next play resume nothing.
    if (!Playing) return;
    PlayCore->Pause();
    Paused = true;
}

void TKvoSimplePlaylistManager::Resume() {
    Paused = false;
    if (PlayCore->IsOpened()) {
        PlayCore->Resume();
        return;
    }
    // Paused before its sound was opened (an online entry still looking for
    // links or filling its cache): there is nothing to go on with, so the
    // entry starts as it would have without the pause, now or when its
    // cache is ready.
    TKvoSimplePlaylistItem* item = PlayingItem();
    if (!Playing || !item) return;
    if (item->CacheItem) {
        if (item->CacheItem == DownloadCaches->Item() &&
            item->CacheItem->CacheState() == TUltraDownloadCacheItem::csReady)
            BufferReady();
        return;
    }
    if (!item->SearchItem && item->ItemKind == TKvoPlayItemKind::LocalFile) Play(IndexOfItem(item));
}

void TKvoSimplePlaylistManager::Clear(bool All) {
    PlayingIndex = -1;
    SetPlayingChanged(-1, false);
    if (All) {
        // The cache folder is emptied with the entries: only the one link
        // search and the one play cache can be working for an entry (one
        // that may work), and they stop; no entry's file is looked at.
        for (TKvoSimplePlaylistItem* item : FMarked) {
            if (item->SearchItem) {
                item->SearchItem = nullptr;
                if (SearchCaches) SearchCaches->StopSearch();
            }
            if (item->CacheItem) StopCacheOf(item);
        }
        FreeEntries(Items->TakeEntries());
        Items->LastID = 0;
        RemoveCacheFolder();
        return;
    }
    std::vector<int> rows;
    for (int i = 0; i < GetCount(); ++i)
        if (HasFile(GetItem(i)->FilePath)) rows.push_back(i);
    DeleteEntries(rows);
    if (GetCount() == 0) Items->Clear();
}

void TKvoSimplePlaylistManager::FreeEntries(std::unique_ptr<TKvoSimplePlaylistItem> Entries, bool OfList) {
    const int count = Entries ? Entries->GetCount() : 0;
    if (count < kFreeApartFrom) {
        Entries.reset();
        return;
    }
    // Freeing a long list takes seconds, which the window must not stand
    // still for. The entries are out of the list: nothing of the list
    // reaches them any more (a save taking the list between turns sees
    // them gone and takes the list again), and none counts as one that may
    // work; a thread frees them and gives the memory back to the system.
    // Entries that never were the list's leave its counts alone.
    if (OfList) {
        FFreedEntries += quint64(count);
        for (TKvoSimplePlaylistItem* e : FMarked) e->FCountedAt = nullptr;
        FMarked.clear();
    }
    std::shared_ptr<TKvoSimplePlaylistItem> entries(std::move(Entries));
    FreeApart([entries](int Most) mutable {
        const int left = std::max(0, entries->GetCount() - Most);
        entries->SetCount(left);
        if (left > 0) return true;
        entries.reset();
        return false;
    });
}

void TKvoSimplePlaylistManager::FreeApart(std::function<bool(int Most)> Run) {
    auto run = std::make_shared<std::function<bool(int)>>(std::move(Run));
    auto thread = std::make_unique<TUltraThread>();
    thread->SetPriority(QThread::LowPriority);
    thread->OnExecute = [run](TUltraThread*) {
        g_playlistEntriesFreedApart = true;
        // The heap's lock is shared with the main thread's allocations: a
        // pause between short runs of frees lets them in, where one long
        // run of frees would keep the window waiting for it.
        while ((*run)(kFreeRun)) QThread::usleep(200);
        *run = nullptr;
        g_playlistEntriesFreedApart = false;
        // glibc keeps freed heap memory otherwise: a cleared list would
        // hold on to it.
        malloc_trim(0);
    };
    thread->OnTerminate = [this](TUltraThread* t) { EntriesFreed(t); };
    TUltraThread* t = thread.get();
    FFreeings.push_back(std::move(thread));
    t->Resume();
}

void TKvoSimplePlaylistManager::EntriesFreed(TUltraThread* Thread) {
    const auto it = std::find_if(FFreeings.begin(), FFreeings.end(),
                                 [Thread](const std::unique_ptr<TUltraThread>& t) { return t.get() == Thread; });
    if (it == FFreeings.end()) return;
    (*it)->WaitFor();
    FFreeings.erase(it);
}

int TKvoSimplePlaylistManager::DeleteEntries(const std::vector<int>& Rows) {
    const int count = GetCount();
    std::vector<char> going(static_cast<size_t>(count), 0);
    bool any = false;
    for (int r : Rows)
        if (r >= 0 && r < count) going[static_cast<size_t>(r)] = any = true;
    if (!any) return -1;
    int wentAt = -1;
    int before = 0;  // entries going before the current one
    for (int i = count - 1; i >= 0; --i) {
        if (!going[static_cast<size_t>(i)]) continue;
        if (i == PlayingIndex) wentAt = i;
        else if (i < PlayingIndex) ++before;
        DropCacheOf(GetItem(i));
    }
    if (wentAt >= 0) PlayingIndex = -1;
    else if (PlayingIndex >= 0) PlayingIndex -= before;
    // The entries go as Deletes from the last to the first would take them
    // (the container told of each), then the list closes up in one pass: a
    // Delete each would move the rest of the list once per entry.
    for (int i = count - 1; i >= 0; --i) {
        if (!going[static_cast<size_t>(i)]) continue;
        Items->DoDelete(i);
        Items->ItemRemoving(Items->GetItem(i));
    }
    std::vector<std::unique_ptr<TUltraLinkObject>> freed;
    int to = 0;
    for (int from = 0; from < count; ++from) {
        if (going[static_cast<size_t>(from)]) {
            freed.push_back(Items->SetItem(from, nullptr));
            continue;
        }
        if (to != from) Items->SetItem(to, Items->SetItem(from, nullptr).release());
        ++to;
    }
    Items->SetCount(to);
    // The entries that may work and stayed moved up by the ones gone before them.
    std::vector<int> gone;
    for (int i = 0; i < count; ++i)
        if (going[static_cast<size_t>(i)]) gone.push_back(i);
    for (TKvoSimplePlaylistItem* e : FMarked)
        if (e->FSeenAt >= 0) e->FSeenAt -= int(std::lower_bound(gone.begin(), gone.end(), e->FSeenAt) - gone.begin());
    // Freed from the last to the first, once out of the list.
    while (!freed.empty()) freed.pop_back();
    StartCaches();
    return wentAt;
}

void TKvoSimplePlaylistManager::MoveLastEntries(int Count, int Index) {
    const int total = GetCount();
    if (Count <= 0 || Count > total || Index < 0 || Index >= total - Count) return;
    std::vector<std::unique_ptr<TUltraLinkObject>> moving;
    moving.reserve(static_cast<size_t>(Count));
    for (int i = total - Count; i < total; ++i) moving.push_back(Items->SetItem(i, nullptr));
    for (int i = total - Count - 1; i >= Index; --i) Items->SetItem(i + Count, Items->SetItem(i, nullptr).release());
    for (int k = 0; k < Count; ++k) Items->SetItem(Index + k, moving[static_cast<size_t>(k)].release());
    if (PlayingIndex >= Index && PlayingIndex < total - Count) PlayingIndex += Count;
}

void TKvoSimplePlaylistManager::Shutdown() {
    Stop();
    PlayCore->Shutdown();
    PlayCore->OnStreamCanCreate = nullptr;
    PlayCore->OnStreamLength = nullptr;
    PlayCore->OnStreamRead = nullptr;
    PlayCore->OnStreamQuery = nullptr;
    PlayCore->OnStreamSeek = nullptr;
    PlayCore->OnStreamClose = nullptr;
    if (TryPlayAutoDeleted && !FMarked.empty()) {
        // Every online entry is one that may work: the list is not walked.
        std::vector<int> online;
        for (const auto& [at, e] : MarkedInOrder())
            if (e->ItemKind == TKvoPlayItemKind::OnlineSong) online.push_back(at);
        DeleteEntries(online);
    }
    ClearPlayCaches();
    DownloadCaches->Stop();
}

// ---- lookups

int TKvoSimplePlaylistManager::IndexOfFileName(const QString& Text) const {
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->FilePath.compare(Text, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int TKvoSimplePlaylistManager::IndexOfKeywordIn(const QString& Text, int First, int Count) const {
    if (Text.isEmpty()) return -1;
    const int end = int(std::min<qint64>(GetCount(), qint64(std::max(First, 0)) + std::max(Count, 0)));
    for (int i = std::max(First, 0); i < end; ++i) {
        const TKvoSimplePlaylistItem* e = GetItem(i);
        if (!e) continue;
        // Texts equal but for case have the same length: only those are
        // compared.
        const TKvoSongSearchSongLinksGroupItem* g = e->LinkGroups->GetGroupItem(0);
        const QString& k = g ? g->Result->SearchKeyword : e->Title;
        if (k.size() == Text.size() && k.compare(Text, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

QString TKvoSimplePlaylistManager::FormatPlayTime(int64_t Value) const {
    const bool frames = PlayCore->Kernel && PlayCore->Kernel->CountsFrames;
    return FormatTimeLength(false, frames ? 1 : 0, 18, Value);
}

bool TKvoSimplePlaylistManager::SongShown(TKvoSongItem* Song, TSongShown& Shown) const {
    if (!Song) return false;
    Song->GetFileName(Shown.FilePath);
    if (!HasFile(Shown.FilePath)) return false;
    Shown.Title = Song->Title();
    Song->GetArtistName(Shown.Artist);
    Song->GetAlbumName(Shown.Album);
    Shown.Duration = Song->SongLength;
    Shown.SongType = Song->SongType;
    Shown.FileSize = GetFileSizeByName(Shown.FilePath);
    return true;
}

int TKvoSimplePlaylistManager::ShowSongs(const std::vector<TSongShown>& Songs, int First, int Count) {
    if (Songs.empty()) return 0;
    // The songs by the length of their file's name: names equal but for
    // case have the same length (case folding keeps each character's
    // size), so an entry is compared with the few songs of its length
    // only. Of several songs of one file the last given wins.
    QMultiHash<qsizetype, size_t> byLength;
    for (size_t k = 0; k < Songs.size(); ++k) byLength.insert(Songs[k].FilePath.size(), k);
    const int end = std::min(GetCount(), Count < 0 ? GetCount() : First + Count);
    int changed = 0;
    for (int i = std::max(First, 0); i < end; ++i) {
        TKvoSimplePlaylistItem* item = GetItem(i);
        const TSongShown* song = nullptr;
        const auto [from, to] = byLength.equal_range(item->FilePath.size());
        for (auto it = from; it != to; ++it)
            if (item->FilePath.compare(Songs[*it].FilePath, Qt::CaseInsensitive) == 0 && (!song || &Songs[*it] > song))
                song = &Songs[*it];
        if (!song) continue;
        item->Title = song->Title;
        item->Artist = song->Artist;
        item->Album = song->Album;
        item->Duration = song->Duration;
        item->SongType = song->SongType;
        item->FileSize = song->FileSize;
        ++changed;
    }
    return changed;
}

void TKvoSimplePlaylistManager::RefreshFromLibrarySong(TKvoSongItem* Song) {
    TSongShown shown;
    if (SongShown(Song, shown)) ShowSongs({shown}, 0, GetCount());
}

// ---- core events

void TKvoSimplePlaylistManager::CoreSeekChange() {
    if (TKvoSimplePlaylistItem* item = PlayingItem()) {
        const int32_t length = static_cast<int32_t>(PlayCore->GetLength());
        // A length the engine cannot tell (yet) is no news: the one the
        // song's tags or the library gave the entry stays. Nor is one that
        // differs by the encoder's padding alone: the file's header, which
        // the library reads too, counts those samples, and the engine does
        // until it has decoded the song to its end; then it counts only
        // the samples it decoded. Taking that one, the list would show
        // another length than the library, after a restart too.
        if (length > 0 && length != item->Duration &&
            (item->Duration <= 0 || std::abs(int64_t(length) - item->Duration) >= kEncoderPaddingMs)) {
            item->Duration = length;
            if (OnSongChanged) OnSongChanged(this);
        }
        // Sound was heard: the run of failures is over.
        if (PlayCore->GetPosition() > 0) FFailedInARow = 0;
    }
    if (OnStreamMoved) OnStreamMoved(this);
}

void TKvoSimplePlaylistManager::CorePlayComplete(int Value) {
    FFailedInARow = 0;
    if (OnPlayDone) OnPlayDone(this, Value);
    Next();
}

void TKvoSimplePlaylistManager::CorePlayFailed() {
    // Once every entry has failed in a row, going on would only go round
    // the list again (for ever with Repeat): the list stops.
    if (++FFailedInARow >= GetCount()) {
        FFailedInARow = 0;
        if (Playing) Stop();
        SetPlayingChanged(PlayingIndex, false);
        return;
    }
    Next();
}

void TKvoSimplePlaylistManager::CoreAfterPlay() {
    if (TKvoSimplePlaylistItem* item = PlayingItem()) {
        if (TKvoSongItem* song = item->GetSongItem()) {
            song->PlayCount += 1;
            song->LastPlayTime = QDateTime::currentDateTime();
        }
    }
    if (OnAfterPlay) OnAfterPlay(this);
    StartCaches();
    SetPlayingChanged(PlayingIndex, Playing);
}

// ---- Playlist.dat

void TKvoSimplePlaylistManager::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteInteger(PlayingIndex);
    Items->SaveToStream(Stream);
    TUltraItemObject::SaveToStream(Stream);
}

void TKvoSimplePlaylistManager::SaveWithoutEntries(TUltraStream* Stream, int64_t& EntriesAt) {
    Stream->WriteInteger(1);
    Stream->WriteInteger(PlayingIndex);
    Items->SaveToStreamWithoutChildren(Stream, EntriesAt);
    TUltraItemObject::SaveToStream(Stream);
}

TKvoSimplePlaylistManager::TReadEntries TKvoSimplePlaylistManager::ReadEntries(TUltraStream* Stream,
                                                                               std::atomic<int>* Entries) {
    RegisterClasses();
    TReadEntries read;
    // A container of no list: nothing of a list is touched while it is read.
    read.Items = std::make_unique<TKvoSimplePlaylistItem>(nullptr);
    const int32_t version = Stream->ReadInteger();
    if (version == 1) {
        read.PlayingIndex = Stream->ReadInteger();
        read.HasPlayingIndex = true;
    }
    // Each entry read is counted for whoever shows the read.
    g_entriesRead = {read.Items.get(), Entries, Stream, &read.Ends};
    const std::shared_ptr<void> counted(nullptr, [](void*) { g_entriesRead = {}; });
    read.Items->LoadFromStream(Stream);
    // The list's own record after its entries.
    TUltraItemObject own;
    own.LoadFromStream(Stream);
    read.ID = own.ID;
    read.LastID = own.LastID;
    return read;
}

TKvoSimplePlaylistManager::TReadEntries TKvoSimplePlaylistManager::ReadEntriesFromFile(const QString& FileName,
                                                                                       std::atomic<int>* Entries) {
    TReadEntries read;
    if (!FileReadable(FileName)) return read;
    TUltraStream stream;
    if (!stream.OpenRead(FileName, false)) return read;
    stream.StrictReads = true;
    try {
        return ReadEntries(&stream, Entries);
    } catch (const EUltraStreamError&) {
        throw;
    } catch (const EUltraException& e) {
        throw EUltraStreamError(QStringLiteral("The data file \"%1\" cannot be read: %2").arg(FileName, e.Message()));
    }
}

void TKvoSimplePlaylistManager::AdoptEntries(TReadEntries Read, bool Keep) {
    if (!Read.Items) return;
    ID = Read.ID;
    LastID = Read.LastID;
    std::unique_ptr<TKvoSimplePlaylistItem> items = std::move(Read.Items);
    items->SetParentLink(this);
    items->Manager = this;
    const int loaded = items->GetCount();
    int32_t playingIndex = Read.PlayingIndex;
    if (Keep && GetCount() > 0) {
        // The entries added meanwhile follow the read ones, in their order.
        const int added = GetCount();
        items->SetCount(loaded + added);
        for (int i = 0; i < added; ++i) {
            std::unique_ptr<TUltraLinkObject> e = Items->SetItem(i, nullptr);
            e->SetParentLink(items.get());
            items->SetItem(loaded + i, e.release());
        }
        Items->SetCount(0);
        if (PlayingIndex >= 0) playingIndex = PlayingIndex + loaded;
    } else {
        // The old entries go: the cache and the link search stop working for them.
        for (int i = 0; i < GetCount(); ++i) {
            TKvoSimplePlaylistItem* old = GetItem(i);
            if (old->SearchItem && SearchCaches) SearchCaches->StopSearch();
            StopCacheOf(old);
        }
    }
    Items = std::move(items);
    for (int i = 0; i < GetCount(); ++i) {
        TKvoSimplePlaylistItem* e = GetItem(i);
        e->Manager = this;
        e->CountMayWork(i);
    }
    PlayingIndex = playingIndex;
    if (PlayingIndex < 0 || PlayingIndex >= GetCount()) {
        PlayingIndex = -1;
        SetPlayingChanged(-1, false);
    }
}

void TKvoSimplePlaylistManager::LoadFromStream(TUltraStream* Stream) {
    // Read into a new container: a damaged file leaves the list as it was.
    TReadEntries read = ReadEntries(Stream);
    if (!read.HasPlayingIndex) read.PlayingIndex = PlayingIndex;
    AdoptEntries(std::move(read));
}
