/*
 * Loads and saves what four families of media files say about themselves. A format object first
 * gets its file name; the loaders then put tags and length into Detail and the rates into Frame,
 * and SaveDetail carries an edited Detail back into the file. LoadDetail also depends on SongType,
 * which the caller sets, and skips types it has no reader for. FrameRead links the two MP3
 * loaders, so that one parse can serve both. The Flash class only supplies its title, its row and
 * the video answer, and inherits loaders that do nothing.
 */
#include "formats/formatobject.h"

#include "formats/mpegaudio.h"
#include "formats/tagfileio.h"
#include "formats/wma.h"
#include "foundation/ultrautils.h"
#include "platform/platformpath.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

// ---- TKvoFormatObject -------------------------------------------------------

TKvoFormatObject::TKvoFormatObject(TUltraComponent* Owner)
    : TUltraComponent(Owner),
      Detail(std::make_unique<TKvoSongData>(this)),
      Frame(std::make_unique<TKvoSongFrameData>(this)) {
    // Derived constructors fill their rows: a virtual call from here would
    // not reach them.
}

// The derived part is already gone when this runs, so no override could be reached; the qualified
// name says so openly.
TKvoFormatObject::~TKvoFormatObject() { TKvoFormatObject::ClearAudioItems(); }

void TKvoFormatObject::ClearAudioItems() { AudioItems.clear(); }

// Appends without looking for duplicates: filling twice with no ClearAudioItems between would
// repeat each row, and with it each pattern in Ext and Filter.
void TKvoFormatObject::AddSongTypes(std::initializer_list<TKvoSongType> Types) {
    for (TKvoSongType t : Types) {
        auto f = std::make_unique<TKvoFormat>(this);
        f->SetSongType(t);
        AudioItems.push_back(std::move(f));
    }
}

QString TKvoFormatObject::Ext() const {
    QString s;
    for (const auto& f : AudioItems) s += QStringLiteral("*") + f->Extension + QStringLiteral(";");
    return s;
}

// With the single MP3 row this gives "MP3 文件类型 ( *.MP3; ) |*.MP3;", the label before the bar and
// the patterns after it.
QString TKvoFormatObject::Filter() const {
    if (AudioItems.empty()) return {};
    const QString ext = Ext();
    return GetFamilyTitle() + QStringLiteral(" ( ") + ext + QStringLiteral(" ) |") + ext;
}

void TKvoFormatObject::SetFileName(const QString& Value) {
    // Only regular files: opening a named pipe would wait for a writer.
    const bool regular = !Value.isEmpty() && QFileInfo(PlatformPath::ToNative(Value)).isFile();
    // The name is kept as given, not in its native form, which is why code that opens the file by
    // path converts it again. A rejected name becomes empty, and HasFile and OpenFile then fail.
    FFileName = regular && FileReadable(Value) ? Value : QString();
    // Frame still holds the values of the previous file, so the next LoadFrame has to read again.
    FrameRead = false;
}

// Asks the system at every call, because the file may have gone or become unreadable since its
// name was stored.
bool TKvoFormatObject::HasFile() const { return !FFileName.isEmpty() && FileReadable(FFileName); }

bool TKvoFormatObject::OpenFile(QFile& File, bool Buffered, qint64* Size) const {
    return !FFileName.isEmpty() && TTagFileIO::OpenRegular(FFileName, File, nullptr, Buffered, Size);
}

// ---- TKvoWinampFormat -------------------------------------------------------

TKvoWinampFormat::TKvoWinampFormat(TUltraComponent* Owner) : TKvoFormatObject(Owner) { FillAudioItems(); }

QString TKvoWinampFormat::GetFamilyTitle() const { return QString::fromUtf8("MP3 文件类型"); }

void TKvoWinampFormat::FillAudioItems() { AddSongTypes({mafMP3}); }

