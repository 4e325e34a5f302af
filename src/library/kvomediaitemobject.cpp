#include "library/kvomediaitemobject.h"

#include "foundation/ultraclassmanager.h"
#include "foundation/ultraexception.h"
#include "foundation/ultrastream.h"
#include "foundation/ultratext.h"
#include "library/kvomediamanager.h"
#include "platform/textcodec.h"

#include <cstring>

namespace {
uint64_t g_linkEpoch = 1;
}

uint64_t KvoLinkEpoch() { return g_linkEpoch; }
void KvoBumpLinkEpoch() { ++g_linkEpoch; }

QByteArray KvoSortKey(const QString& Text) {
    QByteArray key;
    key.reserve(Text.size());
    const QChar* s = Text.constData();
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n) {
        const ushort u = s[i].unicode();
        if (u == 0) break;
        if (u < 0x80) {
            key.append(static_cast<char>(u >= 'a' && u <= 'z' ? u - 32 : u));
            ++i;
            continue;
        }
        // A run of other characters: encoded together. In GB18030 they are
        // all double or four-byte characters, whose bytes are never folded.
        qsizetype j = i;
        while (j < n && s[j].unicode() >= 0x80) ++j;
        key.append(TextCodec::ToAnsi(QString(s + i, j - i)));
        i = j;
    }
    return key;
}

int KvoCompareKeys(const QByteArray& A, const QByteArray& B) {
    const qsizetype n = std::min(A.size(), B.size());
    const int c = n ? std::memcmp(A.constData(), B.constData(), static_cast<size_t>(n)) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return KvoCompareInts(A.size(), B.size());
}

QDateTime KvoDefaultDateTime() {
    // Made once: a local date and time costs a time-zone lookup (a stat of
    // the zone file) every time it is made, and every song, file and habits
    // entry starts with this one.
    static const QDateTime value(QDate(1900, 1, 1), QTime(0, 0));
    return value;
}

QDate KvoReadDate(TUltraStream* Stream, const QDate& Default) {
    const QString text = Stream->ReadString();
    if (text.trimmed().isEmpty()) return QDate();
    try {
        const QDate d = TUltraText::TextToDate(text);
        return d.isValid() ? d : Default;
    } catch (const EUltraConvertError&) {
        return Default;
    }
}

QDateTime KvoReadDateTime(TUltraStream* Stream, const QDateTime& Default) {
    const QString text = Stream->ReadString();
    if (text.trimmed().isEmpty()) return QDateTime();
    try {
        return TUltraText::TextToDateTime(text);
    } catch (const EUltraConvertError&) {
        return Default;
    }
}

// ---- TKvoMediaItemObject

TKvoMediaItemObject::TKvoMediaItemObject(TUltraComponent* Owner) : TUltraItemObject(Owner) {}

TKvoMediaItemObject::~TKvoMediaItemObject() = default;

TKvoMediaManager* TKvoMediaItemObject::GetManager() const { return GlobalMediaManager(); }

std::array<QRect, 5>& TKvoMediaItemObject::LayoutRects() {
    if (!FLayoutRects) FLayoutRects = std::make_unique<std::array<QRect, 5>>();
    return *FLayoutRects;
}

QRect TKvoMediaItemObject::LayoutRect(int Index) const {
    if (!FLayoutRects || Index < 0 || Index >= 5) return QRect();
    return (*FLayoutRects)[static_cast<size_t>(Index)];
}

void TKvoMediaItemObject::ApplyButtonState(IUltraScrollButtonsBar* Bar) {
    if (!Bar) return;
    Bar->SetHotIndex(ButtonHotIndex);
    Bar->SetDownIndex(ButtonDownIndex);
}

void TKvoMediaItemObject::StoreButtonState(IUltraScrollButtonsBar* Bar) {
    if (!Bar) return;
    ButtonHotIndex = Bar->HotIndex();
    ButtonDownIndex = Bar->DownIndex();
}

int TKvoMediaItemObject::ParentCompareMode() const {
    if (auto* p = dynamic_cast<const TUltraLinkObject*>(ParentLink)) return p->Tag & 0xFF;
    return 1;
}

void TKvoMediaItemObject::UseIdIndex() { SetTextIndexDisabled(false); }

TUltraLinkObject* TKvoMediaItemObject::FindChildById(int32_t Id) const {
    if (!FIdIndex) return nullptr;
    auto it = FIdIndex->find(Id);
    return it == FIdIndex->end() ? nullptr : it->second;
}

void TKvoMediaItemObject::IndexChild(TUltraLinkObject* Item) {
    if (TextIndexDisabled()) return;
    int32_t id = 0;
    if (!GetIndexId(Item, id)) return;
    if (!FIdIndex) FIdIndex = std::make_unique<std::unordered_map<int32_t, TUltraLinkObject*>>();
    // The first child of an id keeps the key.
    FIdIndex->try_emplace(id, Item);
}

void TKvoMediaItemObject::ItemAdded(TUltraLinkObject* Item) {
    // The library keeps its own id index instead of the text index.
    TUltraLinkObject::ItemAdded(Item);
    IndexChild(Item);
}

void TKvoMediaItemObject::ItemInserted(int Index, TUltraLinkObject* Item) {
    TUltraLinkObject::ItemInserted(Index, Item);
    IndexChild(Item);
}

void TKvoMediaItemObject::ItemRemoving(TUltraLinkObject* Item) {
    TUltraLinkObject::ItemRemoving(Item);
    if (!FIdIndex) return;
    int32_t id = 0;
    if (!GetIndexId(Item, id)) return;
    auto it = FIdIndex->find(id);
    if (it == FIdIndex->end() || it->second != Item) return;
    FIdIndex->erase(it);
}

void TKvoMediaItemObject::Clear() {
    TUltraItemObject::Clear();
    FIdIndex.reset();
}

void TKvoMediaItemObject::LoadFromStream(TUltraStream* Stream) {
    FIdIndex.reset();
    TUltraItemObject::LoadFromStream(Stream);
}

void TKvoMediaItemObject::ExchangeThroughCopy(TUltraLinkObject* Other) {
    if (!Other || Other == this) return;
    const TUltraClass cls = FindUltraClass(ClassName());
    std::unique_ptr<TUltraLinkObject> temp(cls ? cls->Create(this) : nullptr);
    if (!temp) return;
    temp->Assign(this);
    Assign(Other);
    Other->Assign(temp.get());
}

// ---- TKvoMediaCatalogObject

TKvoMediaCatalogObject::TKvoMediaCatalogObject(TUltraComponent* Owner) : TKvoMediaItemObject(Owner) {}

void TKvoMediaCatalogObject::SetTitleField(const QString& Text) {
    FTitle = Text;
    FTitleKey = KvoSortKey(Text);
}

void TKvoMediaCatalogObject::SetTitle(const QString& Text) {
    if (Text == FTitle) return;
    SetTitleField(Text);
    if (auto* p = dynamic_cast<TUltraLinkObject*>(ParentLink); p && p->Sorted && p->IndexOf(this) >= 0)
        p->Sort();
}

void TKvoMediaCatalogObject::AssignTo(TUltraComponent* Target) const {
    TKvoMediaItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TKvoMediaCatalogObject*>(Target)) t->SetTitleField(FTitle);
}

void TKvoMediaCatalogObject::LoadFromStream(TUltraStream* Stream) {
    if (Stream->ReadInteger() == 1) SetTitleField(Stream->ReadString());
    TKvoMediaItemObject::LoadFromStream(Stream);
}

void TKvoMediaCatalogObject::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteString(FTitle);
    TKvoMediaItemObject::SaveToStream(Stream);
}
