/*
 * Reads a song's names and frame values from its file and finds or adds the artist and album they
 * belong to. SetFileName checks the file and has ReadSongData fill FData; NormalizeNames then
 * fills the gaps, and FindOrAddArtistAndAlbum works from the names in FData. ReadSong copies what
 * was read into a plain record and LoadReadSong puts such a record back without reading the file,
 * so the two halves can be done apart.
 */
#include "library/kvosonggetter.h"

#include "foundation/fmultraglobalres.h"
#include "foundation/localglobalresource.h"
#include "foundation/ultratext.h"
#include "foundation/ultrautils.h"
#include "library/kvolocalmanager.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

QString Tidy(const QString& Text) {
    QString r = Text;
    // Nulls go first because trimmed() does not take them for white space: a space before a
    // closing null would otherwise stay.
    r.remove(QChar(0));
    return r.trimmed();
}

QString BaseName(const QString& FileName) {
    // The folders are cut off before the dot is sought, so a dot in a folder's name does no harm:
    // "/a.b/Song.v2.mp3" gives "Song.v2", and "/a.b/Song" gives "Song".
    const QString name = FileName.mid(FileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

}  // namespace

TKvoSongGetter::TKvoSongGetter(TUltraComponent* Owner)
    : TUltraComponent(Owner),
      Formats(std::make_unique<TKvoFormats>(this)),
      FData(std::make_unique<TKvoSongData>(this)) {}

TKvoSongGetter::~TKvoSongGetter() = default;

// An unreadable file empties FFileName and leaves FData as it was, so the name must be tested
// before the data is used, as ReadSong does.
void TKvoSongGetter::SetFileName(const QString& Value) {
    FFromRecord = false;
    // The names given here are the library's own (native paths): a regular
    // file we may read, asked of the system directly.
    const QByteArray raw = QFile::encodeName(Value);
    struct stat st {};
    const bool direct = !Value.isEmpty() && ::stat(raw.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                        ::access(raw.constData(), R_OK) == 0;
    const bool readable = direct || (!Value.isEmpty() && FileReadable(Value));
    if (!readable) {
        FFileName.clear();
        return;
    }
    FFileName = Value;
    FFileSize = direct ? static_cast<int64_t>(st.st_size) : GetFileSizeByName(Value);
    // Found readable under exactly this name (a backslash would be read as
    // a folder separator by the format lookup): not checked a second time.
    FNameChecked = direct && !Value.contains(QLatin1Char('\\'));
    ReadSongData();
}

void TKvoSongGetter::SetMediaCenter(TKvoMediaCenter* Value) {
    FMediaCenter = Value;
    FLocalMan = Value ? Value->LocalMan() : nullptr;
}

// The frame stays owned by the getter or its format item: LoadReadSong, for one, overwrites or
// frees the record's frame, so the pointer is not to be kept past the next song.
TKvoSongFrameData* TKvoSongGetter::FrameData() const {
    if (FFromRecord) return FReadFrame.get();
    return Formats->Item ? Formats->Item->Frame.get() : nullptr;
}

// From here on the names are answered from these copies; a text that changes later is seen once
// this is called again.
void TKvoSongGetter::TakeUntitledNames() {
    FUntitledArtist = LocalGlobalText(QStringLiteral("UntitledArtist"));
    FUntitledAlbum = LocalGlobalText(QStringLiteral("UntitledAlbum"));
}

void TKvoSongGetter::ReadSong(const QString& FileName, TKvoReadSong& Song) {
    Song = TKvoReadSong();
    Song.FileName = FileName;
    SetFileName(FileName);
    if (FFileName.isEmpty()) return;
    Song.Readable = true;
    Song.FileSize = FFileSize;
    // Done before the copying, so the record holds the final names: LoadReadSong takes them as
    // they are.
    NormalizeNames();
    Song.SongType = FData->SongType;
    Song.SongName = FData->SongName;
    Song.ArtistName = FData->ArtistName;
    Song.AlbumName = FData->AlbumName;
    Song.ReleaseDate = FData->ReleaseDate;
    Song.Genres = FData->Genres;
    Song.TrackIndex = FData->TrackIndex;
    Song.SongLength = FData->SongLength;
    if (const TKvoSongFrameData* f = FrameData()) {
        Song.HasFrame = true;
        Song.BitRate = f->BitRate;
        Song.SampleRate = f->SampleRate;
        Song.Stereo = f->Stereo;
    }
}

void TKvoSongGetter::LoadReadSong(const TKvoReadSong& Song) {
    FNameParts.clear();
    Formats->SetFileName(QString());
    FFileName = Song.Readable ? Song.FileName : QString();
    FData->Clear();
    FData->SongType = Song.SongType;
    FData->SongName = Song.SongName;
    FData->ArtistName = Song.ArtistName;
    FData->AlbumName = Song.AlbumName;
    FData->ReleaseDate = Song.ReleaseDate;
    FData->Genres = Song.Genres;
    FData->TrackIndex = Song.TrackIndex;
    FData->SongLength = Song.SongLength;
    FFromRecord = true;
    if (!Song.HasFrame) {
        // Without this, FrameData would answer with the frame of a record loaded earlier.
        FReadFrame.reset();
        return;
    }
    if (!FReadFrame) FReadFrame = std::make_unique<TKvoSongFrameData>(this);
    FReadFrame->BitRate = Song.BitRate;
    FReadFrame->SampleRate = Song.SampleRate;
    FReadFrame->Stereo = Song.Stereo;
}

void TKvoSongGetter::ReadSongData() {
    FFromRecord = false;
    FNameParts.clear();
    FData->Clear();
    // The check holds for one read: the flag is lowered as it is taken, so a later read looks at
    // the name again.
    const bool checked = std::exchange(FNameChecked, false);
    Formats->SetFileName(QString());
    if (checked) Formats->SetCheckedFileName(FFileName);
    else Formats->SetFileName(FFileName);
    TKvoFormatObject* item = Formats->Item.get();
    if (!item) return;
    FData->SongType = item->SongType;
    // "03 - Artist - Title.mp3" gives the parts "03", "Artist" and "Title", and TrackIndex becomes
    // 3. The first part made of digits alone wins; one too large for an int is passed over. The
    // other parts are only kept in FNameParts.
    if (FileNameDetected) {
        for (const QString& part : BaseName(FFileName).split(QRegularExpression(QStringLiteral("[,-]"))))
            FNameParts << part.trimmed();
        if (!FNameParts.isEmpty() && FNameParts.last().isEmpty()) FNameParts.removeLast();
        for (const QString& p : FNameParts) {
            if (FData->TrackIndex >= 0) break;
            bool digits = !p.isEmpty();
            for (QChar c : p) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            if (digits) {
                bool ok = false;
                const int n = p.toInt(&ok);
                if (ok) FData->TrackIndex = n;
            }
        }
    }
    Formats->ReadDetail();
    if (TKvoSongData* d = Formats->Detail()) {
        // The names and the date only fill empty fields, while the length and the genre are taken
        // over whatever stood there.
        if (FData->SongName.isEmpty()) FData->SongName = d->SongName;
        if (FData->ArtistName.isEmpty()) FData->ArtistName = d->ArtistName;
        if (FData->AlbumName.isEmpty()) FData->AlbumName = d->AlbumName;
        if (FData->ReleaseDate.isEmpty()) FData->ReleaseDate = d->ReleaseDate;
        FData->SongLength = d->SongLength;
        FData->Genres = TKvoFormat::GetGenreName(TKvoFormat::GetGenreIndex(d->Genres));
    }
    // The real frame values: bit rate, sample rate and channels.
    item->LoadFrame();
    // Tidied last, so a tag of nothing but blanks or nulls ends up empty and NormalizeNames can
    // put a fallback in its place.
    FData->ArtistName = Tidy(FData->ArtistName);
    FData->AlbumName = Tidy(FData->AlbumName);
    FData->SongName = Tidy(FData->SongName);
    FData->ReleaseDate = Tidy(FData->ReleaseDate);
    FData->Genres = Tidy(FData->Genres);
}

QString TKvoSongGetter::UntitledArtist() const {
    return FUntitledArtist.isEmpty() ? LocalGlobalText(QStringLiteral("UntitledArtist")) : FUntitledArtist;
}

QString TKvoSongGetter::UntitledAlbum() const {
    return FUntitledAlbum.isEmpty() ? LocalGlobalText(QStringLiteral("UntitledAlbum")) : FUntitledAlbum;
}

void TKvoSongGetter::NormalizeNames() {
    // The gaps are filled before the cleaning, so a title taken from the file name is cleaned like
    // one from a tag.
    if (FData->ArtistName.isEmpty()) FData->ArtistName = UntitledArtist();
    if (FData->AlbumName.isEmpty()) FData->AlbumName = UntitledAlbum();
    if (FData->SongName.isEmpty()) FData->SongName = BaseName(FFileName);
    FData->SongName = TfmUltraGlobalRes::CleanTitle(FData->SongName, QLatin1Char(' '));
    FData->ArtistName = TfmUltraGlobalRes::CleanTitle(FData->ArtistName, QLatin1Char(' '));
    FData->AlbumName = TfmUltraGlobalRes::CleanTitle(FData->AlbumName, QLatin1Char(' '));
}

// Gives the artist's index. A result of -1 is not always a failure: without an artist name the
// album is still looked for under the ArtistId already in FData, and AlbumItem may be set.
int TKvoSongGetter::FindOrAddArtistAndAlbum(int32_t ArtistId, int32_t AlbumId) {
    ArtistAdded = false;
    ArtistItem = nullptr;
    AlbumItem = nullptr;
    if (!FLocalMan) return -1;
    TKvoMediaManager* m = FLocalMan->MediaManager.get();
    TKvoAllArtistLinks* artists = m->Artists();
    int result = -1;
    if (!FData->ArtistName.isEmpty()) {
        int index = artists->IndexOfArtistName(FData->ArtistName, aitLocalFile);
        if (index < 0) {
            // A preset id is the new artist's id; a found artist keeps its
            // own, which its albums and songs refer to.
            index = FLocalMan->AddArtist(FData.get(), aitLocalFile, ArtistId);
            ArtistAdded = true;
        }
        ArtistItem = artists->GetArtist(index);
        if (!ArtistItem) return -1;
        // Must be set before the album is looked up or added, since both go by the ArtistId in
        // FData.
        FData->ArtistId = ArtistItem->ArtistId;
        result = index;
    }
    const int32_t albumId = FLocalMan->GetAlbumIdByName(FData->ArtistId, FData->AlbumName);
    if (albumId != 0) {
        TKvoArtistItem* artist = ArtistItem ? ArtistItem : artists->FindArtistById(FData->ArtistId);
        AlbumItem = artist ? artist->FindAlbumById(albumId) : nullptr;
        // A found album takes the date of the song filed last; a song without a date leaves it
        // alone. The AlbumId passed in counts only for an album added below.
        if (AlbumItem && !FData->ReleaseDate.isEmpty())
            AlbumItem->ReleaseDate = TUltraText::TextToDate(FData->ReleaseDate);
    } else {
        AlbumItem = FLocalMan->AddAlbum(FData.get(), AlbumId);
        if (!AlbumItem) return -1;
    }
    // AlbumItem is null here when the id found is not among this artist's albums; FData then keeps
    // its AlbumId and the artist's index is still returned.
    if (AlbumItem) FData->AlbumId = AlbumItem->AlbumId;
    return result;
}
