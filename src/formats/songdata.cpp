/*
 * Resets, copies and stores the values read from a song. Copies go through AssignTo, which changes
 * nothing when the target is of another class. Only the frame values are streamed, behind a
 * leading version number that loading checks first.
 */
#include "formats/songdata.h"

#include "foundation/ultrastream.h"

// Clear is virtual, but a call from this constructor runs this class's version, not a derived
// override.
TKvoSongData::TKvoSongData(TUltraComponent* Owner) : TUltraComponent(Owner) { Clear(); }

void TKvoSongData::Clear() {
    Id = 0;
    SongLength = 0;
    CoverId = 0;
    ResArtistId = ResAlbumId = ResSongId = 0;
    ArtistId = AlbumId = SongId = 0;
    SongName.clear();
    ArtistName.clear();
    AlbumName.clear();
    ReleaseDate.clear();
    Genres.clear();
    // -1 marks a missing track number, since 0 could be a real index.
    TrackIndex = -1;
    SongType = mafMP3;
    Rate = 6;
}

void TKvoSongData::AssignTo(TUltraComponent* Target) const {
    auto* t = dynamic_cast<TKvoSongData*>(Target);
    if (!t) return;
    t->SongLength = SongLength;
    t->SongName = SongName;
    t->ArtistName = ArtistName;
    t->AlbumName = AlbumName;
    t->ReleaseDate = ReleaseDate;
    t->Genres = Genres;
    t->TrackIndex = TrackIndex;
    t->ResArtistId = ResArtistId;
    t->ResAlbumId = ResAlbumId;
    t->ResSongId = ResSongId;
    t->ArtistId = ArtistId;
    t->AlbumId = AlbumId;
    t->SongId = SongId;
    t->SongType = SongType;
}

void TKvoSongFrameData::AssignTo(TUltraComponent* Target) const {
    auto* t = dynamic_cast<TKvoSongFrameData*>(Target);
    if (!t) return;
    t->BitRate = BitRate;
    t->SampleRate = SampleRate;
    t->Stereo = Stereo;
}

void TKvoSongFrameData::LoadFromStream(TUltraStream* Stream) {
    if (Stream->ReadInteger() != 1) return;
    BitRate = Stream->ReadInteger();
    SampleRate = Stream->ReadInteger();
    Stereo = Stream->ReadBoolean();
}

// Fields must keep the order and types LoadFromStream expects; it gives up on a leading number
// other than 1.
void TKvoSongFrameData::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteInteger(BitRate);
    Stream->WriteInteger(SampleRate);
    Stream->WriteBoolean(Stereo);
}
