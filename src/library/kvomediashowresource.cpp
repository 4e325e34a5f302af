/*
 * Finds and loads the pictures the library views draw, each on first use, and keeps them in
 * memory. Setting a work path reads nothing: it stores the folder and marks the common and artist
 * picture sets as pending, and the first getter that needs a set then loads it under one mutex.
 * Album covers take a separate path, a cache keyed by the resolved file name, whose entries decode
 * their file when asked and remember a failed attempt. Song types are mapped to icons through a
 * small number code shared by two methods.
 */
#include "library/kvomediashowresource.h"

#include "foundation/ultragraphicutils.h"
#include "foundation/ultrautils.h"
#include "platform/platformpath.h"

#include <QFileInfo>

namespace {

// Loads one skin picture when its file can be read; otherwise the picture
// keeps what it held.
bool LoadSkinPicture(const QString& folder, const char* name, bool blend, TBitmap32& target) {
    // The folder is joined as is, so it must already end in a slash. The target is touched only
    // after decoding succeeds, so a picture absent from a new folder leaves the earlier one
    // showing.
    const QString file = folder + QLatin1String(name);
    if (!FileReadable(file)) return false;
    QImage picture;
    if (!TUltraGraphicUtils::LoadPictureFromFile(file, picture)) return false;
    target.DrawMode = blend ? dmBlend : dmOpaque;
    target.SetImage(picture);
    return true;
}

}  // namespace

TKvoMediaCoverImageItem::TKvoMediaCoverImageItem(TUltraComponent* Owner)
    : TUltraItemObject(Owner), Resource(dynamic_cast<TKvoMediaCoverImagesResource*>(Owner)) {}

// Decodes the cover at most once per state of the file. A decoded bitmap ends the call before the
// disk is touched.
void TKvoMediaCoverImageItem::LoadBitmap() {
    if (Bitmap) return;
    const QFileInfo info(PlatformPath::ToNative(FileName));
    const bool exists = info.isFile();
    // A missing file is recorded as size -1 with a null time, so repeated calls for it match and
    // stop early, and the file appearing later counts as a change.
    const qint64 size = exists ? info.size() : -1;
    const QDateTime time = exists ? info.lastModified() : QDateTime();
    // Views ask for the cover on every paint: an undecodable file is not
    // decoded again until it changes.
    if (FTried && exists == FFailedExists && size == FFailedSize && time == FFailedTime) return;
    // Recorded before the attempt, so each early return below leaves the failure remembered.
    FTried = true;
    FFailedExists = exists;
    FFailedSize = size;
    FFailedTime = time;
    if (!exists || !FileReadable(FileName)) return;
    QImage picture;
    const QSize cover(TKvoMediaCoverImagesResource::CoverSize, TKvoMediaCoverImagesResource::CoverSize);
    if (!TUltraGraphicUtils::LoadPictureFromFile(FileName, picture, cover)) return;
    Bitmap = std::make_unique<TBitmap32>();
    Bitmap->SetImage(picture);
}

TKvoMediaCoverImagesResource::TKvoMediaCoverImagesResource(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

TKvoMediaCoverImagesResource::~TKvoMediaCoverImagesResource() = default;

QString TKvoMediaCoverImagesResource::CacheKey(const QString& FileName) const {
    // The existing file the name stands for (a name differing only in case
    // finds it); two different files stay two entries even when their names
    // differ only in case.
    const QString native = PlatformPath::ToNative(FileName);
    const QFileInfo info(native);
    if (info.exists()) {
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty()) return canonical;
    }
    // A file that does not exist has no canonical path, so its absolute path is the key.
    return QFileInfo(native).absoluteFilePath();
}

// Returns nullptr for an empty name or a cover that cannot be decoded. The bitmap stays owned by
// its cache entry, so callers must not delete it.
TBitmap32* TKvoMediaCoverImagesResource::GetCoverBitmap(const QString& FileName) {
    if (FileName.isEmpty()) return nullptr;
    const QString key = CacheKey(FileName);
    auto it = FCovers.find(key);
    if (it == FCovers.end()) {
        auto item = std::make_unique<TKvoMediaCoverImageItem>(this);
        item->FileName = key;
        // The entry is kept even if decoding then fails, because it holds the record that prevents
        // a new attempt on every paint.
        it = FCovers.emplace(key, std::move(item)).first;
    }
    TKvoMediaCoverImageItem* item = it->second.get();
    if (!item->Bitmap) item->LoadBitmap();
    return item->Bitmap.get();
}

TKvoMediaShowResource::TKvoMediaShowResource(TUltraComponent* Owner)
    : TUltraItemObject(Owner),
      FCommon(std::make_unique<TKvoArtistsBrowserCommonResource>(this)),
      FArtist(std::make_unique<TKvoArtistsBrowserArtistResource>(this)),
      FCoverImages(std::make_unique<TKvoMediaCoverImagesResource>(this)) {}

TKvoMediaShowResource::~TKvoMediaShowResource() = default;

void TKvoMediaShowResource::SetWorkPath(const QString& Value) {
    FWorkPath = Value;
    if (FWorkPath.isEmpty()) return;
    // Waits for a load in progress, which would otherwise see the folder change midway and then
    // clear the pending flags set here. An empty path returns earlier and leaves folder and flags
    // alone.
    const std::lock_guard<std::mutex> lock(FLoading);
    FPicturesPath = FWorkPath;
    FArtistPending = true;
    FCommonPending = true;
}

