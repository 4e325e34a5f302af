#include "library/kvosongitem.h"

#include "foundation/ultrastream.h"
#include "library/kvomediamanager.h"

#include <atomic>

// ---- TKvoSongOnlineData

TKvoSongOnlineData::TKvoSongOnlineData(TUltraComponent* Owner)
    : TUltraItemObject(Owner), DownloadTime(KvoDefaultLocalTime()) {}

bool TKvoSongOnlineData::IsDefault() const {
    return !Downloaded && TryPlayUrl.isEmpty() && DownloadUrl.isEmpty() && DownloadTime == KvoDefaultLocalTime() &&
           DownloadMode == odsmSearch && ID == 0 && LastID == 0 && GetCount() == 0 && TextIndexDisabled();
}

void TKvoSongOnlineData::AssignTo(TUltraComponent* Target) const {
    TUltraItemObject::AssignTo(Target);
    auto* t = dynamic_cast<TKvoSongOnlineData*>(Target);
    if (!t) return;
    t->DownloadUrl = DownloadUrl;
    t->TryPlayUrl = TryPlayUrl;
    t->Downloaded = Downloaded;
    t->DownloadTime = DownloadTime;
    t->DownloadMode = DownloadMode;
}

void TKvoSongOnlineData::LoadFromStream(TUltraStream* Stream) {
    Downloaded = Stream->ReadBoolean();
    TryPlayUrl = Stream->ReadString();
    DownloadUrl = Stream->ReadString();
    DownloadTime = KvoReadLocalTime(Stream, KvoDefaultLocalTime());
    DownloadMode = static_cast<TKvoOnlineDownloadSongMode>(Stream->ReadInteger() & 0xFF);
    TUltraItemObject::LoadFromStream(Stream);
}

void TKvoSongOnlineData::SaveToStream(TUltraStream* Stream) {
    Stream->WriteBoolean(Downloaded);
    Stream->WriteString(TryPlayUrl);
    Stream->WriteString(DownloadUrl);
    KvoWriteLocalTime(Stream, DownloadTime);
    Stream->WriteInteger(DownloadMode);
    TUltraItemObject::SaveToStream(Stream);
}

// ---- TKvoSongItem

TKvoSongItem::TKvoSongItem(TUltraComponent* Owner) : TKvoMediaItemObject(Owner), FrameData(this) { Sorted = true; }

TKvoSongItem::~TKvoSongItem() {
    KvoBumpLinkEpoch();
    RemoveAllRefs();
}

TKvoSongOnlineData* TKvoSongItem::OnlineData() {
    if (!FOnlineData) FOnlineData = std::make_unique<TKvoSongOnlineData>(this);
    return FOnlineData.get();
}

void TKvoSongItem::SetFileId(int32_t Value) {
    if (Value == FFileId) return;
    FFileId = Value;
    KvoBumpTextEpoch();
}

void TKvoSongItem::SetArtistId(int32_t Value) {
    if (Value == FArtistId) return;
    FArtistId = Value;
    KvoBumpTextEpoch();
}

void TKvoSongItem::SetAlbumId(int32_t Value) {
    if (Value == FAlbumId) return;
    FAlbumId = Value;
    KvoBumpTextEpoch();
}

TKvoSongItem::TTexts* TKvoSongItem::TextsFor(const QString& Value) {
    if (!FTexts && !Value.isEmpty()) FTexts = std::make_unique<TTexts>();
    return FTexts.get();
}

void TKvoSongItem::SetKeyText(const QString& Value) {
    if (TTexts* texts = TextsFor(Value)) texts->KeyText = Value;
}

void TKvoSongItem::SetReservedText(const QString& Value) {
    if (TTexts* texts = TextsFor(Value)) texts->ReservedText = Value;
}

void TKvoSongItem::SetTitle(const QString& Text) {
    if (Text == FTitle) return;
    FTitle = Text;
    FTitleKey.Set(Text);
    KvoBumpTextEpoch();
}

// Looked up by id every time: the collections find an id with one look
// into a table, and a song keeps no pointers to go stale (a library holds
// many songs, and three cached pointers would cost each one 48 bytes).
TKvoFileItem* TKvoSongItem::GetFileItem() const {
    if (FFileId <= 0) return nullptr;
    TKvoMediaManager* m = GetManager();
    return m ? m->Files()->FindFileById(FFileId) : nullptr;
}

TKvoArtistItem* TKvoSongItem::GetArtistItem() const {
    if (FArtistId <= 0) return nullptr;
    TKvoMediaManager* m = GetManager();
    return m ? m->Artists()->FindArtistById(FArtistId) : nullptr;
}

TKvoAlbumItem* TKvoSongItem::GetAlbumItem() const {
    if (FAlbumId <= 0) return nullptr;
    TKvoMediaManager* m = GetManager();
    return m ? m->Albums()->FindAlbumById(FAlbumId) : nullptr;
}

