#include "library/kvosongsearcher.h"

#include "foundation/ultrathread.h"
#include "library/kvomediamanager.h"

#include <QStringMatcher>
#include <QtDebug>
#include <algorithm>

// ---- prepared match texts ---------------------------------------------------

QString TKvoSongMatchText::MatchText(const QString& Title, const QString& Artist, const TKvoAlbumItem* Album,
                                      const QString& AlbumName) {
    QString text = Title + QLatin1Char(' ') + Artist + QLatin1Char(' ') + AlbumName;
    if (Album) {
        text += QLatin1Char(' ') + Album->Genres;
        // An unknown date (the 1900 default) stays out: its digits would
        // match every song. A date has no time of day to add.
        if (Album->ReleaseDate.isValid() && Album->ReleaseDate != QDate(1900, 1, 1))
            text += QLatin1Char(' ') + Album->ReleaseDate.toString(QStringLiteral("yyyy-MM-dd"));
    }
    return text;
}

namespace {

// Letters of these blocks (CJK, kana, hangul) have no case: kept as they are.
bool Caseless(char16_t C) { return (C >= 0x3000 && C <= 0x9FFF) || (C >= 0xAC00 && C <= 0xD7A3); }

}  // namespace

void TKvoSongMatchText::Append(const QString& Piece) {
    // Folded here in one pass for ASCII and caseless letters; anything else
    // goes through the full case mapping, which needs no context, so pieces
    // fold as the whole text would.
    const char16_t* p = reinterpret_cast<const char16_t*>(Piece.constData());
    const size_t n = static_cast<size_t>(Piece.size());
    if (FBuffer.size() < FSize + n) FBuffer.resize((FSize + n) * 2);
    char16_t* out = FBuffer.data() + FSize;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80)
            out[i] = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
        else if (Caseless(c))
            out[i] = c;
        else {
            const QString upper = Piece.toUpper();
            for (QChar u : upper) Put(u.unicode());
            return;
        }
    }
    FSize += n;
}

TKvoSongMatchText::TTexts TKvoSongMatchText::Fold(TKvoSongItem* Song) {
    const TKvoArtistItem* artist = Song->GetArtistItem();
    const TKvoAlbumItem* album = Song->GetAlbumItem();
    const TKvoFileItem* file = Song->GetFileItem();
    FSize = 0;
    // MatchText, folded piece by piece straight into the buffer.
    Append(Song->Title());
    Put(u' ');
    if (artist) Append(artist->ArtistName());
    Put(u' ');
    if (album) {
        Append(album->AlbumName());
        Put(u' ');
        Append(album->Genres);
        static const QDate unknown(1900, 1, 1);
        const QDate& d = album->ReleaseDate;
        if (d.isValid() && d != unknown) {
            Put(u' ');
            int y = 0, m = 0, day = 0;
            d.getDate(&y, &m, &day);
            if (y >= 1000 && y <= 9999) {
                const int digits[] = {y / 1000, y / 100 % 10, y / 10 % 10, y % 10, -1, m / 10, m % 10,
                                      -1,       day / 10,     day % 10};
                for (int v : digits) Put(v < 0 ? u'-' : char16_t(u'0' + v));
            } else {
                Append(d.toString(QStringLiteral("yyyy-MM-dd")));
            }
        }
    }
    const size_t textLength = FSize;
    if (file) Append(file->FileName());
    const char16_t* at = FBuffer.data();
    return {QStringView(at, static_cast<qsizetype>(textLength)),
            QStringView(at + textLength, static_cast<qsizetype>(FSize - textLength))};
}

// ---- result nodes -----------------------------------------------------------

TKvoSongSearcherItemObject::TKvoSongSearcherItemObject(TUltraComponent* Owner) : TKvoMediaCatalogObject(Owner) {}

TKvoSongSearcher* TKvoSongSearcherItemObject::Searcher() const {
    if (FSearcher) return FSearcher;
    if (auto* s = dynamic_cast<TKvoSongSearcher*>(ParentLink)) return s;
    if (auto* n = dynamic_cast<TKvoSongSearcherItemObject*>(ParentLink)) return n->Searcher();
    return nullptr;
}

TKvoSongSearcherAlbumItem* TKvoSongSearcherItemObject::GetAlbumResult(int Index) const {
    return dynamic_cast<TKvoSongSearcherAlbumItem*>(GetItem(Index));
}

