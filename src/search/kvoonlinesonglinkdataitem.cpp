/*
 * Holds search results and the links under which each can be fetched, and copies, orders and
 * stores them. Both classes serve as list and as entry: a result owns a link list in Urls, whose
 * children are the single links. AddUrl feeds a link in and updates the result's own time, speed
 * and format from it, while AddUrlItem keeps the links unique and in order. Saving and loading
 * must handle the same fields in the same order, led by a version number that tells which fields
 * are present.
 */
#include "search/kvoonlinesonglinkdataitem.h"

#include "formats/formatexts.h"
#include "foundation/ultraclassmanager.h"
#include "foundation/ultrastream.h"

#include <algorithm>
#include <cmath>

ULTRA_REGISTER_CLASS(TKvoOnlineSongMultiUrlItem);
ULTRA_REGISTER_CLASS(TKvoOnlineSongLinkDataItem);

// ---------------------------------------------------------------- links

TKvoOnlineSongMultiUrlItem::TKvoOnlineSongMultiUrlItem(TUltraComponent* Owner) : TUltraItemObject(Owner) {
    // Placement is AddUrlItem's own (by response time, stable, unique by
    // URL); the plain sorted Add would drop a link whose time equals
    // another's, and links are often all unmeasured (time 0).
    Sorted = false;
}

std::unique_ptr<TKvoOnlineSongMultiUrlItem> TKvoOnlineSongMultiUrlItem::NewUrlItem() {
    return std::make_unique<TKvoOnlineSongMultiUrlItem>(this);
}