void TKvoSongItem::GetArtistName(QString& Text) const {
    const TKvoArtistItem* a = GetArtistItem();
    Text = a ? a->ArtistName() : QString();
}

void TKvoSongItem::GetAlbumName(QString& Text) const {
    const TKvoAlbumItem* a = GetAlbumItem();
    Text = a ? a->AlbumName() : QString();
}

void TKvoSongItem::GetFileName(QString& Text) const {
    const TKvoFileItem* f = GetFileItem();
    Text = f ? f->FileName() : QString();
}

void TKvoSongItem::GetSearchText(QString& Text) const {
    QString artist, album;
    GetArtistName(artist);
    GetAlbumName(album);
    Text = FTitle + QLatin1Char(' ') + artist + QLatin1Char(' ') + album;
    if (const TKvoAlbumItem* a = GetAlbumItem()) {
        Text += QLatin1Char(' ') + a->Genres + QLatin1Char(' ') +
                QDateTime(a->ReleaseDate, QTime(0, 0)).toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"));
    }
}

void TKvoSongItem::CopyToSongData(TKvoSongData* Data) const {
    if (!Data) return;
    Data->SongName = FTitle;
    GetAlbumName(Data->AlbumName);
    GetArtistName(Data->ArtistName);
    Data->SongType = SongType;
    Data->SongLength = static_cast<uint32_t>(SongLength);
    Data->Rate = Rate;
    Data->Genres = Genres;
}

// While a library is read on several threads, references of different
// collections are chained to the same songs at once. A chaining puts the
// reference at the head of the song's chain with one compare-and-swap and
// touches nothing else, so it takes no lock; a removal, rarer, takes the
// song's lock (one removal at a time) and takes its reference off the head
// the same way, or off a link further down, which a chaining never touches.
// A reference is chained and unchained only by the thread that reads its
// own collection.

bool TKvoSongItem::AddBackRef(TKvoRefSongItem* Ref) {
    if (!Ref) return false;
    // A reference is chained once, and only ever to the song it names.
    if (Ref->FSong) return true;
    Ref->FSong = this;
    if (KvoLinksShared()) {
        std::atomic_ref<TKvoRefSongItem*> head(FFirstRef);
        TKvoRefSongItem* first = head.load(std::memory_order_relaxed);
        do {
            Ref->FNextRef = first;
        } while (!head.compare_exchange_weak(first, Ref, std::memory_order_release, std::memory_order_relaxed));
        return true;
    }
    Ref->FNextRef = FFirstRef;
    FFirstRef = Ref;
    return true;
}

bool TKvoSongItem::RemoveBackRef(TKvoRefSongItem* Ref) {
    if (!Ref) return false;
    const auto shared = KvoSharedLinksLock(this);
    if (!Ref->FSong) return false;
    if (shared) {
        std::atomic_ref<TKvoRefSongItem*> head(FFirstRef);
        TKvoRefSongItem* first = head.load(std::memory_order_acquire);
        if (first == Ref &&
            head.compare_exchange_strong(first, Ref->FNextRef, std::memory_order_acq_rel, std::memory_order_acquire)) {
            Ref->FNextRef = nullptr;
            Ref->FSong = nullptr;
            return true;
        }
        // Further down, or a chaining came first: from the head as it is now.
        for (TKvoRefSongItem* at = first; at; at = at->FNextRef) {
            if (at->FNextRef == Ref) {
                at->FNextRef = Ref->FNextRef;
                Ref->FNextRef = nullptr;
                Ref->FSong = nullptr;
                return true;
            }
        }
        return false;
    }
    for (TKvoRefSongItem** at = &FFirstRef; *at; at = &(*at)->FNextRef) {
        if (*at == Ref) {
            *at = Ref->FNextRef;
            Ref->FNextRef = nullptr;
            Ref->FSong = nullptr;
            return true;
        }
    }
    return false;
}

int TKvoSongItem::BackRefCount() const {
    int n = 0;
    for (const TKvoRefSongItem* r = FFirstRef; r; r = r->FNextRef) ++n;
    return n;
}

void TKvoSongItem::RemoveAllRefs() {
    // Unchained first: the references freed below then leave this song's
    // chain alone. The newest are deleted first.
    std::vector<TKvoRefSongItem*> refs;
    for (TKvoRefSongItem* r = FFirstRef; r;) {
        TKvoRefSongItem* next = r->FNextRef;
        r->FNextRef = nullptr;
        r->FSong = nullptr;
        refs.push_back(r);
        r = next;
    }
    FFirstRef = nullptr;
    for (TKvoRefSongItem* r : refs) {
        // A reference held inside an entry (playlist, habits) is not a list
        // child and stays; it has forgotten the song.
        try {
            r->DeleteFromOwner();
        } catch (...) {
        }
    }
}