TKvoSongSearcherSongItem* TKvoSongSearcherItemObject::GetSongResult(int Index) const {
    return dynamic_cast<TKvoSongSearcherSongItem*>(GetItem(Index));
}

TKvoSongSearcherAlbumItem* TKvoSongSearcherItemObject::FindAlbumResult(const QString& AlbumName) const {
    const QByteArray key = KvoSortKey(AlbumName);
    for (int i = 0; i < GetCount(); ++i)
        if (auto* a = GetAlbumResult(i)) {
            TKvoAlbumItem* album = a->Album();
            if (album && album->TitleKey() == key) return a;
        }
    return nullptr;
}

TKvoSongSearcherSongItem* TKvoSongSearcherItemObject::FindSongResult(const QString& Title) const {
    const QByteArray key = KvoSortKey(Title);
    for (int i = 0; i < GetCount(); ++i)
        if (auto* s = GetSongResult(i)) {
            TKvoSongItem* song = s->Song();
            if (song && song->TitleKey() == key) return s;
        }
    return nullptr;
}

TKvoSongSearcherSongItem::TKvoSongSearcherSongItem(TUltraComponent* Owner) : TKvoSongSearcherItemObject(Owner) {}

TKvoSongItem* TKvoSongSearcherSongItem::Song() const {
    if (FSongId <= 0) return nullptr;
    if (TKvoSongItem* s = FSong.Get()) return s;
    TKvoMediaManager* m = GetManager();
    TKvoSongItem* s = m && m->SongsIfLoaded() ? m->SongsIfLoaded()->FindSongById(FSongId) : nullptr;
    FSong.Set(s);
    return s;
}

void TKvoSongSearcherSongItem::SetSong(TKvoSongItem* Value) {
    FSongId = Value ? Value->SongId : 0;
    FTitleKey = Value ? Value->TitleKey() : QByteArray();
    FSong.Set(Value);
    if (Value) SetTitleField(Value->Title());
}

void TKvoSongSearcherSongItem::AssignTo(TUltraComponent* Target) const {
    TKvoSongSearcherItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TKvoSongSearcherSongItem*>(Target)) {
        t->MatchKind = MatchKind;
        t->FSongId = FSongId;
        t->FTitleKey = FTitleKey;
        t->FSong = FSong;
    }
}

int TKvoSongSearcherSongItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = dynamic_cast<const TKvoSongSearcherSongItem*>(Other);
    if (!o) return UltraNotComparable;
    if (FSongId <= 0 || o->FSongId <= 0) return 0;
    if (MatchKind != o->MatchKind) return MatchKind < o->MatchKind ? -1 : 1;
    if (const int c = KvoCompareKeys(FTitleKey, o->FTitleKey)) return c;
    return KvoCompareInts(FSongId, o->FSongId);
}

void TKvoSongSearcherSongItem::ExchangeData(TUltraLinkObject* Other) {
    auto* o = dynamic_cast<TKvoSongSearcherSongItem*>(Other);
    if (!o) return;
    std::swap(MatchKind, o->MatchKind);
    std::swap(FSongId, o->FSongId);
    std::swap(FTitleKey, o->FTitleKey);
    std::swap(FSong, o->FSong);
}

TKvoSongSearcherAlbumItem::TKvoSongSearcherAlbumItem(TUltraComponent* Owner) : TKvoSongSearcherItemObject(Owner) {}

TKvoAlbumItem* TKvoSongSearcherAlbumItem::Album() const {
    if (FAlbumId <= 0) return nullptr;
    if (TKvoAlbumItem* a = FAlbum.Get()) return a;
    TKvoMediaManager* m = GetManager();
    TKvoAlbumItem* a = m && m->AlbumsIfLoaded() ? m->AlbumsIfLoaded()->FindAlbumById(FAlbumId) : nullptr;
    FAlbum.Set(a);
    return a;
}

void TKvoSongSearcherAlbumItem::SetAlbum(TKvoAlbumItem* Value) {
    FAlbumId = Value ? Value->AlbumId : 0;
    FNameKey = Value ? Value->TitleKey() : QByteArray();
    FAlbum.Set(Value);
    if (Value) SetTitleField(Value->AlbumName());
}

void TKvoSongSearcherAlbumItem::GetTitle(QString& Text) const {
    if (TKvoAlbumItem* a = Album()) const_cast<TKvoSongSearcherAlbumItem*>(this)->SetTitleField(a->AlbumName());
    Text = Title();
}

