/*
 * Runs a keyword over the prepared texts of the library and files each hit into a tree of songs
 * and a tree of albums holding their songs. Search tests the first batch itself and starts a
 * thread only when songs remain; Walk on that thread asks the main thread for one TestBatch after
 * another, and RecordMatch builds the nodes. FSerial ties these steps together: raising it makes
 * work of an earlier search fall away, while FDonePendingFor lets the end of a search be reported
 * once. Stop has to come before the results are cleared, so that no walk is still running when the
 * nodes go.
 */
#include "library/kvosongsearcher.h"

#include "foundation/ultrathread.h"
#include "library/kvomediamanager.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtDebug>
#include <algorithm>

// ---- prepared match texts ---------------------------------------------------

QString TKvoSongMatchText::MatchText(const QString& Title, const QString& Artist, const TKvoAlbumItem* Album,
                                     const QString& AlbumName) {
    // Single spaces join the fields, so a keyword can run across two of them: title "Blue", artist
    // "Ann" and album "Sky" give "Blue Ann Sky", in which "blue ann" is found once both sides are
    // upper-cased. An empty field still leaves its separator, here "Blue  Sky" without an artist.
    QString text = Title + QLatin1Char(' ') + Artist + QLatin1Char(' ') + AlbumName;
    if (Album) {
        text += QLatin1Char(' ') + Album->Genres;
        // An unknown date (the 1900 default) stays out: its digits would
        // match every song. A date has no time of day to add.
        if (Album->ReleaseDate.isValid() && Album->ReleaseDate != QDate(1900, 1, 1))
            text += QLatin1Char(' ') + Album->ReleaseDate.toString(QStringLiteral("yyyy-MM-dd"));
    }
    return text;
}

// ---- result nodes -----------------------------------------------------------

TKvoSongSearcherItemObject::TKvoSongSearcherItemObject(TUltraComponent* Owner) : TKvoMediaCatalogObject(Owner) {}

// A node's own pointer wins; without one the search climbs the parents. A song node under an album
// asks the album node, which asks the root of the tree, where the constructor of the searcher set
// the pointer. A node outside any such tree gets nullptr.
TKvoSongSearcher* TKvoSongSearcherItemObject::Searcher() const {
    if (FSearcher) return FSearcher;
    if (auto* s = dynamic_cast<TKvoSongSearcher*>(ParentLink())) return s;
    if (auto* n = dynamic_cast<TKvoSongSearcherItemObject*>(ParentLink())) return n->Searcher();
    return nullptr;
}

TKvoSongSearcherAlbumItem* TKvoSongSearcherItemObject::GetAlbumResult(int Index) const {
    return dynamic_cast<TKvoSongSearcherAlbumItem*>(GetItem(Index));
}

TKvoSongSearcherSongItem* TKvoSongSearcherItemObject::GetSongResult(int Index) const {
    return dynamic_cast<TKvoSongSearcherSongItem*>(GetItem(Index));
}

// Compares sort keys instead of the strings, which is what makes the case irrelevant. The scan is
// linear over the direct children and the first equal key wins; children of another type and nodes
// without an album are passed over.
TKvoSongSearcherAlbumItem* TKvoSongSearcherItemObject::FindAlbumResult(const QString& AlbumName) const {
    const QByteArray key = KvoSortKey(AlbumName);
    for (int i = 0; i < GetCount(); ++i)
        if (auto* a = GetAlbumResult(i)) {
            TKvoAlbumItem* album = a->Album();
            if (album && album->TitleKey() == key) return a;
        }
    return nullptr;
}

TKvoSongSearcherSongItem* TKvoSongSearcherItemObject::FindSongResult(const QString& Title) const {
    const QByteArray key = KvoSortKey(Title);
    for (int i = 0; i < GetCount(); ++i)
        if (auto* s = GetSongResult(i)) {
            TKvoSongItem* song = s->Song();
            if (song && song->TitleKey() == key) return s;
        }
    return nullptr;
}

TKvoSongSearcherSongItem::TKvoSongSearcherSongItem(TUltraComponent* Owner) : TKvoSongSearcherItemObject(Owner) {}

// The id decides first: a node that was given no song answers nullptr without asking the held
// reference.
TKvoSongItem* TKvoSongSearcherSongItem::Song() const { return FSongId > 0 ? FSong.Get() : nullptr; }

