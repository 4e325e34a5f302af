#pragma once
// Local library search: finds the songs whose texts (title, artist, album,
// the album's genres and known release date) or file path contain a
// keyword. The songs are tested and recorded on the main thread in batches
// of a bounded time: the first when the search is asked for, the rest in
// calls a low-priority thread synchronises with the main thread, so the
// results grow while the user works. Two result trees: songs, and albums
// with their songs.
//
// The texts are matched in their upper-cased form, prepared once for the
// whole library in the search index (TKvoSongMatchIndex) and made again only
// when the library changed: a search is one substring search over it.
//
// Every search has a serial: a test handed over by a search that was since
// stopped or replaced is dropped. Each search ends with one OnSearchDone
// (also when it is stopped or fails), on the main thread. Result nodes find
// their song by id once it may have moved; the songs manager drops a song's
// nodes (RemoveSong) before the song is freed.
#include "foundation/ultraexception.h"
#include "library/kvohelditem.h"
#include "library/kvomediagroups.h"
#include "library/kvosongmatchindex.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TKvoMediaManager;
class TKvoSongSearcher;
class TUltraThread;
class QTimer;

class EKvoSongSearcher : public EUltraException {
public:
    using EUltraException::EUltraException;
};

class TKvoSongSearchNowItemData : public TUltraComponent {
public:
    explicit TKvoSongSearchNowItemData(TUltraComponent* Owner = nullptr) : TUltraComponent(Owner) {}
    TKvoSongItem* CurrentSong = nullptr;
    int HitCount = 0;
    QString UpperKeyword;
};

class TKvoSongSearcherItemObject : public TKvoMediaCatalogObject {
public:
    explicit TKvoSongSearcherItemObject(TUltraComponent* Owner = nullptr);

    // Result nodes are few and live until the next search: from the
    // ordinary heap, not from the blocks of the library's items, where the
    // first results of a search would touch a fresh block.
    static void* operator new(size_t Size) { return ::operator new(Size); }
    static void operator delete(void* Item, size_t) { ::operator delete(Item); }

    uint8_t MatchKind = 1;  // 1 by the song's texts, 2 by the file path
    TKvoSongSearcher* Searcher() const;
    void SetSearcher(TKvoSongSearcher* Value) { FSearcher = Value; }

    class TKvoSongSearcherAlbumItem* GetAlbumResult(int Index) const;
    class TKvoSongSearcherSongItem* GetSongResult(int Index) const;
    // The album node of that album name / the song node of that title (case
    // ignored), or nullptr.
    TKvoSongSearcherAlbumItem* FindAlbumResult(const QString& AlbumName) const;
    TKvoSongSearcherSongItem* FindSongResult(const QString& Title) const;

private:
    TKvoSongSearcher* FSearcher = nullptr;
};

class TKvoSongSearcherSongItem : public TKvoSongSearcherItemObject {
public:
    explicit TKvoSongSearcherSongItem(TUltraComponent* Owner = nullptr);

    TKvoSongItem* Song() const;
    int32_t SongId() const { return FSongId; }
    void SetSong(TKvoSongItem* Value);

    void AssignTo(TUltraComponent* Target) const override;
    // Match kind, then title (case ignored), then song id: distinct songs
    // of equal title keep their own nodes.
    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override;

private:
    int32_t FSongId = 0;
    QByteArray FTitleKey;
    TKvoHeldSong FSong;
};

class TKvoSongSearcherAlbumItem : public TKvoSongSearcherItemObject {
public:
    explicit TKvoSongSearcherAlbumItem(TUltraComponent* Owner = nullptr);

    TKvoAlbumItem* Album() const;
    int32_t AlbumId() const { return FAlbumId; }
    void SetAlbum(TKvoAlbumItem* Value);
    // The catalog title, refreshed from the album's name.
    void GetTitle(QString& Text) const override;

    void AssignTo(TUltraComponent* Target) const override;
    // Match kind, then album name (case ignored), then album id.
    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override;

private:
    int32_t FAlbumId = 0;
    QByteArray FNameKey;
    TKvoHeldAlbum FAlbum;
};