void TKvoSongSearcherAlbumItem::AssignTo(TUltraComponent* Target) const {
    TKvoSongSearcherItemObject::AssignTo(Target);
    if (auto* t = dynamic_cast<TKvoSongSearcherAlbumItem*>(Target)) {
        t->MatchKind = MatchKind;
        t->FAlbumId = FAlbumId;
        t->FNameKey = FNameKey;
        t->FAlbum = FAlbum;
    }
}

int TKvoSongSearcherAlbumItem::Compare(const TUltraLinkObject* Other) const {
    auto* o = dynamic_cast<const TKvoSongSearcherAlbumItem*>(Other);
    if (!o) return UltraNotComparable;
    if (MatchKind != o->MatchKind) return MatchKind < o->MatchKind ? -1 : 1;
    if (const int c = KvoCompareKeys(FNameKey, o->FNameKey)) return c;
    return KvoCompareInts(FAlbumId, o->FAlbumId);
}

void TKvoSongSearcherAlbumItem::ExchangeData(TUltraLinkObject* Other) {
    auto* o = dynamic_cast<TKvoSongSearcherAlbumItem*>(Other);
    if (!o) return;
    std::swap(MatchKind, o->MatchKind);
    std::swap(FAlbumId, o->FAlbumId);
    std::swap(FNameKey, o->FNameKey);
    std::swap(FAlbum, o->FAlbum);
}

// ---- searcher ---------------------------------------------------------------

TKvoSongSearcher::TKvoSongSearcher(TUltraComponent* Owner)
    : TKvoMediaGroupObject(Owner),
      SongResults(std::make_unique<TKvoSongSearcherSongItem>(this)),
      AlbumResults(std::make_unique<TKvoSongSearcherAlbumItem>(this)),
      NowData(std::make_unique<TKvoSongSearchNowItemData>(this)) {
    SongResults->SetSearcher(this);
    AlbumResults->SetSearcher(this);
}

TKvoSongSearcher::~TKvoSongSearcher() {
    OnSearchDone = nullptr;
    OnFoundSong = nullptr;
    Stop();
    ClearResults();
}

void TKvoSongSearcher::ClearResults() {
    CurrentResult = nullptr;
    FSongNodes.clear();
    FAlbumNodes.clear();
    SongResults->Clear();
    AlbumResults->Clear();
}

void TKvoSongSearcher::FireDone(uint64_t Serial) {
    if (FDonePendingFor != Serial || Serial == 0) return;
    FDonePendingFor = 0;
    if (OnSearchDone) OnSearchDone(this);
}

void TKvoSongSearcher::Stop() {
    ++FSerial;  // whatever the old walk still hands over is dropped
    if (SearchThread) {
        SearchThread->Terminate();
        SearchThread->WaitFor();
        SearchThread.reset();
    }
    Searching = false;
    if (FDonePendingFor) FireDone(FDonePendingFor);
}

void TKvoSongSearcher::Search(const QString& Text) {
    if (Text.isEmpty()) {
        Stop();
        ClearResults();
        return;
    }
    Stop();
    ClearResults();
    Keyword = Text;
    Searching = true;
    const uint64_t serial = ++FSerial;
    FDonePendingFor = serial;
    SearchThread = std::make_unique<TUltraThread>();
    // The thread only hands batches to the main thread; at idle priority a
    // busy machine would starve those hand-overs for seconds.
    SearchThread->SetPriority(QThread::LowestPriority);
    SearchThread->OnExecute = [this, serial](TUltraThread* t) { Walk(t, serial); };
    SearchThread->Resume();
}

void TKvoSongSearcher::Walk(TUltraThread* Thread, uint64_t Serial) {
    int count = 0;
    bool ok = true;
    try {
        Thread->Synchronize([&] {
            if (Serial != FSerial) {
                ok = false;
                return;
            }
            if (!MediaManager) throw EKvoSongSearcher(QStringLiteral("Media Manager class data pointer is invalid!"));
            NowData->UpperKeyword = Keyword.toUpper();
            NowData->HitCount = 0;
            FMatcher = std::make_unique<QStringMatcher>(NowData->UpperKeyword, Qt::CaseSensitive);
            count = MediaManager->Songs()->SongCount();
        });
    } catch (const std::exception& e) {
        qWarning("Local search: %s", e.what());
        ok = false;
    }
    Searching = ok;
    for (int start = 0; ok && start < count && !Thread->Terminated(); start += BatchSize) {
        Thread->Synchronize([&] {
            if (Serial != FSerial || !MediaManager) return;
            TKvoAllSongLinks* songs = MediaManager->Songs();
            count = songs->SongCount();  // the library may have changed meanwhile
            for (int i = start; i < start + BatchSize && i < count; ++i) {
                NowData->CurrentSong = songs->GetSong(i);
                TestSong(NowData->CurrentSong);
            }
            NowData->CurrentSong = nullptr;
        });
    }
    Searching = false;
    Thread->Synchronize([&] {
        if (Serial == FSerial) FireDone(Serial);
    });
}

