#pragma once
// Which file items carry which songs. A file item names the song of its
// SongId; a song names the file of its FileId. One song may have several
// files (files of the same title, artist and album are one song: each
// names it, the song names the one added last), and one file several songs
// (the tracks of a CUE sheet all name its audio file).
//
// The links are taken at one moment, so that work over many songs or files
// looks each up by a search rather than a walk of the whole library; every
// answer is checked against the library as it is now: a link that changed
// since it was taken is passed over, and the live link of the item asked
// about is always among the answers.
#include <cstdint>
#include <vector>

class TKvoMediaManager;

class TKvoSongFileLinks {
public:
    struct TLink {
        int32_t Key = 0;
        int32_t Value = 0;
    };

    // The links of the library as it is (main thread): one walk of its
    // files and of its songs.
    void Take(TKvoMediaManager* M);
    // The links gathered elsewhere: each file's (FileId, SongId) and each
    // song's (SongId, FileId). They are sorted here, on any thread.
    void Set(std::vector<TLink> FileSongs, std::vector<TLink> SongFiles);
    bool Taken() const { return FTaken; }
    void Clear();

    // The file items that carry the song now, Except left out: those naming
    // it, and the file the song names.
    std::vector<int32_t> FilesOf(TKvoMediaManager* M, int32_t SongId, int32_t Except) const;
    // The songs the file carries now: the song it names and those naming
    // it, each once.
    std::vector<int32_t> SongsOf(TKvoMediaManager* M, int32_t FileId) const;

private:
    // (SongId, FileId) of each file item and (FileId, SongId) of each song,
    // sorted by their first member.
    std::vector<TLink> FFilesBySong;
    std::vector<TLink> FSongsByFile;
    bool FTaken = false;
};