// An early return leaves Detail, Frame and FrameRead as they were, so a later LoadFrame can still
// try the file itself.
void TKvoWinampFormat::LoadDetail() {
    if (SongType != mafMP3) return;
    QFile file;
    qint64 size = 0;
    if (!OpenFile(file, false, &size)) return;
    TMPEGaudio m;
    if (!m.ReadFrom(file, size)) return;
    // ID3v2 holds the longer and better-encoded texts: it wins where it has
    // a value, and ID3v1 fills the rest.
    const TID3v2& v2 = m.ID3v2;
    // Not const like its neighbour, because GetGenreName stores the name it finds in the tag
    // object.
    TID3v1& v1 = m.ID3v1;
    auto pick = [](const QString& a, const QString& b) { return a.isEmpty() ? b : a; };
    const QString v1Genre = v1.HasTag ? v1.GetGenreName() : QString();
    // Each field is picked on its own: an ID3v2 tag with a title but no album still takes its
    // album from ID3v1. With neither tag, the texts in Detail stay untouched and only the length
    // is set.
    if (v1.HasTag || v2.HasTag) {
        Detail->SongName = pick(v2.Title, v1.Title);
        Detail->ArtistName = pick(v2.Artist, v1.Artist);
        Detail->AlbumName = pick(v2.Album, v1.Album);
        Detail->Genres = pick(v2.Genre, v1Genre);
        Detail->ReleaseDate = pick(v2.Year, v1.Year);
    }
    // Seconds become whole milliseconds, rounded rather than cut: 215.4567 s gives 215457.
    Detail->SongLength = uint32_t(std::lround(m.GetDuration() * 1000));
    // The frames are parsed already: keep their values for LoadFrame.
    if (m.Frame.Found) {
        Frame->BitRate = m.GetBitRate();
        Frame->SampleRate = m.GetSampleRate();
        // Every mode but mono counts as stereo, joint stereo and dual channel included.
        Frame->Stereo = m.Frame.ModeID != TMPEGaudio::ModeMono;
    } else {
        Frame->BitRate = 0;
        Frame->SampleRate = 0;
    }
    // Set without a valid frame too: the file has been parsed, and a second pass in LoadFrame
    // would find no more.
    FrameRead = true;
}

bool TKvoWinampFormat::SaveDetail() {
    if (!HasFile()) return false;
    const QString file = PlatformPath::ToNative(FFileName);
    // Read first, so the values the detail does not carry (comment, track,
    // the other frames) are written back as the file had them.
    TMPEGaudio m;
    m.ReadFile(file);
    TID3v1& v1 = m.ID3v1;
    v1.SetTitle(Detail->SongName);
    v1.SetArtist(Detail->ArtistName);
    v1.SetAlbum(Detail->AlbumName);
    v1.SetYear(Detail->ReleaseDate);
    // A known name gives 0 to 147 and is stored as that number; "Trash Metal", an older spelling,
    // gives 144. An empty or unknown name gives 148, stored as 255, the value TID3v1 itself uses
    // for no genre. The ID3v2 tag below is given the text itself.
    const int genre = TID3v1::GetGenreIndex(Detail->Genres);
    v1.SetGenreID(genre < KvoNoGenre ? uint8_t(genre) : uint8_t(255));
    // The result is kept instead of returned at once, so the ID3v2 tag is written even when this
    // write fails. A false result can therefore mean that one of the two tags did change.
    const bool ok1 = v1.WriteTag(file);
    TID3v2& v2 = m.ID3v2;
    v2.SetTitle(Detail->SongName);
    v2.SetArtist(Detail->ArtistName);
    v2.SetAlbum(Detail->AlbumName);
    v2.SetGenre(Detail->Genres);
    v2.SetYear(Detail->ReleaseDate);
    const bool ok2 = v2.WriteTag(file);
    return ok1 && ok2;
}