QString TKvoSongSearcher::SongMatchText(TKvoSongItem* Song) {
    QString artist, album;
    Song->GetArtistName(artist);
    Song->GetAlbumName(album);
    return TKvoSongMatchText::MatchText(Song->Title(), artist, Song->GetAlbumItem(), album).toUpper();
}

void TKvoSongSearcher::TestSong(TKvoSongItem* Song) {
    if (!Song || !FMatcher || NowData->UpperKeyword.isEmpty()) return;
    const TKvoSongMatchText::TTexts texts = MatchTexts.Fold(Song);
    uint8_t kind = 0;
    if (FMatcher->indexIn(texts.Text) >= 0)
        kind = 1;
    else if (FMatcher->indexIn(texts.Path) >= 0)
        kind = 2;
    if (!kind) return;
    RecordMatch(Song, kind);
    ++NowData->HitCount;
}

void TKvoSongSearcher::RecordMatch(TKvoSongItem* Song, uint8_t Kind) {
    // Song tree: one node per song.
    TKvoSongSearcherSongItem* node = FSongNodes.value(Song->SongId);
    if (!node) {
        auto* n = new TKvoSongSearcherSongItem(SongResults.get());
        n->MatchKind = Kind;
        n->SetSong(Song);
        node = static_cast<TKvoSongSearcherSongItem*>(SongResults->GetItem(SongResults->Add(n)));
        FSongNodes.insert(Song->SongId, node);
    }
    CurrentResult = node;
    if (OnFoundSong) OnFoundSong(this, node);

    TKvoAlbumItem* album = Song->GetAlbumItem();
    if (!album) return;
    TKvoSongSearcherAlbumItem* albumNode = FAlbumNodes.value(album->AlbumId);
    if (!albumNode) {
        auto* a = new TKvoSongSearcherAlbumItem(AlbumResults.get());
        a->MatchKind = Kind;
        a->SetAlbum(album);
        albumNode = static_cast<TKvoSongSearcherAlbumItem*>(AlbumResults->GetItem(AlbumResults->Add(a)));
        FAlbumNodes.insert(album->AlbumId, albumNode);
    }
    TKvoSongSearcherSongItem* inAlbum = nullptr;
    for (int i = 0; i < albumNode->GetCount() && !inAlbum; ++i) {
        auto* n = albumNode->GetSongResult(i);
        if (n && n->SongId() == Song->SongId) inAlbum = n;
    }
    if (!inAlbum) {
        auto* n = new TKvoSongSearcherSongItem(albumNode);
        n->MatchKind = Kind;
        n->SetSong(Song);
        inAlbum = static_cast<TKvoSongSearcherSongItem*>(albumNode->GetItem(albumNode->Add(n)));
    }
    CurrentResult = inAlbum;
    if (OnFoundSong) OnFoundSong(this, inAlbum);
}

void TKvoSongSearcher::RemoveSong(int32_t SongId) {
    if (SongId <= 0) return;
    if (CurrentResult && CurrentResult->SongId() == SongId) CurrentResult = nullptr;
    if (TKvoSongSearcherSongItem* n = FSongNodes.take(SongId)) SongResults->Delete(SongResults->IndexOf(n));
    for (int a = AlbumResults->GetCount() - 1; a >= 0; --a) {
        auto* album = AlbumResults->GetAlbumResult(a);
        if (!album) continue;
        for (int i = album->GetCount() - 1; i >= 0; --i)
            if (auto* n = album->GetSongResult(i); n && n->SongId() == SongId) album->Delete(i);
        if (album->GetCount() == 0) {
            FAlbumNodes.remove(album->AlbumId());
            AlbumResults->Delete(a);
        }
    }
}
