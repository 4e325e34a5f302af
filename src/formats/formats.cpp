/*
 * Keeps at most one format object, Item, chosen by the file's extension, and passes reads on to
 * it. Set a name first, then call ReadDetail, then use Detail. Choosing another file destroys the
 * old object before a new one is picked, so pointers handed out by Detail or Playlist end with it.
 * The static functions work without Item: they build the extension lists, look at a file's first
 * bytes and clean tag text.
 */
#include "formats/formats.h"

#include "formats/playlistformat.h"
#include "formats/tagfileio.h"
#include "foundation/fmultraglobalres.h"
#include "foundation/ultraexception.h"
#include "foundation/ultratext.h"
#include "foundation/ultrautils.h"
#include "platform/platformpath.h"

#include <QFile>
#include <QFileInfo>

TKvoFormats::TKvoFormats(TUltraComponent* Owner) : TUltraComponent(Owner) {}

TKvoFormats::~TKvoFormats() = default;

QString TKvoFormats::FileName() const { return Item ? Item->FileName() : QString(); }

void TKvoFormats::SetFileName(const QString& Value) {
    // Naming the current file again keeps its object and the detail already loaded; to read the
    // file afresh, call ReadDetail.
    if (Value == FileName() && Item) return;
    Item.reset();
    // Only regular files: opening a named pipe would wait for a writer.
    if (Value.isEmpty()) return;
    // A regular file we may read; the format object is then given the name
    // as checked.
    QString native;
    if (!TTagFileIO::IsReadableRegular(Value, &native)) return;
    PickFormat(Value, native);
}

void TKvoFormats::SetCheckedFileName(const QString& Value) {
    if (Value == FileName() && Item) return;
    Item.reset();
    if (Value.isEmpty()) return;
    PickFormat(Value, Value);
}

// Expects Item to be empty on entry: an extension outside the table, or a family without a class
// such as OGG, returns early and leaves no object.
void TKvoFormats::PickFormat(const QString& Value, const QString& native) {
    TKvoFormat f;
    f.SetExtension(QFileInfo(native).suffix());
    if (!f.Found) return;
    // Playlists are sorted out before the switch on the family, which has no case for them.
    if (f.IsPlaylist()) {
        auto p = std::make_unique<TKvoPlaylistFormat>(this);
        p->SongType = f.SongType;
        Item = std::move(p);
        return;
    }
    std::unique_ptr<TKvoFormatObject> obj;
    switch (f.Family) {
    case 0: obj = std::make_unique<TKvoWinampFormat>(this); break;
    case 1: obj = std::make_unique<TKvoMediaPlayerFormat>(this); break;
    case 2: obj = std::make_unique<TKvoRealPlayerFormat>(this); break;
    case 3: obj = std::make_unique<TKvoFlashFormat>(this); break;
    default: return;
    }
    obj->FormatValided = true;
    obj->SongType = f.SongType;
    obj->PlayType = f.PlayType;
    obj->IsPlaylist = false;
    // Both callers answer for the name by now, so the checking SetFileName, which would ask the
    // system again, is not used.
    obj->SetCheckedFileName(Value);
    Item = std::move(obj);
}

void TKvoFormats::ReadDetail() {
    if (!Item) return;
    Item->LoadDetail();
    // Set after the load, since the loaders fill in texts and length but not the type.
    Item->Detail->SongType = Item->SongType;
    CleanDetailNames();
}

TKvoSongData* TKvoFormats::Detail() const { return Item ? Item->Detail.get() : nullptr; }

TKvoPlaylistFormat* TKvoFormats::Playlist() const {
    // Null for an ordinary media file as well as for no file; the object stays owned by Item.
    if (!Item || !Item->IsPlaylist) return nullptr;
    return dynamic_cast<TKvoPlaylistFormat*>(Item.get());
}

QString TKvoFormats::AllExts() {
    QString s;
    for (int i = 0; i < KvoSongTypeCount; ++i)
        s += QStringLiteral("*") + QLatin1String(KvoFormatItems[i].Extension) + QStringLiteral(";");
    return s;
}