// Id and title key are copied into the node, so Compare can order nodes without reaching into the
// library. With nullptr the id becomes 0 and the key empty, but the title shown before stays.
void TKvoSongSearcherSongItem::SetSong(TKvoSongItem* Value) {
    FSongId = Value ? Value->SongId : 0;
    FTitleKey = Value ? Value->TitleKey().ToByteArray() : QByteArray();
    FSong = Value;
    if (Value) SetTitleField(Value->Title());
}

void TKvoSongSearcherSongItem::AssignTo(TUltraComponent* Target) const {
    TKvoSongSearcherItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TKvoSongSearcherSongItem*>(Target)) {
        t->MatchKind = MatchKind;
        t->FSongId = FSongId;
        t->FTitleKey = FTitleKey;
        t->FSong = FSong;
    }
}

int TKvoSongSearcherSongItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = dynamic_cast<const TKvoSongSearcherSongItem*>(Other);
    if (!o) return UltraNotComparable;
    // Nodes without a song tie with any other song node, before kind or title is looked at.
    if (FSongId <= 0 || o->FSongId <= 0) return 0;
    // Hits by text come before hits by path, whatever the titles: kind 1 "Zebra" sorts ahead of
    // kind 2 "Apple".
    if (MatchKind != o->MatchKind) return MatchKind < o->MatchKind ? -1 : 1;
    if (const int c = KvoCompareKeys(FTitleKey, o->FTitleKey)) return c;
    return KvoCompareInts(FSongId, o->FSongId);
}

void TKvoSongSearcherSongItem::ExchangeData(TUltraLinkObject* Other) {
    auto* o = dynamic_cast<TKvoSongSearcherSongItem*>(Other);
    if (!o) return;
    std::swap(MatchKind, o->MatchKind);
    std::swap(FSongId, o->FSongId);
    std::swap(FTitleKey, o->FTitleKey);
    std::swap(FSong, o->FSong);
}

TKvoSongSearcherAlbumItem::TKvoSongSearcherAlbumItem(TUltraComponent* Owner) : TKvoSongSearcherItemObject(Owner) {}

TKvoAlbumItem* TKvoSongSearcherAlbumItem::Album() const { return FAlbumId > 0 ? FAlbum.Get() : nullptr; }

void TKvoSongSearcherAlbumItem::SetAlbum(TKvoAlbumItem* Value) {
    FAlbumId = Value ? Value->AlbumId : 0;
    FNameKey = Value ? Value->TitleKey().ToByteArray() : QByteArray();
    FAlbum = Value;
    if (Value) SetTitleField(Value->AlbumName());
}

// Title() returns the stored field, so the current album name is written there first, which takes
// the const_cast. Without an album the last stored title is given.
void TKvoSongSearcherAlbumItem::GetTitle(QString& Text) const {
    if (TKvoAlbumItem* a = Album()) const_cast<TKvoSongSearcherAlbumItem*>(this)->SetTitleField(a->AlbumName());
    Text = Title();
}

void TKvoSongSearcherAlbumItem::AssignTo(TUltraComponent* Target) const {
    TKvoSongSearcherItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TKvoSongSearcherAlbumItem*>(Target)) {
        t->MatchKind = MatchKind;
        t->FAlbumId = FAlbumId;
        t->FNameKey = FNameKey;
        t->FAlbum = FAlbum;
    }
}

int TKvoSongSearcherAlbumItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = dynamic_cast<const TKvoSongSearcherAlbumItem*>(Other);
    if (!o) return UltraNotComparable;
    if (MatchKind != o->MatchKind) return MatchKind < o->MatchKind ? -1 : 1;
    if (const int c = KvoCompareKeys(FNameKey, o->FNameKey)) return c;
    return KvoCompareInts(FAlbumId, o->FAlbumId);
}

void TKvoSongSearcherAlbumItem::ExchangeData(TUltraLinkObject* Other) {
    auto* o = dynamic_cast<TKvoSongSearcherAlbumItem*>(Other);
    if (!o) return;
    std::swap(MatchKind, o->MatchKind);
    std::swap(FAlbumId, o->FAlbumId);
    std::swap(FNameKey, o->FNameKey);
    std::swap(FAlbum, o->FAlbum);
}