// Letter case is ignored, so two addresses that differ only in case count as the same link.
int TKvoOnlineSongMultiUrlItem::IndexOfUrl(const QString& AUrl) const {
    for (int i = 0; i < GetCount(); ++i)
        if (GetUrlItem(i)->Url.compare(AUrl, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Takes ownership of the item. For an address already present the new item is freed, the old link
// stays unchanged, AddState becomes 2 and the old position is returned. A null item gives -1.
int TKvoOnlineSongMultiUrlItem::AddUrlItem(std::unique_ptr<TKvoOnlineSongMultiUrlItem> Item) {
    if (!Item) return -1;
    const int same = IndexOfUrl(Item->Url);
    if (same >= 0) {
        AddState = 2;
        return same;
    }
    // Keeps larger response times in front and puts a new link behind those with an equal time.
    // With 900, 400, 400 in the list, 600 goes to position 1 and another 400 to the end; an
    // unmeasured link (0) also goes last.
    int pos = 0;
    while (pos < GetCount() && GetUrlItem(pos)->ResponseTime >= Item->ResponseTime) ++pos;
    if (pos >= GetCount()) return Add(Item.release());
    Insert(pos, Item.release());
    return pos;
}

int TKvoOnlineSongMultiUrlItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = dynamic_cast<const TKvoOnlineSongMultiUrlItem*>(Other);
    if (!o) return UltraNotComparable;
    // Agrees with the order of AddUrlItem: 400 compared with 900 gives 500, so the link with the
    // smaller time comes later.
    return o->ResponseTime - ResponseTime;
}

void TKvoOnlineSongMultiUrlItem::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    auto* t = dynamic_cast<TKvoOnlineSongMultiUrlItem*>(Target);
    // A target of another class keeps just what the base class copied.
    if (!t) return;
    t->Url = Url;
    t->DirectUrl = DirectUrl;
    t->ResponseTime = ResponseTime;
    t->Speed = Speed;
}

// Swaps the contents through a temporary while both objects stay where they are. Another class, or
// the item itself, is left alone.
void TKvoOnlineSongMultiUrlItem::ExchangeData(TUltraLinkObject* Other) {
    auto* o = dynamic_cast<TKvoOnlineSongMultiUrlItem*>(Other);
    if (!o || o == this) return;
    TKvoOnlineSongMultiUrlItem tmp;
    tmp.Assign(this);
    Assign(o);
    o->Assign(&tmp);
}

void TKvoOnlineSongMultiUrlItem::SaveToStream(TUltraStream* Stream) {
    // The version comes first so that LoadFromStream knows the layout. A change to the fields
    // needs a new number here and a branch there.
    Stream->WriteInteger(2);
    Stream->WriteString(Url);
    Stream->WriteString(DirectUrl);
    Stream->WriteInteger(ResponseTime);
    Stream->WriteDouble(static_cast<double>(Speed));
    TUltraItemObject::SaveToStream(Stream);
}

void TKvoOnlineSongMultiUrlItem::LoadFromStream(TUltraStream* Stream) {
    const int32_t version = Stream->ReadInteger();
    if (version == 1 || version == 2) {
        Url = Stream->ReadString();
        DirectUrl = Stream->ReadString();
        ResponseTime = Stream->ReadInteger();
        // Version 1 has no speed in the stream; reading one would take bytes that belong to the
        // base class data.
        Speed = version == 2 ? static_cast<float>(Stream->ReadDouble()) : 0.0f;
    }
    TUltraItemObject::LoadFromStream(Stream);
}

// ---------------------------------------------------------------- results

TKvoOnlineSongLinkDataItem::TKvoOnlineSongLinkDataItem(TUltraComponent* Owner)
    : TUltraItemObject(Owner), Urls(std::make_unique<TKvoOnlineSongMultiUrlItem>(this)) {
    Reset();
    // Results stay in the order they are added; Compare is there for an explicit sort.
    Sorted = false;
}

TKvoOnlineSongLinkDataItem::~TKvoOnlineSongLinkDataItem() { FreeAll(); }

// Clears the descriptive fields and measurements. The links and SearchStamp are not touched.
void TKvoOnlineSongLinkDataItem::Reset() {
    Title.clear();
    Artist.clear();
    Album.clear();
    EngineTitles.clear();
    SearchKeyword.clear();
    FormatType = 0;
    CheckState = TKvoLinkCheckState::Untested;
    FileSize = 0;
    ResponseTime = 0;
    Speed = 0;
}

// Searches from the end and keeps the dot: "song.mp3" gives ".mp3". A backslash or colon met first
// ends the search, so a dot in a folder name before a backslash is not taken for an extension.
QString TKvoOnlineSongLinkDataItem::ExtractFileExt(const QString& Name) {
    for (qsizetype i = Name.size() - 1; i >= 0; --i) {
        const QChar c = Name.at(i);
        if (c == u'.') return Name.mid(i);
        if (c == u'\\' || c == u':') break;
    }
    return QString();
}

// Gives -1 for text without a leading dot, for a lone dot and for an extension the format table
// does not know, so that 0 remains usable as a type.
int TKvoOnlineSongLinkDataItem::SongTypeOfExt(const QString& Ext) {
    if (!Ext.startsWith(u'.') || Ext.size() < 2) return -1;
    TKvoFormat f;
    f.SetExtension(Ext);
    return f.Found ? static_cast<int>(f.SongType) : -1;
}

void TKvoOnlineSongLinkDataItem::AddUrl(const QString& AUrl, const QString& ADirectUrl, int32_t AResponseTime,
                                        float ASpeed) {
    auto link = Urls->NewUrlItem();
    link->Url = AUrl;
    link->DirectUrl = ADirectUrl;
    link->ResponseTime = AResponseTime;
    Urls->AddUrlItem(std::move(link));
    // The result keeps the shortest measured time, and 0 stands for not measured. At 800, a link
    // with 500 brings it to 500, one with 900 leaves it, and one with 0 is never taken.
    if (AResponseTime > 0 && (ResponseTime <= 0 || AResponseTime < ResponseTime)) {
        ResponseTime = AResponseTime;
    } else if (ASpeed > 0 && ASpeed != Speed) {
        Speed = ASpeed;
    }
    // The format follows the first link; later links do not change it. An empty address or unknown
    // extension leaves 0.
    if (Urls->GetCount() == 1) {
        FormatType = 0;
        if (!AUrl.isEmpty()) {
            const int t = SongTypeOfExt(ExtractFileExt(AUrl));
            if (t >= 0) FormatType = static_cast<uint8_t>(t);
        }
    }
}

std::unique_ptr<TKvoOnlineSongLinkDataItem> TKvoOnlineSongLinkDataItem::NewItem() {
    return std::make_unique<TKvoOnlineSongLinkDataItem>(this);
}

int TKvoOnlineSongLinkDataItem::AddItem(std::unique_ptr<TKvoOnlineSongLinkDataItem> Item) {
    return AddOwned(std::move(Item));
}

// A negative value puts this result first. Checked results come before unchecked ones; then mode 0
// puts the faster first and mode 1 the shorter response time, with a missing measurement (0)
// behind any measured one. Two unchecked results, or any other mode, count as equal.
int TKvoOnlineSongLinkDataItem::Compare(const TUltraLinkObject* Other) const {
    auto* b = dynamic_cast<const TKvoOnlineSongLinkDataItem*>(Other);
    if (!b) return UltraNotComparable;
    if (SortMode != 0 && SortMode != 1) return 0;
    const bool ac = IsChecked(), bc = b->IsChecked();
    if (!ac || !bc) {
        if (!ac && !bc) return 0;
        return ac ? -1 : 1;
    }
    if (SortMode == 0) {
        if (Speed == 0 && b->Speed == 0) return UltraNotComparable;
        if (Speed == 0) return 1;
        if (b->Speed == 0) return -1;
        // Compared in whole hundredths: 12.344 and 12.341 both become 1234 and are equal, while 8
        // against 5 gives 500 - 800 = -300 and comes first.
        return static_cast<int>(std::lround(b->Speed * 100.0)) - static_cast<int>(std::lround(Speed * 100.0));
    }
    if (ResponseTime == 0 && b->ResponseTime == 0) return UltraNotComparable;
    if (ResponseTime == 0) return 1;
    if (b->ResponseTime == 0) return -1;
    return ResponseTime - b->ResponseTime;
}

void TKvoOnlineSongLinkDataItem::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    auto* t = dynamic_cast<TKvoOnlineSongLinkDataItem*>(Target);
    if (!t) return;
    t->Title = Title;
    t->Artist = Artist;
    t->Album = Album;
    t->CheckState = CheckState;
    t->FileSize = FileSize;
    t->FormatType = FormatType;
    t->EngineTitles = EngineTitles;
    t->Urls->Assign(Urls.get());
    // The links are rebuilt as separate copies, so the two results share none. Going through
    // AddUrlItem keeps the order, since links with equal times are placed behind each other.
    t->Urls->Clear();
    for (int i = 0; i < Urls->GetCount(); ++i) {
        auto copy = t->Urls->NewUrlItem();
        copy->Assign(Urls->GetUrlItem(i));
        t->Urls->AddUrlItem(std::move(copy));
    }
    t->SearchKeyword = SearchKeyword;
    t->SearchStamp = SearchStamp;
    t->Speed = Speed;
}

