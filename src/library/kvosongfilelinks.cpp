/*
 * Answers which files belong to a song, and which songs to a file, from two sorted lists of id
 * pairs that Take gathers from the library or Set is given. A query adds the live link of the item
 * asked about, then finds that item's run in the list by binary search and keeps the ids whose
 * item still has the link. Before the links are taken the lists are empty, and only the live link
 * can be answered.
 */
#include "library/kvosongfilelinks.h"

#include "library/kvomediamanager.h"

#include <algorithm>
#include <utility>

namespace {

bool ByKey(const TKvoSongFileLinks::TLink& A, const TKvoSongFileLinks::TLink& B) {
    return A.Key < B.Key || (A.Key == B.Key && A.Value < B.Value);
}

// The values of Key in a list sorted ByKey.
template <class F>
void EachOf(const std::vector<TKvoSongFileLinks::TLink>& Links, int32_t Key, F&& Do) {
    // With the links (3,7), (5,2), (5,9) and Key 5 the search stops at (5,2), and Do gets 2, then
    // 9.
    auto it = std::lower_bound(Links.begin(), Links.end(), Key,
                               [](const TKvoSongFileLinks::TLink& l, int32_t k) { return l.Key < k; });
    for (; it != Links.end() && it->Key == Key; ++it) Do(it->Value);
}

void AddOnce(std::vector<int32_t>& List, int32_t Id) {
    // The live link is usually in the sorted list too and would be answered twice without this
    // search; an id of 0 or less names no item and is dropped.
    if (Id > 0 && std::find(List.begin(), List.end(), Id) == List.end()) List.push_back(Id);
}

}  // namespace

void TKvoSongFileLinks::Take(TKvoMediaManager* M) {
    std::vector<TLink> files, songs;
    if (M) {
        TKvoAllFileLinks* all = M->Files();
        files.reserve(static_cast<size_t>(all->GetFileCount()));
        for (int i = 0; i < all->GetFileCount(); ++i)
            if (const TKvoFileItem* f = all->GetFile(i)) files.push_back(TLink{f->FileId, f->SongId});
        TKvoAllSongLinks* list = M->Songs();
        songs.reserve(static_cast<size_t>(list->SongCount()));
        for (int i = 0; i < list->SongCount(); ++i)
            if (const TKvoSongItem* s = list->GetSong(i)) songs.push_back(TLink{s->SongId, s->FileId()});
    }
    Set(std::move(files), std::move(songs));
}

void TKvoSongFileLinks::Set(std::vector<TLink> FileSongs, std::vector<TLink> SongFiles) {
    // Turned round: the files by the song they name, the songs by their file.
    for (TLink& l : FileSongs) std::swap(l.Key, l.Value);
    for (TLink& l : SongFiles) std::swap(l.Key, l.Value);
    std::sort(FileSongs.begin(), FileSongs.end(), ByKey);
    std::sort(SongFiles.begin(), SongFiles.end(), ByKey);
    FFilesBySong = std::move(FileSongs);
    FSongsByFile = std::move(SongFiles);
    FTaken = true;
}

void TKvoSongFileLinks::Clear() {
    // Assigned anew rather than cleared, since clear() would keep the memory of a large library's
    // links.
    FFilesBySong = std::vector<TLink>();
    FSongsByFile = std::vector<TLink>();
    FTaken = false;
}

// A file that came to name the song after the links were taken is found only if the song names it
// as well.
std::vector<int32_t> TKvoSongFileLinks::FilesOf(TKvoMediaManager* M, int32_t SongId, int32_t Except) const {
    std::vector<int32_t> out;
    if (!M || SongId <= 0) return out;
    TKvoAllFileLinks* files = M->Files();
    if (const TKvoSongItem* song = M->Songs()->FindSongById(SongId))
        if (song->FileId() != Except && files->FindFileById(song->FileId())) AddOnce(out, song->FileId());
    EachOf(FFilesBySong, SongId, [&](int32_t FileId) {
        if (FileId == Except) return;
        const TKvoFileItem* f = files->FindFileById(FileId);
        if (f && f->SongId == SongId) AddOnce(out, FileId);
    });
    return out;
}

std::vector<int32_t> TKvoSongFileLinks::SongsOf(TKvoMediaManager* M, int32_t FileId) const {
    std::vector<int32_t> out;
    if (!M || FileId <= 0) return out;
    TKvoAllSongLinks* songs = M->Songs();
    if (const TKvoFileItem* f = M->Files()->FindFileById(FileId))
        if (songs->FindSongById(f->SongId)) AddOnce(out, f->SongId);
    EachOf(FSongsByFile, FileId, [&](int32_t SongId) {
        const TKvoSongItem* s = songs->FindSongById(SongId);
        if (s && s->FileId() == FileId) AddOnce(out, SongId);
    });
    return out;
}