QString TKvoFormats::Filter() {
    const QString all = AllExts();
    QString s =
        QString::fromUtf8("所有支持的音频文件类型") + QStringLiteral(" ( ") + all + QStringLiteral(" ) |") + all;
    // The temporary objects need no file, as their constructors already fill the rows that Filter
    // lists.
    s += QStringLiteral("|") + TKvoWinampFormat().Filter();
    s += QStringLiteral("|") + TKvoMediaPlayerFormat().Filter();
    s += QStringLiteral("|") + TKvoRealPlayerFormat().Filter();
    s += QStringLiteral("|") + TKvoFlashFormat().Filter();
    s += QStringLiteral("|") + TKvoPlaylistFormat().Filter();
    return s;
}

// Narrower than AllExts: AVI, for one, is offered in dialogs but not scanned for. Flash adds
// nothing, as it inherits the empty ScanExts.
QString TKvoFormats::ScanFileExts() {
    return TKvoWinampFormat().ScanExts() + TKvoMediaPlayerFormat().ScanExts() + TKvoRealPlayerFormat().ScanExts() +
           TKvoFlashFormat().ScanExts() + QStringLiteral("*.M3U;");
}

// The added semicolon marks the end of the extension: ".ra" becomes ".RA;" and is found, ".r"
// becomes ".R;" and is not.
bool TKvoFormats::IsScanFileExt(const QString& Extension) {
    // The list is fixed: build it once, not for every file a scan meets.
    static const QString exts = ScanFileExts().toUpper();
    return exts.contains(Extension.toUpper() + QStringLiteral(";"));
}

// SongType is written only on a match, so after false it still holds the caller's value.
bool TKvoFormats::DetectTypeByContent(const QString& FileName, TKvoSongType& SongType) {
    QFile f(PlatformPath::ToNative(FileName));
    if (!QFileInfo(f.fileName()).isFile() || !f.open(QIODevice::ReadOnly))
        throw EUltraException(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, f.errorString()));
    const qint64 size = f.size();
    const QByteArray head = f.read(16);
    if (size > 28 && head.size() >= 8) {
        const QByteArray sig = head.left(3).toUpper();
        // Little-endian, lowest byte first: 00 10 00 00 gives 4096.
        const uint32_t len = uint32_t(uint8_t(head[4])) | (uint32_t(uint8_t(head[5])) << 8) |
                             (uint32_t(uint8_t(head[6])) << 16) | (uint32_t(uint8_t(head[7])) << 24);
        if ((sig == "FWS" || sig == "CWS") && qint64(len) == size) {
            SongType = mafSWF;
            return true;
        }
    }
    if (size > 4 && head.left(4).toUpper() == ".RMF") {
        SongType = mafRM;
        return true;
    }
    if (size > 16 && head.left(10) == QByteArray("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9", 10)) {
        // ASF video begins with the same bytes as ASF audio, so a WMV file is reported as mafWMA
        // too.
        SongType = mafWMA;
        return true;
    }
    return false;
}

// Control characters are dropped, not replaced by spaces: a line break between A and B leaves
// "AB". Trimming comes last, to catch blanks that the steps before it leave at the ends.
QString TKvoFormats::CleanTagText(const QString& Text) {
    QString s;
    s.reserve(Text.size());
    for (QChar c : Text)
        if (c.unicode() >= 32) s += c;
    s = TUltraXMLUtils::HtmlDecode(s);
    s = TfmUltraGlobalRes::CleanTitle(s, QLatin1Char(' '));
    return s.trimmed();
}

// Works in place on the three names; genre and release date stay as the file gave them.
void TKvoFormats::CleanDetailNames() {
    TKvoSongData* d = Detail();
    if (!d) return;
    d->SongName = CleanTagText(d->SongName);
    d->ArtistName = CleanTagText(d->ArtistName);
    d->AlbumName = CleanTagText(d->AlbumName);
}