void TKvoWinampFormat::LoadFrame() {
    if (FrameRead) return;
    QFile file;
    qint64 size = 0;
    if (!OpenFile(file, false, &size)) return;
    TMPEGaudio m;
    if (!m.ReadFrom(file, size) || !m.Frame.Found) {
        // No valid frame: no rate to tell, rather than the record's defaults.
        Frame->BitRate = 0;
        Frame->SampleRate = 0;
        return;
    }
    Frame->BitRate = m.GetBitRate();
    Frame->SampleRate = m.GetSampleRate();
    Frame->Stereo = m.Frame.ModeID != TMPEGaudio::ModeMono;
}

// ---- TKvoMediaPlayerFormat --------------------------------------------------

TKvoMediaPlayerFormat::TKvoMediaPlayerFormat(TUltraComponent* Owner) : TKvoFormatObject(Owner) { FillAudioItems(); }

QString TKvoMediaPlayerFormat::GetFamilyTitle() const { return QString::fromUtf8("Media Player 文件类型"); }

void TKvoMediaPlayerFormat::FillAudioItems() {
    AddSongTypes({mafWMA,  mafAPE,  mafCUE, mafWAV, mafSND, mafAU,  mafAIF, mafAIFC, mafAIFF, mafDAT, mafMPG,
                  mafMPEG, mafMPGA, mafMPA, mafM1V, mafMP2, mafMPE, mafAVI, mafWMV,  mafASF,  mafWM,  mafWMD});
}

// Judges by the file name alone, not by SongType or PlayType. The dot and semicolon around the
// suffix force a whole match: "mpg" becomes ".MPG;" and is found, while "mp" becomes ".MP;" and is
// not.
bool TKvoMediaPlayerFormat::IsVideo() const {
    const QString ext = QFileInfo(FFileName).suffix().toUpper();
    if (ext.isEmpty()) return false;
    return QStringLiteral(".WMV;.ASF;.AVI;.DAT;.MPG;.MPEG;").contains(QStringLiteral(".") + ext + QStringLiteral(";"));
}

void TKvoMediaPlayerFormat::LoadDetail() {
    if (SongType != mafWMA && SongType != mafAVI && SongType != mafWMV && SongType != mafASF) return;
    QFile file;
    qint64 size = 0;
    if (!OpenFile(file, true, &size)) return;
    TWMA w;
    // The members are emptied before the read and copied to Detail after it in either case, so a
    // file that fails to parse shows blank fields and length 0, not those of an earlier file.
    Length = 0;
    Title.clear();
    Artist.clear();
    Album.clear();
    Genre.clear();
    Year.clear();
    if (w.ReadFrom(file, size)) {
        // A negative duration is raised to 0 first; converted to unsigned, -1 s would otherwise
        // turn into 4294966296 ms.
        Length = uint32_t(std::lround(std::max(0.0, w.Duration) * 1000));
        Title = w.Title;
        Artist = w.Author;
        Album = w.Album;
        Genre = w.Genre;
        Year = w.Year;
    }
    Detail->SongName = Title;
    Detail->ArtistName = Artist;
    Detail->AlbumName = Album;
    Detail->Genres = Genre;
    Detail->ReleaseDate = Year;
    Detail->SongLength = Length;
}

bool TKvoMediaPlayerFormat::SaveDetail() {
    if (!HasFile()) return false;
    const QString file = PlatformPath::ToNative(FFileName);
    // The read keeps what the detail does not carry (track, composer,
    // lyrics, rights, description) as the file had it.
    TWMA w;
    // Stops on a failed read: the fields not set below would otherwise not come from this file.
    // This is also what turns away files of the family that TWMA cannot read, as SongType is not
    // tested here.
    if (!w.ReadFile(file)) return false;
    w.Title = Detail->SongName;
    w.Author = Detail->ArtistName;
    w.Album = Detail->AlbumName;
    w.Genre = Detail->Genres;
    w.Year = Detail->ReleaseDate;
    return w.WriteFile(file);
}

// Pays no heed to FrameRead, so each call parses the file; when that fails, Frame keeps its former
// values.
void TKvoMediaPlayerFormat::LoadFrame() {
    QFile file;
    qint64 size = 0;
    if (!OpenFile(file, true, &size)) return;
    TWMA w;
    if (!w.ReadFrom(file, size)) return;
    Frame->BitRate = w.BitRate;
    Frame->SampleRate = w.SampleRate;
    Frame->Stereo = w.Channels != 1;
}