// The text a song is matched by, as the song shows it (not folded).
class TKvoSongMatchText {
public:
    static QString MatchText(const QString& Title, const QString& Artist, const TKvoAlbumItem* Album,
                             const QString& AlbumName);
};

class TKvoSongSearcher : public TKvoMediaGroupObject {
public:
    explicit TKvoSongSearcher(TUltraComponent* Owner = nullptr);
    ~TKvoSongSearcher() override;

    TKvoMediaManager* MediaManager = nullptr;
    std::unique_ptr<TKvoSongSearcherSongItem> SongResults;
    std::unique_ptr<TKvoSongSearcherAlbumItem> AlbumResults;
    std::unique_ptr<TUltraThread> SearchThread;
    TKvoSongSearcherSongItem* CurrentResult = nullptr;
    QString Keyword;
    std::atomic<bool> Searching{false};
    std::unique_ptr<TKvoSongSearchNowItemData> NowData;
    // Songs tested per synchronised call, at most: testing a batch of the
    // index takes two or three milliseconds of the main thread, and each
    // hand-over waits for the search thread's turn on a busy machine.
    int BatchSize = 131072;
    // The main thread's time one batch may take (about a frame); a batch
    // that records many results ends there and the next hand-over goes on.
    qint64 BatchNs = 16'000'000;
    // The library's texts as the search looks in them; made on the first
    // search and again after the library changed.
    TKvoSongMatchIndex MatchIndex;

    std::function<void(TUltraComponent* Sender, TKvoSongSearcherSongItem* Result)> OnFoundSong;
    TKvoNotifyEvent OnSearchDone;

    void Search(const QString& Text);
    // Makes the search index in slices of a few milliseconds while the
    // program is idle, so opening a large library shows its page at once and
    // the window keeps answering; a search asked for meanwhile finishes it.
    void PrepareIndexWhenIdle();
    // Whether slices of the index are still to be made.
    bool IndexPending() const;
    // Makes one slice (what the idle time runs); false, and the slices
    // stop, when no more are to be made.
    bool PrepareIndexSlice();
    // Time of one idle slice. A library that changes under the slices (a
    // scan adding songs) stops them: they would start over on every change,
    // and the next search makes the index anyway.
    qint64 IndexSliceNs = 4'000'000;
    void Stop();
    void ClearResults();
    int SongResultCount() const { return SongResults->GetCount(); }
    // Takes a song's nodes out of both trees (before the song is freed).
    void RemoveSong(int32_t SongId);

    int GroupCount() const override { return AlbumResults->GetCount(); }
    TUltraLinkObject* GroupItem(int Index) const override { return AlbumResults->GetItem(Index); }

    // The text a song is matched by (upper-cased).
    static QString SongMatchText(TKvoSongItem* Song);

private:
    // Tests the songs from Start on, one batch, on the main thread, and
    // moves Start past the songs it tested: a batch ends early once it has
    // taken BatchNs (a keyword found in most songs records many results).
    // Count is -1 before the first batch (which prepares the keyword) and
    // the number of songs after. False when the search is over: replaced,
    // stopped or without a library.
    bool TestBatch(uint64_t Serial, int& Start, int& Count);
    void Walk(TUltraThread* Thread, uint64_t Serial, int Start, int Count);
    void RecordMatch(TKvoSongItem* Song, uint8_t Kind);
    void FireDone(uint64_t Serial);

    QHash<int32_t, TKvoSongSearcherSongItem*> FSongNodes;    // song id to its node
    QHash<int32_t, TKvoSongSearcherAlbumItem*> FAlbumNodes;  // album id to its node
    uint64_t FSerial = 0;
    uint64_t FDonePendingFor = 0;         // serial whose OnSearchDone has not fired
    std::string FKeyword;                 // UpperKeyword as the index holds texts
    std::unique_ptr<QTimer> FIndexTimer;  // drives PrepareIndexWhenIdle
    std::unique_ptr<QObject> FContext;    // queued calls die with the searcher
};
