#pragma once
// What a format object reads from a media file: the song's descriptive
// values (TKvoSongData) and its audio frame values (TKvoSongFrameData, which
// library songs also store inside their records).
#include "formats/formatexts.h"
#include "foundation/ultracomponent.h"

#include <QString>
#include <cstdint>

class TKvoSongData : public TUltraComponent {
public:
    explicit TKvoSongData(TUltraComponent* Owner = nullptr);

    int32_t Id = 0;
    QString SongName, ArtistName, AlbumName;
    int32_t CoverId = 0;
    QString ReleaseDate;
    QString Genres;
    int32_t TrackIndex = -1;
    int32_t ResArtistId = 0, ResAlbumId = 0, ResSongId = 0;
    int32_t ArtistId = 0, AlbumId = 0, SongId = 0;
    TKvoSongType SongType = mafMP3;
    uint32_t SongLength = 0;  // milliseconds
    int32_t Rate = 6;         // rating on the library's 0..10 scale

    virtual void Clear();
    // Copies everything except the target's own Id, CoverId and Rate.
    void AssignTo(TUltraComponent* Target) const override;
};

class TKvoSongFrameData : public TUltraComponent {
public:
    explicit TKvoSongFrameData(TUltraComponent* Owner = nullptr) : TUltraComponent(Owner) {}

    int32_t BitRate = 64;  // kbit/s
    int32_t SampleRate = 44100;
    bool Stereo = true;  // false only for mono

    void AssignTo(TUltraComponent* Target) const override;
    // Version 1 record: version, BitRate, SampleRate, Stereo. Another version
    // leaves the values and reads nothing more.
    void LoadFromStream(TUltraStream* Stream) override;
    void SaveToStream(TUltraStream* Stream) override;
};