// ---- TKvoRealPlayerFormat ---------------------------------------------------

TKvoRealPlayerFormat::TKvoRealPlayerFormat(TUltraComponent* Owner)
    : TKvoFormatObject(Owner), RealFrame(std::make_unique<TKvoSongFrameData>(this)) {
    FillAudioItems();
}

QString TKvoRealPlayerFormat::GetFamilyTitle() const { return QString::fromUtf8("Real Player 文件类型"); }

void TKvoRealPlayerFormat::FillAudioItems() {
    AddSongTypes(
        {mafRA, mafRM, mafRAM, mafMNS, mafRMJ, mafRMS, mafMND, mafRMM, mafR1M, mafROM, mafRP, mafRTX, mafRT, mafRMVB});
}

bool TKvoRealPlayerFormat::IsVideo() const {
    return QFileInfo(FFileName).suffix().compare(QStringLiteral("RM"), Qt::CaseInsensitive) == 0;
}

void TKvoRealPlayerFormat::ReadRealHeader(QIODevice& dev, TKvoSongFrameData& Out) {
    // Big-endian 32-bit number: bytes 00 00 FA 00 give 64000. The uint8_t casts keep bytes above
    // 127 from being sign-extended.
    auto be32 = [](const QByteArray& b, int p) {
        return (uint32_t(uint8_t(b[p])) << 24) | (uint32_t(uint8_t(b[p + 1])) << 16) |
               (uint32_t(uint8_t(b[p + 2])) << 8) | uint32_t(uint8_t(b[p + 3]));
    };
    if (!dev.seek(0)) return;
    const QByteArray head = dev.read(18);
    if (head.size() < 10 || !head.startsWith(".RMF")) return;
    // Chunk: id, size (32-bit), version (16-bit); the size counts all of it.
    qint64 pos = be32(head, 4);
    if (pos < 10) return;
    const qint64 size = dev.size();
    while (pos + 10 <= size) {
        // Needed in every round, since reading the PROP body has moved the device beyond the chunk
        // header.
        if (!dev.seek(pos)) return;
        const QByteArray h = dev.read(10);
        if (h.size() < 10) return;
        const uint32_t chunkSize = be32(h, 4);
        // This also guarantees progress: a size of 0 would keep the loop on the same chunk for
        // ever.
        if (chunkSize < 10) return;  // a chunk cannot be smaller than its header
        const QByteArray id = h.left(4);
        if (id == "DATA") return;
        if (id == "PROP") {
            const QByteArray d = dev.read(8);
            if (d.size() < 8) return;
            // The second number of the PROP body, in bits per second, cut to whole thousands:
            // 64083 gives 64.
            Out.BitRate = int32_t(be32(d, 4) / 1000);
        }
        pos += chunkSize;
    }
}

void TKvoRealPlayerFormat::LoadFrame() {
    // Presets for whatever the header does not tell. ReadRealHeader changes only BitRate, so the
    // sample rate and the stereo flag stay as set here, and a file without a PROP chunk keeps 64
    // as well.
    RealFrame->BitRate = 64;
    RealFrame->SampleRate = 44100;
    RealFrame->Stereo = true;
    if (HasFile()) {
        QFile f(PlatformPath::ToNative(FFileName));
        if (f.open(QIODevice::ReadOnly)) ReadRealHeader(f, *RealFrame);
    }
    Frame->Assign(RealFrame.get());
}

// ---- TKvoFlashFormat --------------------------------------------------------

TKvoFlashFormat::TKvoFlashFormat(TUltraComponent* Owner) : TKvoFormatObject(Owner) { FillAudioItems(); }

QString TKvoFlashFormat::GetFamilyTitle() const { return QString::fromUtf8("Flash 文件类型"); }

void TKvoFlashFormat::FillAudioItems() { AddSongTypes({mafSWF}); }