// ---- searcher ---------------------------------------------------------------

TKvoSongSearcher::TKvoSongSearcher(TUltraComponent* Owner)
    : TKvoMediaGroupObject(Owner),
      SongResults(std::make_unique<TKvoSongSearcherSongItem>(this)),
      AlbumResults(std::make_unique<TKvoSongSearcherAlbumItem>(this)),
      NowData(std::make_unique<TKvoSongSearchNowItemData>(this)) {
    SongResults->SetSearcher(this);
    AlbumResults->SetSearcher(this);
}

// The order matters: Stop reports an unfinished search, so the handlers are emptied first and
// nobody is called during destruction. Stop then waits for the thread, which uses this object,
// before the nodes are cleared.
TKvoSongSearcher::~TKvoSongSearcher() {
    OnSearchDone = nullptr;
    OnFoundSong = nullptr;
    FIndexTimer.reset();
    Stop();
    ClearResults();
}

// CurrentResult and the two hashes only point at nodes the trees hold, so they are emptied before
// the trees are.
void TKvoSongSearcher::ClearResults() {
    CurrentResult = nullptr;
    FSongNodes.clear();
    FAlbumNodes.clear();
    SongResults->Clear();
    AlbumResults->Clear();
}

void TKvoSongSearcher::FireDone(uint64_t Serial) {
    if (FDonePendingFor != Serial || Serial == 0) return;
    // Cleared before the handler runs, so a handler that calls Stop or Search does not get the
    // same end reported again. If serial 5 was ended by Stop, its queued call later finds 0 here
    // and returns.
    FDonePendingFor = 0;
    if (OnSearchDone) OnSearchDone(this);
}

void TKvoSongSearcher::Stop() {
    ++FSerial;  // whatever the old walk still hands over is dropped
    if (SearchThread) {
        SearchThread->Terminate();
        // The thread's body captured this searcher, so it has to be over before the members it
        // uses change or go.
        SearchThread->WaitFor();
        SearchThread.reset();
    }
    Searching = false;
    // Reported from within the call, after Searching is false, so the handler sees a searcher at
    // rest.
    if (FDonePendingFor) FireDone(FDonePendingFor);
}

void TKvoSongSearcher::PrepareIndexWhenIdle() {
    if (!FIndexTimer) {
        FIndexTimer = std::make_unique<QTimer>();
        // A zero interval runs a slice (a few milliseconds, well under a
        // frame) on each pass of the event loop once the waiting events
        // (input, paints) are handled.
        FIndexTimer->setInterval(0);
        QObject::connect(FIndexTimer.get(), &QTimer::timeout, [this] { PrepareIndexSlice(); });
    }
    // What was made for an earlier library is dropped: the first slice
    // begins the index, it does not start one over.
    if (MediaManager && !MatchIndex.IsCurrent(MediaManager)) MatchIndex.Clear();
    // Starting is harmless when the index is already current: the first slice finds it finished
    // and stops the timer again.
    FIndexTimer->start();
}

// More slices follow only when Continue is unfinished and the library stayed the same. Three cases
// stop the timer: no library, an index that is finished, and one that had to be started over.
bool TKvoSongSearcher::PrepareIndexSlice() {
    bool startedOver = false;
    if (MediaManager && !MatchIndex.Continue(MediaManager, IndexSliceNs, &startedOver) && !startedOver) return true;
    if (FIndexTimer) FIndexTimer->stop();
    return false;
}

bool TKvoSongSearcher::IndexPending() const { return FIndexTimer && FIndexTimer->isActive(); }