// Double-checked: once a set is loaded, callers pay for one atomic read and no lock. Load runs
// with the mutex held, so it must use FCommon and FArtist directly; calling Common() or Artist()
// from it could lock the same mutex twice.
void TKvoMediaShowResource::LoadIfPending(std::atomic<bool>& Pending, void (TKvoMediaShowResource::*Load)()) {
    if (!Pending.load(std::memory_order_acquire)) return;
    const std::lock_guard<std::mutex> lock(FLoading);
    // Another thread may have finished the load while this one waited for the lock.
    if (!Pending.load(std::memory_order_relaxed)) return;
    (this->*Load)();
    // Cleared last, so a thread that reads false also sees the finished pictures. If Load throws,
    // the set stays pending and the next call tries again.
    Pending.store(false, std::memory_order_release);
}

// Loads both sets ahead of use, so that later getters find nothing pending.
void TKvoMediaShowResource::LoadPendingBitmaps() {
    LoadIfPending(FCommonPending, &TKvoMediaShowResource::LoadCommonBitmaps);
    LoadIfPending(FArtistPending, &TKvoMediaShowResource::LoadArtistBitmaps);
}

// Const for callers although the first call may load, hence the cast.
TKvoArtistsBrowserCommonResource* TKvoMediaShowResource::Common() const {
    auto* self = const_cast<TKvoMediaShowResource*>(this);
    self->LoadIfPending(self->FCommonPending, &TKvoMediaShowResource::LoadCommonBitmaps);
    return FCommon.get();
}

TKvoArtistsBrowserArtistResource* TKvoMediaShowResource::Artist() const {
    auto* self = const_cast<TKvoMediaShowResource*>(this);
    self->LoadIfPending(self->FArtistPending, &TKvoMediaShowResource::LoadArtistBitmaps);
    return FArtist.get();
}

void TKvoMediaShowResource::LoadArtistBitmaps() {
    const QString folder = PlatformPath::WithSlash(PlatformPath::ToNative(FPicturesPath));
    TKvoArtistsBrowserArtistResource& a = *FArtist;
    LoadSkinPicture(folder, "SongFlag.png", true, a.SongFlag);
    LoadSkinPicture(folder, "AlbumBorder.png", true, a.AlbumBorder);
    // Emptied first, since this list is appended to and a second work path would otherwise add
    // duplicates. It stays empty when the picture cannot be loaded.
    a.DefAlbums.clear();
    for (const char* name : {"DefAlbum1.png"}) {
        auto picture = std::make_unique<TBitmap32>();
        if (LoadSkinPicture(folder, name, true, *picture)) a.DefAlbums.push_back(std::move(picture));
    }
    LoadSkinPicture(folder, "SongPlayButton.png", false, a.SongPlayButton);
    LoadSkinPicture(folder, "SongRingButton.png", false, a.SongRingButton);
    LoadSkinPicture(folder, "SongLyricButton.png", false, a.SongLyricButton);
}

void TKvoMediaShowResource::LoadCommonBitmaps() {
    const QString folder = PlatformPath::WithSlash(PlatformPath::ToNative(FPicturesPath));
    TKvoArtistsBrowserCommonResource& c = *FCommon;
    LoadSkinPicture(folder, "DirActBtn.png", true, c.DirActBtn);
    LoadSkinPicture(folder, "AlbumActBtn.png", true, c.AlbumActBtn);
    LoadSkinPicture(folder, "MP3Flag.png", true, c.MP3Flag);
    LoadSkinPicture(folder, "RMFlag.png", true, c.RMFlag);
    LoadSkinPicture(folder, "WMAFlag.png", true, c.WMAFlag);
    LoadSkinPicture(folder, "FlashFlag.png", true, c.FlashFlag);
    LoadSkinPicture(folder, "ArtistFlag.png", true, c.ArtistFlag);
    LoadSkinPicture(folder, "SongFlag.png", true, c.SongFlag);
    LoadSkinPicture(folder, "OggFlag.png", true, c.OggFlag);
    LoadSkinPicture(folder, "RateStarUsed.bmp", true, c.UsedStarIcon);
    LoadSkinPicture(folder, "RateStarUnused.bmp", true, c.UnusedStarIcon);
    LoadSkinPicture(folder, "PlaylistArtistSmall.png", false, c.ArtistSmallIcon);
    LoadSkinPicture(folder, "FailedSmallIcon.png", false, c.QuestionMarkSmallIcon);
    LoadSkinPicture(folder, "PlayingSmallIcon.png", false, c.PlayingSmallIcon);
}

// The result is an icon code for GetTypeIcon: mafRM gives 3, which selects RMFlag, and an unlisted
// type gives 0, which falls to SongFlag there. Code 1, the artist icon, is never returned here, so
// both switches must change together.
int TKvoMediaShowResource::GetTypeGroup(TKvoSongType SongType) {
    switch (SongType) {
    case mafMP3: return 2;
    case mafWMA:
    case mafMPG:
    case mafMPEG:
    case mafMPA:
    case mafAVI:
    case mafWMV:
    case mafASF:
    case mafWM:
    case mafWMD:
    case mafAPE:
    case mafCUE: return 4;
    case mafRA:
    case mafRM:
    case mafRAM:
    case mafRMVB: return 3;
    case mafSWF: return 5;
    case mafOgg: return 6;
    default: return 0;
    }
}

// Never returns nullptr. The pointer leads into the common set, which is refilled in place, so it
// stays valid across a change of work path.
TBitmap32* TKvoMediaShowResource::GetTypeIcon(int IconCode) const {
    switch (IconCode) {
    case 1: return &Common()->ArtistFlag;
    case 2: return &Common()->MP3Flag;
    case 3: return &Common()->RMFlag;
    case 4: return &Common()->WMAFlag;
    case 5: return &Common()->FlashFlag;
    case 6: return &Common()->OggFlag;
    default: return &Common()->SongFlag;
    }
}
