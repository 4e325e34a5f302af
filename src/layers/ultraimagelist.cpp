#include "layers/ultraimagelist.h"

#include <QFileInfo>
#include <QtDebug>

#include "foundation/ultrastream.h"
#include "platform/inifile.h"
#include "platform/numberedkeys.h"
#include "platform/platformpath.h"

bool LoadReadablePicture(TBitmap32& Bitmap, const QString& FileName) {
    const QString path = PlatformPath::ToNative(FileName);
    const QFileInfo fi(path);
    if (!fi.isFile() || !fi.isReadable()) return false;
    return Bitmap.LoadFromFile(path);
}

// ---- TUltraImageListItem

void TUltraImageListItem::AssignTo(TUltraComponent* Target) const {
    if (auto* i = dynamic_cast<TUltraImageListItem*>(Target)) i->Buffer.Assign(Buffer);
}

void TUltraImageListItem::LoadFromStream(TUltraStream* Stream) {
    ReadBitmap32(Stream, Buffer);
    TUltraItemObject::LoadFromStream(Stream);
}

void TUltraImageListItem::SaveToStream(TUltraStream* Stream) {
    WriteBitmap32(Stream, Buffer);
    TUltraItemObject::SaveToStream(Stream);
}

// ---- TUltraImageList

bool TUltraImageList::LoadFromIniFile(const QString& FileName) {
    const QString path = PlatformPath::ToNative(FileName);
    const QFileInfo fi(path);
    if (!fi.isFile() || !fi.isReadable()) return false;
    const QString folder = fi.absolutePath();
    IniFile ini(path);
    const QString images = QStringLiteral("Images");
    const std::vector<int> entries = NumberedKeys::Present(ini.ReadInteger(images, QStringLiteral("Count"), 0),
                                                           ini.ReadSection(images), {QStringLiteral("FileName")});
    if (entries.size() > size_t(kMaxImages)) {
        qWarning("Image list \"%s\" refused: it lists %d images, more than the %d a list may hold", qPrintable(path),
                 int(entries.size()), kMaxImages);
        return false;
    }
    Clear();
    ImageWidth = ini.ReadInteger(QStringLiteral("Options"), QStringLiteral("ImageWidth"), 0);
    ImageHeight = ini.ReadInteger(QStringLiteral("Options"), QStringLiteral("ImageHeight"), 0);
    // Names of missing pictures are looked up in a listing of their folder
    // made once for the whole list.
    PlatformPath::ListingScope listings;
    for (int i : entries) {
        const QString n = QString::number(i);
        auto item = std::make_unique<TUltraImageListItem>(this);
        item->ImageName = ini.ReadString(QStringLiteral("Images"), QStringLiteral("Name") + n, QString());
        const QString file = ini.ReadString(QStringLiteral("Images"), QStringLiteral("FileName") + n, QString());
        if (file.isEmpty()) continue;
        // An existing file keeps its place in the list even when it cannot
        // be decoded (its picture is then empty), so indices stay stable.
        const QString full = PlatformPath::ToNative(PlatformPath::Join(folder, file));
        if (!QFileInfo(full).isFile()) continue;
        LoadReadablePicture(item->Buffer, full);
        AddOwned(std::move(item));
    }
    return true;
}

void TUltraImageList::LoadFromStream(TUltraStream* Stream) {
    ImageWidth = Stream->ReadInteger();
    ImageHeight = Stream->ReadInteger();
    TUltraItemObject::LoadFromStream(Stream);
}

void TUltraImageList::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(ImageWidth);
    Stream->WriteInteger(ImageHeight);
    TUltraItemObject::SaveToStream(Stream);
}

// ---- TUltraTreeStateBitmaps

void TUltraTreeStateBitmaps::SetBitmapName(const QString& Value) {
    FBitmapName = Value;
    const QString base = WorkPath + Value;
    LoadReadablePicture(NormalBitmap, base + QStringLiteral(".png"));
    LoadReadablePicture(DownBitmap, base + QStringLiteral("Down.png"));
    LoadReadablePicture(ActiveBitmap, base + QStringLiteral("Active.png"));
}

void TUltraTreeStateBitmaps::AssignTo(TUltraComponent* Target) const {
    auto* t = dynamic_cast<TUltraTreeStateBitmaps*>(Target);
    if (!t) return;
    t->WorkPath = WorkPath;
    t->SetBitmapName(FBitmapName);
    t->NormalBitmap.Assign(NormalBitmap);
    t->DownBitmap.Assign(DownBitmap);
    t->ActiveBitmap.Assign(ActiveBitmap);
}

void TUltraTreeStateBitmaps::LoadFromStream(TUltraStream* Stream) {
    ReadBitmap32(Stream, NormalBitmap);
    ReadBitmap32(Stream, ActiveBitmap);
    ReadBitmap32(Stream, DownBitmap);
    TUltraItemObject::LoadFromStream(Stream);
}

void TUltraTreeStateBitmaps::SaveToStream(TUltraStream* Stream) {
    WriteBitmap32(Stream, NormalBitmap);
    WriteBitmap32(Stream, ActiveBitmap);
    WriteBitmap32(Stream, DownBitmap);
    TUltraItemObject::SaveToStream(Stream);
}