void TKvoSongSearcher::Search(const QString& Text) {
    if (Text.isEmpty()) {
        Stop();
        ClearResults();
        return;
    }
    // Ends the search before this one, including its OnSearchDone, before the new serial is given
    // out. With FSerial at 4, Stop makes it 5 and this search gets 6, so work holding 4 no longer
    // matches.
    Stop();
    ClearResults();
    Keyword = Text;
    Searching = true;
    const uint64_t serial = ++FSerial;
    FDonePendingFor = serial;
    // The first batch is tested here: a batch's test runs on the main thread
    // either way, and handing it over would add the search thread's start and
    // two wake-ups (each a wait for a processor on a busy machine) before
    // any result shows. Only a library larger than one batch goes on on the
    // search thread; the search's end is still reported from the event loop.
    int count = -1, start = 0;
    bool more = false;
    try {
        // An exception leaves more false, so a failed first batch takes the same way out as a
        // finished one and its end is still reported.
        more = TestBatch(serial, start, count) && start < count;
    } catch (const std::exception& e) {
        qWarning("Local search: %s", e.what());
    }
    if (serial != FSerial) return;  // a found-song handler stopped or replaced it
    if (!more) {
        Searching = false;
        if (!FContext) FContext = std::make_unique<QObject>();
        QMetaObject::invokeMethod(
            FContext.get(), [this, serial] { FireDone(serial); }, Qt::QueuedConnection);
        return;
    }
    SearchThread = std::make_unique<TUltraThread>();
    // The thread only hands batches to the main thread; at idle priority a
    // busy machine would starve those hand-overs for seconds.
    SearchThread->SetPriority(QThread::LowestPriority);
    // start and count go over by value, so the walk picks up at the first song not yet tested. The
    // body is set before Resume lets the thread run.
    SearchThread->OnExecute = [this, serial, start, count](TUltraThread* t) { Walk(t, serial, start, count); };
    SearchThread->Resume();
}

bool TKvoSongSearcher::TestBatch(uint64_t Serial, int& Start, int& Count) {
    if (Serial != FSerial) return false;
    // A negative Count marks the first batch: the keyword is folded once here and used by the
    // later batches as it is.
    if (Count < 0) {
        // Search catches this for the first batch, so a missing library ends as a search without
        // results. A library that goes away later just returns false below.
        if (!MediaManager) throw EKvoSongSearcher(QStringLiteral("Media Manager class data pointer is invalid!"));
        NowData->UpperKeyword = Keyword.toUpper();
        NowData->HitCount = 0;
        FKeyword = TKvoSongMatchIndex::PrepareKeyword(Keyword);
    } else if (!MediaManager) {
        return false;
    }
    // The library may have changed since the last batch: the index is made
    // again, and the walk goes on at the same place.
    MatchIndex.Refresh(MediaManager);
    // Read again after each Refresh, since the library may have grown or shrunk; Walk takes its
    // loop limit from this same variable.
    Count = MatchIndex.SongCount();
    // At least one song per batch, even with BatchSize at 0 or below; otherwise Start would not
    // move and Walk would ask for the same batch without end.
    const int end = std::min(Count, Start + std::max(1, BatchSize));
    // Tested in steps, the clock read between them: a step of songs without
    // a match costs microseconds, one full of matches a few milliseconds.
    constexpr int kStep = 1024;
    QElapsedTimer clock;
    clock.start();
    while (Start < end) {
        const int stepEnd = std::min(end, Start + kStep);
        MatchIndex.Find(FKeyword, Start, stepEnd, [&](int Index, uint8_t Kind) {
            TKvoSongItem* song = MatchIndex.Song(Index);
            if (!song) return;
            NowData->CurrentSong = song;
            RecordMatch(song, Kind);
            ++NowData->HitCount;
        });
        // Moved before the clock is read, so every batch with songs left gets past at least one
        // step. If the time runs out after the third step from 0, Start is 3072 and the next batch
        // begins with song 3072.
        Start = stepEnd;
        if (Serial != FSerial || clock.nsecsElapsed() >= BatchNs) break;
    }
    NowData->CurrentSong = nullptr;
    return Serial == FSerial;
}

// Runs on the search thread and leaves the library and the result trees to the calls it
// synchronises. TestBatch moves start and updates Count through references, and the loop ends when
// they meet, when a batch returns false or throws, or when the thread is told to stop.
void TKvoSongSearcher::Walk(TUltraThread* Thread, uint64_t Serial, int Start, int Count) {
    bool ok = true;
    int start = Start;
    while (ok && start < Count && !Thread->Terminated()) {
        bool ran = false;
        try {
            ran = Thread->Synchronize([&] { ok = TestBatch(Serial, start, Count); });
        } catch (const std::exception& e) {
            qWarning("Local search: %s", e.what());
            ok = false;
        }
        if (!ran) break;  // stopped: no hand-over runs any more
    }
    Searching = false;
    // The end is handed over as well, so the handler runs on the main thread; the serial is
    // compared there, where Stop and Search change it.
    Thread->Synchronize([&] {
        if (Serial == FSerial) FireDone(Serial);
    });
}

