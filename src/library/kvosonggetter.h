#pragma once
// The song getter: turns one media file into the song data the library
// makes a song from. It reads the tags and the audio frame values through
// the format objects, fills the names the tags lack, cleans them, and finds
// or creates the song's artist and album. Main thread only.
#include "formats/formats.h"
#include "formats/songdata.h"
#include "library/kvoalbumitem.h"

#include <QStringList>
#include <memory>

class TKvoMediaCenter;
class TKvoLocalManager;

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
};
