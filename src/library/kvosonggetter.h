#pragma once
// The song getter: turns one media file into the song data the library
// makes a song from. It reads the tags and the audio frame values through
// the format objects, fills the names the tags lack, cleans them, and finds
// or creates the song's artist and album. Main thread only, except
// ReadSong (see there).
#include "formats/formats.h"
#include "formats/songdata.h"
#include "library/kvoalbumitem.h"

#include <QStringList>
#include <memory>

class TKvoMediaCenter;
class TKvoLocalManager;

// One media file as a getter read it: plain values, so a file can be read
// on one thread and made into library items on another.
struct TKvoReadSong {
    QString FileName;
    // A regular file we may read (nothing else is filled otherwise).
    bool Readable = false;
    // The file's size when it was read.
    int64_t FileSize = 0;
    TKvoSongType SongType = mafMP3;
    // The names after NormalizeNames.
    QString SongName, ArtistName, AlbumName, ReleaseDate, Genres;
    int32_t TrackIndex = -1;
    uint32_t SongLength = 0;
    // The frame values, when the file had a format object.
    bool HasFrame = false;
    int32_t BitRate = 64, SampleRate = 44100;
    bool Stereo = true;
};

class TKvoSongGetter : public TUltraComponent {
public:
    explicit TKvoSongGetter(TUltraComponent* Owner = nullptr);
    ~TKvoSongGetter() override;

    const QString& FileName() const { return FFileName; }
    // A readable file is read (ReadSongData); anything else empties the name
    // and leaves Data as it was.
    void SetFileName(const QString& Value);
    TKvoMediaCenter* MediaCenter() const { return FMediaCenter; }
    void SetMediaCenter(TKvoMediaCenter* Value);
    // For callers without a root (the root's local manager otherwise).
    void SetLocalManager(TKvoLocalManager* Value) { FLocalMan = Value; }

    TKvoSongData* Data() const { return FData.get(); }
    TKvoArtistItem* ArtistItem = nullptr;
    TKvoAlbumItem* AlbumItem = nullptr;
    bool ArtistAdded = false;
    bool FileNameDetected = false;
    std::unique_ptr<TKvoFormats> Formats;
    // The frame values of the file last read (bit rate and sample rate 0
    // when no valid frame was found); nullptr when there is no format object.
    TKvoSongFrameData* FrameData() const;

    void ReadSongData();
    void NormalizeNames();

    // The names NormalizeNames gives a song without artist or album, taken
    // from the language tables once on the main thread, so a getter used on
    // another thread never reads them there.
    void TakeUntitledNames();
    // Those names themselves: the artist and the album of a song that has
    // none (a CUE track without performer or sheet title too).
    QString UntitledArtist() const;
    QString UntitledAlbum() const;
    // Reads one file into Song as SetFileName and NormalizeNames would
    // (touches no library object): safe on any thread for a getter that
    // thread alone uses, once TakeUntitledNames has run.
    void ReadSong(const QString& FileName, TKvoReadSong& Song);
    // Takes a record ReadSong made as if its file had just been read, so
    // FindOrAddArtistAndAlbum and FrameData work from it (no file access).
    void LoadReadSong(const TKvoReadSong& Song);
    // Index of the artist in the artists collection, or -1.
    int FindOrAddArtistAndAlbum(int32_t ArtistId = -1, int32_t AlbumId = -1);

private:
    QString FFileName;
    TKvoMediaCenter* FMediaCenter = nullptr;
    TKvoLocalManager* FLocalMan = nullptr;
    std::unique_ptr<TKvoSongData> FData;
    QStringList FNameParts;
    // Set while SetFileName reads a name it has just checked.
    bool FNameChecked = false;
    int64_t FFileSize = 0;  // of the readable file named last
    QString FUntitledArtist, FUntitledAlbum;
    // The frame values of a record taken by LoadReadSong (FrameData gives
    // them until the next read).
    std::unique_ptr<TKvoSongFrameData> FReadFrame;
    bool FFromRecord = false;
};
