#pragma once
// The texts a local search looks in, prepared once for the whole library:
// for every song its match text (title, artist, album, the album's genres
// and known release date) and its file path, upper-cased, one after another
// in one buffer with an offset table back to the songs. A search is then one
// fast substring search over that buffer, not a folding of every song's texts
// on every search.
//
// The buffer holds the upper-cased texts in UTF-8 (half the memory of
// UTF-16 for the mostly Latin names of a library); UTF-8 is
// self-synchronising, so a keyword occurs in a text's bytes exactly where it
// occurs in its characters. Each text ends with a zero byte, and a hit that
// runs over the end of a text is no hit.
//
// The index knows when it is out of date: when a song's title, links or a
// file's name changed (the text epoch), a library item was freed (the link
// epoch), a collection grew or shrank, or an album's or artist's texts differ
// from the copies it keeps (their genres and dates are open fields anyone
// may assign). Main thread only: it reads the library.
//
// It can be made a slice at a time (Continue), so a large library's texts
// are prepared while the window stays answering; a search that needs the
// index before then finishes it at once (Refresh). A slice begun on a
// library that changed since starts over; a change the slices cannot see
// cheaply (a sort, an album's texts) leaves the finished index not current,
// and the next Refresh makes it again.
#include <QDate>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TKvoMediaManager;
class TKvoSongItem;
class TKvoAlbumItem;
class TKvoArtistItem;

class TKvoSongMatchIndex {
public:
    // Whether the index still shows the library of Manager as it is now.
    bool IsCurrent(TKvoMediaManager* Manager) const;
    // Makes the index again when it is not current; true when it did.
    bool Refresh(TKvoMediaManager* Manager);
    // Goes on making the index for about BudgetNs nanoseconds; true when it
    // is finished (or was current already). StartedOver (when given) tells
    // whether the library had changed since the index was begun or made, so
    // it was begun again.
    bool Continue(TKvoMediaManager* Manager, qint64 BudgetNs, bool* StartedOver = nullptr);
    // Whether a build in slices is under way.
    bool Building() const { return FBuilding; }
    void Clear();

    // Songs in the index, in the order of the songs collection when it was
    // made.
    int SongCount() const { return static_cast<int>(FSongs.size()); }
    TKvoSongItem* Song(int Index) const { return FSongs[static_cast<size_t>(Index)]; }

    // The keyword as the index holds texts (upper-cased, UTF-8).
    static std::string PrepareKeyword(const QString& Keyword);
    // Calls Found (index, kind) in index order for each song in [First, Last)
    // whose match text (kind 1) or else whose file path (kind 2) contains
    // Keyword, a text made by PrepareKeyword. An empty keyword finds nothing.
    void Find(const std::string& Keyword, int First, int Last,
              const std::function<void(int Index, uint8_t Kind)>& Found) const;

    // The upper-cased match text and path of song Index, as held (tests and
    // diagnostics).
    QString MatchTextOf(int Index) const;
    QString PathOf(int Index) const;

private:
    void Reserve(size_t More);
    void Put(char C);
    void AppendFolded(QStringView Piece);
    void AppendUtf16(QStringView Piece);
    void Build(TKvoMediaManager* Manager);
    void Begin(TKvoMediaManager* Manager);
    bool PartialStillValid(TKvoMediaManager* Manager) const;
    // Folds songs from FNext on; stops after BudgetNs (negative: no limit)
    // and returns whether every song is in.
    bool FoldSongs(TKvoMediaManager* Manager, qint64 BudgetNs);
    void Finish();

    struct TAlbumCopy {
        const TKvoAlbumItem* Album;
        QString Name, Genres;
        QDate ReleaseDate;
    };
    struct TArtistCopy {
        const TKvoArtistItem* Artist;
        QString Name;
    };

    std::unique_ptr<char[]> FText;
    size_t FUsed = 0, FCapacity = 0;
    // Per song: where its match text starts and where its path starts; one
    // more entry for the end of the last song.
    std::vector<uint32_t> FTextStart, FPathStart;
    std::vector<TKvoSongItem*> FSongs;
    std::vector<TAlbumCopy> FAlbums;
    std::vector<TArtistCopy> FArtists;
    const TKvoMediaManager* FManager = nullptr;
    const void* FSongList = nullptr;
    uint64_t FTextEpoch = 0, FLinkEpoch = 0;
    int FFileCount = -1;
    // A build under way: the songs to fold and the next one.
    int FTotal = 0, FNext = 0;
    bool FBuilding = false;
    bool FBuilt = false;
};
