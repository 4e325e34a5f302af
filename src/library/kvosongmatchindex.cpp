#include "library/kvosongmatchindex.h"

#include "foundation/ultrabytesearch.h"
#include "library/kvoalbumitem.h"
#include "library/kvofileitem.h"
#include "library/kvomediagroups.h"
#include "library/kvomediamanager.h"
#include "library/kvosongitem.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstring>

namespace {

// Letters of these blocks (CJK, kana, hangul) have no case: kept as they are.
bool Caseless(char16_t C) { return (C >= 0x3000 && C <= 0x9FFF) || (C >= 0xAC00 && C <= 0xD7A3); }

void PutCodePoint(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out.push_back(static_cast<char>(C));
    } else if (C < 0x800) {
        Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
        Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else if (C < 0x10000) {
        Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
        Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else {
        Out.push_back(static_cast<char>(0xF0 | (C >> 18)));
        Out.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    }
}

// UTF-16 to UTF-8; a surrogate without its partner is written as the three
// bytes of its own value, so every text has one byte form and nothing is
// lost or merged.
void PutUtf16(std::string& Out, QStringView Text) {
    const char16_t* p = Text.utf16();
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            PutCodePoint(Out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(p[i + 1]) - 0xDC00));
            ++i;
        } else {
            PutCodePoint(Out, c);
        }
    }
}

const QDate kUnknownDate(1900, 1, 1);

}  // namespace

void TKvoSongMatchIndex::Reserve(size_t More) {
    // Written through a raw pointer, with the room checked once a piece:
    // a check a byte costs more than the folding.
    if (FCapacity - FUsed >= More) return;
    // Not zeroed: a large block's pages are touched only as they are written.
    const size_t capacity = std::max(FCapacity * 2, FUsed + More);
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (FUsed) std::memcpy(bigger.get(), FText.get(), FUsed);
    FText = std::move(bigger);
    FCapacity = capacity;
}

void TKvoSongMatchIndex::Put(char C) {
    Reserve(1);
    FText[FUsed++] = C;
}

void TKvoSongMatchIndex::AppendUtf16(QStringView Piece) {
    std::string bytes;
    PutUtf16(bytes, Piece);
    Reserve(bytes.size());
    std::memcpy(FText.get() + FUsed, bytes.data(), bytes.size());
    FUsed += bytes.size();
}

void TKvoSongMatchIndex::AppendFolded(QStringView Piece) {
    // ASCII and caseless letters fold here in one pass; anything else goes
    // through the full case mapping, which needs no context, so a piece
    // folds as the whole text would.
    const char16_t* p = Piece.utf16();
    const size_t n = static_cast<size_t>(Piece.size());
    Reserve(n * 3);
    char* out = FText.get() + FUsed;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80) {
            *out++ = static_cast<char>(c >= u'a' && c <= u'z' ? c - 32 : c);
        } else if (Caseless(c)) {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            AppendUtf16(Piece.toString().toUpper());
            return;
        }
    }
    FUsed = static_cast<size_t>(out - FText.get());
}

std::string TKvoSongMatchIndex::PrepareKeyword(const QString& Keyword) {
    std::string out;
    PutUtf16(out, Keyword.toUpper());
    return out;
}

void TKvoSongMatchIndex::Clear() {
    FText.reset();
    FUsed = FCapacity = 0;
    FTextStart.clear();
    FPathStart.clear();
    FSongs.clear();
    FAlbums.clear();
    FArtists.clear();
    FManager = nullptr;
    FSongList = nullptr;
    FTotal = FNext = 0;
    FBuilding = false;
    FBuilt = false;
}