void TKvoSongItem::AssignTo(TUltraComponent* Target) const {
    TKvoMediaItemObject::AssignTo(Target);
    auto* t = dynamic_cast<TKvoSongItem*>(Target);
    if (!t) return;
    t->SongId = SongId;
    t->SetFileId(FFileId);
    t->SetTitle(FTitle);
    t->SetArtistId(FArtistId);
    t->SetAlbumId(FAlbumId);
    t->SongLength = SongLength;
    t->SongType = SongType;
    t->IsOnlineSong = IsOnlineSong;
    if (FOnlineData) t->OnlineData()->Assign(FOnlineData.get());
    else if (t->FOnlineData) t->FOnlineData.reset();
    t->Rate = Rate;
    t->Genres = Genres;
    t->SetIsCueTrack(FIsCueTrack);
    t->CueStart = CueStart;
    t->CueEnd = CueEnd;
    t->PlayCount = PlayCount;
    t->LastPlayTime = LastPlayTime;
    t->AddTime = AddTime;
    t->SetKeyText(KeyText());
    t->SetReservedText(ReservedText());
    t->FrameData.Assign(&FrameData);
}

void TKvoSongItem::LoadFromStream(TUltraStream* Stream) {
    if (Stream->ReadInteger() == 1) {
        SongId = Stream->ReadInteger();
        SetFileId(Stream->ReadInteger());
        SetArtistId(Stream->ReadInteger());
        SetAlbumId(Stream->ReadInteger());
        SetTitle(Stream->ReadString());
        SongLength = Stream->ReadInteger();
        SongType = static_cast<TKvoSongType>(Stream->ReadInteger() & 0xFF);
        IsOnlineSong = static_cast<uint8_t>(Stream->ReadInteger() & 0xFF);
        Rate = Stream->ReadInteger();
        Genres = KvoSharedText(Stream->ReadString());
        FIsCueTrack = static_cast<uint8_t>(Stream->ReadInteger() & 0xFF);
        CueStart = Stream->ReadInteger();
        CueEnd = Stream->ReadInteger();
        // Most songs never came from the web: their origin record is the
        // one of a new song and is not kept in memory.
        auto online = std::make_unique<TKvoSongOnlineData>(this);
        online->LoadFromStream(Stream);
        if (online->IsDefault()) FOnlineData.reset();
        else FOnlineData = std::move(online);
        PlayCount = Stream->ReadInteger();
        LastPlayTime = KvoReadLocalTime(Stream, TKvoLocalTime());
        AddTime = KvoReadLocalTime(Stream, TKvoLocalTime());
        SetKeyText(Stream->ReadString());
        SetReservedText(Stream->ReadString());
        FrameData.LoadFromStream(Stream);
    }
    TKvoMediaItemObject::LoadFromStream(Stream);
}

void TKvoSongItem::SaveToStream(TUltraStream* Stream) {
    Stream->WriteInteger(1);
    Stream->WriteInteger(SongId);
    Stream->WriteInteger(FFileId);
    Stream->WriteInteger(FArtistId);
    Stream->WriteInteger(FAlbumId);
    Stream->WriteString(FTitle);
    Stream->WriteInteger(SongLength);
    Stream->WriteInteger(SongType);
    Stream->WriteInteger(IsOnlineSong);
    Stream->WriteInteger(Rate);
    Stream->WriteString(Genres);
    Stream->WriteInteger(FIsCueTrack);
    Stream->WriteInteger(CueStart);
    Stream->WriteInteger(CueEnd);
    if (FOnlineData) {
        FOnlineData->SaveToStream(Stream);
    } else {
        TKvoSongOnlineData fresh;
        fresh.SaveToStream(Stream);
    }
    Stream->WriteInteger(PlayCount);
    KvoWriteLocalTime(Stream, LastPlayTime);
    KvoWriteLocalTime(Stream, AddTime);
    Stream->WriteString(KeyText());
    Stream->WriteString(ReservedText());
    FrameData.SaveToStream(Stream);
    TKvoMediaItemObject::SaveToStream(Stream);
}

int TKvoSongItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = dynamic_cast<const TKvoSongItem*>(Other);
    if (!o) return UltraNotComparable;
    switch (ParentCompareMode()) {
    case 0: return KvoCompareInts(SongId, o->SongId);
    case 1: {
        const int c = KvoCompareKeys(TitleKey(), o->TitleKey());
        if (c != 0) return c;
        const bool a = FArtistId > 0, b = o->FArtistId > 0;
        if (a != b) return a ? 1 : -1;
        if (!a) return 0;
        const int d = KvoCompareInts(FArtistId, o->FArtistId);
        return d != 0 ? d : KvoCompareInts(FAlbumId, o->FAlbumId);
    }
    default: return UltraNotComparable;
    }
}