// Builds the text from the song as it is now, without the index. A song without an album item
// gives title, artist and album name only. Upper-casing comes last, over the joined text.
QString TKvoSongSearcher::SongMatchText(TKvoSongItem* Song) {
    QString artist, album;
    Song->GetArtistName(artist);
    Song->GetAlbumName(album);
    return TKvoSongMatchText::MatchText(Song->Title(), artist, Song->GetAlbumItem(), album).toUpper();
}

// Puts a song into both trees and calls OnFoundSong for each node, so a song with an album is
// reported twice and one without an album once. Three hits spread over two albums give three song
// nodes, two album nodes and six calls.
void TKvoSongSearcher::RecordMatch(TKvoSongItem* Song, uint8_t Kind) {
    // Song tree: one node per song.
    TKvoSongSearcherSongItem* node = FSongNodes.value(Song->SongId);
    if (!node) {
        auto* n = new TKvoSongSearcherSongItem(SongResults.get());
        n->MatchKind = Kind;
        // Kind and song are filled in before Add, so the node can be compared as soon as it enters
        // the tree.
        n->SetSong(Song);
        node = static_cast<TKvoSongSearcherSongItem*>(SongResults->GetItem(SongResults->Add(n)));
        FSongNodes.insert(Song->SongId, node);
    }
    CurrentResult = node;
    if (OnFoundSong) OnFoundSong(this, node);

    TKvoAlbumItem* album = Song->GetAlbumItem();
    if (!album) return;
    TKvoSongSearcherAlbumItem* albumNode = FAlbumNodes.value(album->AlbumId);
    if (!albumNode) {
        auto* a = new TKvoSongSearcherAlbumItem(AlbumResults.get());
        // The album takes the kind of its first hit; later songs of the album do not change it.
        a->MatchKind = Kind;
        a->SetAlbum(album);
        albumNode = static_cast<TKvoSongSearcherAlbumItem*>(AlbumResults->GetItem(AlbumResults->Add(a)));
        FAlbumNodes.insert(album->AlbumId, albumNode);
    }
    TKvoSongSearcherSongItem* inAlbum = nullptr;
    // Looks through the album's own children, because FSongNodes holds the nodes of the song tree
    // only.
    for (int i = 0; i < albumNode->GetCount() && !inAlbum; ++i) {
        auto* n = albumNode->GetSongResult(i);
        if (n && n->SongId() == Song->SongId) inAlbum = n;
    }
    if (!inAlbum) {
        auto* n = new TKvoSongSearcherSongItem(albumNode);
        n->MatchKind = Kind;
        n->SetSong(Song);
        inAlbum = static_cast<TKvoSongSearcherSongItem*>(albumNode->GetItem(albumNode->Add(n)));
    }
    CurrentResult = inAlbum;
    if (OnFoundSong) OnFoundSong(this, inAlbum);
}

// Takes out the node in the song tree and those under albums, then albums left empty. An id of 0
// or below is ignored, as nodes without a song carry 0.
void TKvoSongSearcher::RemoveSong(int32_t SongId) {
    if (SongId <= 0) return;
    // Compared by id, not by node, since CurrentResult may point into either tree; it has to be
    // dropped before the node is deleted.
    if (CurrentResult && CurrentResult->SongId() == SongId) CurrentResult = nullptr;
    if (TKvoSongSearcherSongItem* n = FSongNodes.take(SongId)) SongResults->Delete(SongResults->IndexOf(n));
    // Both loops count down, so a deletion does not shift entries still to be visited.
    for (int a = AlbumResults->GetCount() - 1; a >= 0; --a) {
        auto* album = AlbumResults->GetAlbumResult(a);
        if (!album) continue;
        for (int i = album->GetCount() - 1; i >= 0; --i)
            if (auto* n = album->GetSongResult(i); n && n->SongId() == SongId) album->Delete(i);
        if (album->GetCount() == 0) {
            // The hash entry goes first, while the album node can still be asked for its id.
            FAlbumNodes.remove(album->AlbumId());
            AlbumResults->Delete(a);
        }
    }
}