bool TKvoSongMatchIndex::IsCurrent(TKvoMediaManager* Manager) const {
    if (!FBuilt || !Manager || Manager != FManager) return false;
    if (FTextEpoch != KvoTextEpoch() || FLinkEpoch != KvoLinkEpoch()) return false;
    TKvoAllSongLinks* songs = Manager->Songs();
    TKvoAllAlbumLinks* albums = Manager->Albums();
    TKvoAllArtistLinks* artists = Manager->Artists();
    if (songs != FSongList || songs->SongCount() != SongCount() || Manager->Files()->GetCount() != FFileCount ||
        albums->GetAlbumCount() != static_cast<int>(FAlbums.size()) ||
        artists->GetArtistCount() != static_cast<int>(FArtists.size()))
        return false;
    // Songs keep their places unless one was added, removed or freed, which
    // the counts and epochs above see; a sort moves them, seen here.
    for (int i = 0; i < SongCount(); ++i)
        if (songs->GetSong(i) != FSongs[static_cast<size_t>(i)]) return false;
    for (int i = 0; i < static_cast<int>(FAlbums.size()); ++i) {
        const TAlbumCopy& c = FAlbums[static_cast<size_t>(i)];
        const TKvoAlbumItem* a = albums->GetAlbum(i);
        if (a != c.Album || a->AlbumName() != c.Name || a->Genres != c.Genres || a->ReleaseDate != c.ReleaseDate)
            return false;
    }
    for (int i = 0; i < static_cast<int>(FArtists.size()); ++i) {
        const TArtistCopy& c = FArtists[static_cast<size_t>(i)];
        const TKvoArtistItem* a = artists->GetArtist(i);
        if (a != c.Artist || a->ArtistName() != c.Name) return false;
    }
    return true;
}

bool TKvoSongMatchIndex::Refresh(TKvoMediaManager* Manager) {
    if (IsCurrent(Manager)) return false;
    // A build begun in slices on this same library goes on where it is.
    if (!FBuilding || !Manager) Clear();
    if (Manager) Build(Manager);
    return true;
}

void TKvoSongMatchIndex::Begin(TKvoMediaManager* Manager) {
    Clear();
    TKvoAllSongLinks* songs = Manager->Songs();
    TKvoAllAlbumLinks* albums = Manager->Albums();
    TKvoAllArtistLinks* artists = Manager->Artists();
    FTotal = songs->SongCount();
    FNext = 0;
    FSongs.reserve(static_cast<size_t>(FTotal));
    FTextStart.reserve(static_cast<size_t>(FTotal) + 1);
    FPathStart.reserve(static_cast<size_t>(FTotal) + 1);
    // About a hundred bytes a song: one allocation for most libraries.
    Reserve(static_cast<size_t>(FTotal) * 128 + 256);
    // The copies are of the texts the songs are folded with: one changed
    // while the slices run makes the finished index not current.
    FAlbums.reserve(static_cast<size_t>(albums->GetAlbumCount()));
    for (int i = 0; i < albums->GetAlbumCount(); ++i) {
        const TKvoAlbumItem* a = albums->GetAlbum(i);
        FAlbums.push_back({a, a->AlbumName(), a->Genres, a->ReleaseDate});
    }
    FArtists.reserve(static_cast<size_t>(artists->GetArtistCount()));
    for (int i = 0; i < artists->GetArtistCount(); ++i) {
        const TKvoArtistItem* a = artists->GetArtist(i);
        FArtists.push_back({a, a->ArtistName()});
    }
    FManager = Manager;
    FSongList = songs;
    FFileCount = Manager->Files()->GetCount();
    FTextEpoch = KvoTextEpoch();
    FLinkEpoch = KvoLinkEpoch();
    FBuilding = true;
}

bool TKvoSongMatchIndex::PartialStillValid(TKvoMediaManager* Manager) const {
    // A freed item moves the link epoch: the songs kept so far may point at
    // freed memory, so nothing of them is read again.
    return FBuilding && Manager == FManager && FTextEpoch == KvoTextEpoch() && FLinkEpoch == KvoLinkEpoch() &&
           Manager->Songs() == FSongList && Manager->Songs()->SongCount() == FTotal &&
           Manager->Files()->GetCount() == FFileCount;
}