void TKvoOnlineSongLinkDataItem::ExchangeData(TUltraLinkObject* Other) {
    auto* o = dynamic_cast<TKvoOnlineSongLinkDataItem*>(Other);
    if (!o || o == this) return;
    // Made at the first swap and kept, so a sort with many swaps does not create a new result each
    // time.
    if (!Backup) Backup = std::make_unique<TKvoOnlineSongLinkDataItem>(this);
    Backup->Assign(this);
    Assign(o);
    o->Assign(Backup.get());
}

void TKvoOnlineSongLinkDataItem::SaveToStream(TUltraStream* Stream) {
    // Title to speed follow in the order LoadFromStream expects, with the link list nested in the
    // middle. EngineTitles, ResponseTime and SearchStamp are not written here.
    Stream->WriteInteger(3);
    Stream->WriteString(Title);
    Stream->WriteString(Artist);
    Stream->WriteString(Album);
    Stream->WriteInteger(static_cast<int32_t>(CheckState));
    // The record's field has 32 bits: a larger size is stored as the
    // largest it holds.
    Stream->WriteInteger(static_cast<int32_t>(std::clamp<int64_t>(FileSize, INT32_MIN, INT32_MAX)));
    Stream->WriteInteger(FormatType);
    Urls->SaveToStream(Stream);
    Stream->WriteString(SearchKeyword);
    Stream->WriteDouble(static_cast<double>(Speed));
    TUltraItemObject::SaveToStream(Stream);
}

void TKvoOnlineSongLinkDataItem::LoadFromStream(TUltraStream* Stream) {
    const int32_t version = Stream->ReadInteger();
    // An unknown version leaves this class's fields as they were.
    if (version >= 1 && version <= 3) {
        Title = Stream->ReadString();
        Artist = Stream->ReadString();
        Album = Stream->ReadString();
        // Only the low byte counts: 0x102 would be read as 2.
        CheckState = static_cast<TKvoLinkCheckState>(Stream->ReadInteger() & 0xFF);
        FileSize = Stream->ReadInteger();
        FormatType = static_cast<uint8_t>(Stream->ReadInteger() & 0xFF);
        Urls->LoadFromStream(Stream);
        // The keyword exists from version 2 on and the speed from version 3, so a version 1 record
        // ends with the links and gets an empty keyword and speed 0.
        SearchKeyword = version >= 2 ? Stream->ReadString() : QString();
        Speed = version >= 3 ? static_cast<float>(Stream->ReadDouble()) : 0.0f;
    }
    TUltraItemObject::LoadFromStream(Stream);
}