bool TKvoSongMatchIndex::FoldSongs(TKvoMediaManager* Manager, qint64 BudgetNs) {
    TKvoAllSongLinks* songs = Manager->Songs();
    QElapsedTimer clock;
    if (BudgetNs >= 0) clock.start();
    for (int folded = 0; FNext < FTotal; ++FNext, ++folded) {
        // The clock is read every few hundred songs: a read costs more than
        // folding a song. Each slice folds some, so slices always end.
        if (BudgetNs >= 0 && folded && (folded & 255) == 0 && clock.nsecsElapsed() >= BudgetNs) return false;
        TKvoSongItem* song = songs->GetSong(FNext);
        FSongs.push_back(song);
        FTextStart.push_back(static_cast<uint32_t>(FUsed));
        const TKvoArtistItem* artist = song ? song->GetArtistItem() : nullptr;
        const TKvoAlbumItem* album = song ? song->GetAlbumItem() : nullptr;
        const TKvoFileItem* file = song ? song->GetFileItem() : nullptr;
        if (song) AppendFolded(song->Title());
        Put(' ');
        if (artist) AppendFolded(artist->ArtistName());
        Put(' ');
        if (album) {
            AppendFolded(album->AlbumName());
            Put(' ');
            AppendFolded(album->Genres);
            // An unknown date (the 1900 default) stays out: its digits would
            // match every song. A date has no time of day to add.
            const QDate& d = album->ReleaseDate;
            if (d.isValid() && d != kUnknownDate) {
                Put(' ');
                int y = 0, m = 0, day = 0;
                d.getDate(&y, &m, &day);
                if (y >= 1000 && y <= 9999) {
                    const int digits[] = {y / 1000, y / 100 % 10, y / 10 % 10, y % 10,   -1,
                                          m / 10,   m % 10,       -1,          day / 10, day % 10};
                    for (int v : digits) Put(v < 0 ? '-' : static_cast<char>('0' + v));
                } else {
                    AppendUtf16(d.toString(QStringLiteral("yyyy-MM-dd")));
                }
            }
        }
        Put('\0');
        FPathStart.push_back(static_cast<uint32_t>(FUsed));
        if (file) AppendFolded(file->FileName());
        Put('\0');
    }
    return true;
}

void TKvoSongMatchIndex::Finish() {
    FTextStart.push_back(static_cast<uint32_t>(FUsed));
    FPathStart.push_back(static_cast<uint32_t>(FUsed));
    FBuilding = false;
    FBuilt = true;
}

void TKvoSongMatchIndex::Build(TKvoMediaManager* Manager) {
    if (!PartialStillValid(Manager)) Begin(Manager);
    FoldSongs(Manager, -1);
    Finish();
}

bool TKvoSongMatchIndex::Continue(TKvoMediaManager* Manager, qint64 BudgetNs, bool* StartedOver) {
    if (StartedOver) *StartedOver = false;
    if (!Manager) return true;
    if (!FBuilding && IsCurrent(Manager)) return true;
    if (!PartialStillValid(Manager)) {
        if (StartedOver) *StartedOver = FBuilding || FBuilt;
        Begin(Manager);
    }
    if (!FoldSongs(Manager, BudgetNs)) return false;
    Finish();
    return true;
}

void TKvoSongMatchIndex::Find(const std::string& Keyword, int First, int Last,
                              const std::function<void(int Index, uint8_t Kind)>& Found) const {
    First = std::max(First, 0);
    Last = std::min(Last, SongCount());
    const size_t n = Keyword.size();
    if (n == 0 || First >= Last) return;
    const char* text = FText.get();
    size_t at = FTextStart[static_cast<size_t>(First)];
    const size_t end = FTextStart[static_cast<size_t>(Last)];
    while (at + n <= end) {
        const char* hit = UltraFindBytes(text + at, end - at, Keyword.data(), n);
        if (!hit) return;
        const size_t pos = static_cast<size_t>(hit - text);
        // The song whose texts hold the hit: the last one starting at or
        // before it.
        const auto it = std::upper_bound(FTextStart.begin() + First, FTextStart.begin() + Last, pos);
        const size_t song = static_cast<size_t>(it - FTextStart.begin()) - 1;
        const size_t textEnd = FPathStart[song] - 1, pathEnd = FTextStart[song + 1] - 1;
        // The leftmost hit comes first: a hit in the text is found before
        // any in the path of the same song.
        uint8_t kind = 0;
        if (pos + n <= textEnd) kind = 1;
        else if (pos >= FPathStart[song] && pos + n <= pathEnd) kind = 2;
        if (!kind) {
            at = pos + 1;  // ran over the end of a text
            continue;
        }
        Found(static_cast<int>(song), kind);
        at = FTextStart[song + 1];
    }
}

QString TKvoSongMatchIndex::MatchTextOf(int Index) const {
    const size_t i = static_cast<size_t>(Index);
    return QString::fromUtf8(FText.get() + FTextStart[i], FPathStart[i] - 1 - FTextStart[i]);
}

QString TKvoSongMatchIndex::PathOf(int Index) const {
    const size_t i = static_cast<size_t>(Index);
    return QString::fromUtf8(FText.get() + FPathStart[i], FTextStart[i + 1] - 1 - FPathStart[i]);
}
